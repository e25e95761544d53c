// The destination extras: what a backend adds to the destination prompt and the
// installation loop (contract item 9 of platform/machine.h). The installer calls these
// four on every backend; each backend brings its own. DOS's are DOS's own behaviour or
// nothing (platform/dos/destination_extras.cpp); the host's take a destination as a
// Linux user types it, make it with its parents, refuse it with a reason
// (platform/host/destinations.cpp), and tell each installed entry to whoever follows an
// unattended run (installer/host/unattended.cpp, the host program's front end).
#pragma once
#include <stdint.h>

#include "platform/types.h"

// Why a destination was refused when it names an ordinary file; every other refusal is
// the DOS code of what failed.
const uint16_t REFUSED_AS_FILE = 0xFFFF;
// Why a destination was refused when its path leaves no room for the package's deepest
// folder within the 64 characters DOS keeps of a current directory.
const uint16_t REFUSED_TOO_DEEP = 0xFFFE;

// The typed destination as a full path (ExpandPath of platform/files.h on DOS; on the
// host "~" and "~/..." also stand for $HOME when it lies on drive C:). False, as
// ExpandPath, when the full path would be too long.
bool ExpandDestination(const Text& typed, Text& result);
// Makes the destination, leaving the failure in IoStatus: on DOS only its last level (the
// parent must exist); on the host every missing level, outermost first, as mkdir -p
// does, IoStatus then holding the failure of the level that could not be made.
void MakeDestination(const Text& path);
// After each destination is tried (why: 0 when it was taken, else REFUSED_AS_FILE,
// REFUSED_TOO_DEEP or a
// DOS code): true when the log window is to show line, the one line that says why it
// was refused ("cannot make /x/y: permission denied", "/x/y is a file"), or an empty
// line that clears the last reason. DOS refuses without a word: always false there.
bool DestinationRefusal(const Text& path, uint16_t why, Text& line);
// 0 when the destination's file system (that of its nearest level that exists) has room
// for what the package writes; else ERR_SHORT_WRITE, which DestinationRefusal then tells
// ("needs 2,000 MB, 500 MB free on /x"). Always 0 on DOS, which finds out as it writes.
uint16_t RoomFor(const Text& path);
// The run is ending (files.cpp calls it before it closes every file): a file still open
// for writing is unfinished. The host, which writes each file under a name of its own
// and renames it over its name at its close, erases such a file instead; DOS writes in
// place (no room for two copies on a floppy), and what a stopped run wrote stays.
void AbandonUnfinishedFiles();
// After each index entry is in place (kind KIND_FILE, KIND_DEFLATED or KIND_DIRECTORY),
// with its path below the destination in DOS form and its flags (FLAG_AS_IS: a name
// ending in "_" that is not decoded). Nothing on DOS.
void EntryInstalled(const Text& relative, uint8_t kind, uint8_t flags);
