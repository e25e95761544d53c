// What the host adds to the destination prompt and the installation loop for its Linux
// users (DOS has the same calls as DOS behaves, in platform/dos/host_extras.h): a
// destination typed as a Linux user types it, made with its parents and refused with a
// reason, and each installed entry told to whoever follows an unattended run.
#pragma once
#include "installer/destination_prompt.h"
#include "platform/files.h"


// The typed destination as a full path: "~" and "~/..." stand for $HOME, when it lies
// on drive C:. False, as ExpandPath, when the full path would be too long.
bool ExpandDestination(const Text& typed, Text& result);
// Makes every missing level of path, outermost first, each one by MakeDir, as mkdir -p
// does; IoStatus holds the failure of the level that could not be made, whose reason
// DestinationRefusal then tells.
void MakeDestination(const Text& path);
// After each destination is tried (why: 0 when it was taken, else REFUSED_AS_FILE or a
// DOS code): true when the log window is to show line, the one line that says why it
// was refused, with the path as the host names it ("cannot make /x/y: permission
// denied", "/x/y is a file"), or an empty line that clears the last reason.
bool DestinationRefusal(const Text& path, uint16_t why, Text& line);
// The DOS path as the host names it: the folder of drive C: in front, the names found
// as they are on the host, those still missing in the lower case they would be made in.
void HostNameOf(const Text& dosPath, Text& hostPath);
// After each index entry is in place (kind KIND_FILE or KIND_DIRECTORY), with its path
// below the destination in DOS form (installer/host/unattended.cpp).
void EntryInstalled(const Text& relative, uint8_t kind, uint8_t flags);
