// Contract (platform/machine.h): none (inside the host backend).
// Inside the host backend: the virtual PC's state, the DOS file layer's settings and
// the few hooks that each front end (terminal or script) provides to the shared host
// code. Nothing outside platform/host includes this but the front ends and their tests.
#pragma once
#include <signal.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "platform/screen_size.h"
#include "platform/types.h"

// --- Virtual PC (virtual_pc.cpp) ---------------------------------------------------

const int KEY_BUFFER_SIZE = 64;  // more than the BIOS's 15, so a script burst fits

struct VirtualPc {
    uint8_t Text[SCREEN_BYTES];  // character, attribute per cell, as at B800:0000
    uint8_t CursorColumn;        // 0..79
    uint8_t CursorRow;           // 0..24
    uint8_t CursorStart;         // scan lines of INT 10h AH=01h; bit 5 of start hides
    uint8_t CursorEnd;
    uint8_t VideoMode;
    uint8_t TextRows;            // as BIOS 0040:0084 plus one: 25 unless a test says other
    uint8_t Dac[768];            // red, green, blue per entry, 6-bit
    uint8_t DacReadIndex;        // entry that the next 3C9h read reads
    uint8_t DacReadPhase;        // 0 red, 1 green, 2 blue
    uint8_t DacWriteIndex;
    uint8_t DacWritePhase;
    uint8_t DacWriteLatch[3];    // an entry changes only when its blue arrives, as on VGA
    uint16_t Keys[KEY_BUFFER_SIZE];  // BIOS buffer of (scan << 8 | character) words
    int KeyHead;
    int KeyCount;
    volatile sig_atomic_t BreakFlag;  // set from signal handlers in the terminal
    uint32_t Bells;
    uint32_t Version;  // advances on every change that can be seen
};
extern VirtualPc Pc;

// Mode 3, a blank screen in 07h, cursor at the top left with the underline shape,
// the default DAC, empty key buffer, no break.
void PcReset();
bool PcPushKey(uint16_t key);  // false when the buffer is full
bool PcPopKey(uint16_t* key);
// Colour 0..15 of an attribute -> DAC entry, through the attribute controller's
// standard text-mode map (6 -> 20, 8..15 -> 56..63).
uint8_t PcColourEntry(uint8_t colour);
// DOS's console device on the virtual screen, for a front end whose standard output is
// the screen: each byte at the cursor, the cell keeping its attribute; BEL rings, BS, CR
// and LF move the cursor, and the bottom line scrolls.
void PcConsoleWrite(const uint8_t* bytes, uint16_t count);

extern const uint8_t DEFAULT_DAC[768];

// --- DOS files over POSIX (dos_files.cpp) -----------------------------------------

// Drive C: becomes the host folder root (no trailing slash needed), the current
// directory its root, and every handle is closed. SIGXFSZ is ignored from here on, so a
// file-size limit shows as a short write.
void HostFilesReset(const std::string& root);
// Names that do not exist yet are made in lower case from here on (until the next
// reset); lookups stay case-insensitive either way.
void HostFilesLowerCaseNames(bool lower);
// Whether the check's copy of the payload may be taken as a view of the program file
// (payload_view.h); on after each reset. Off, the payload is copied, as on DOS.
void HostFilesOnePass(bool onePass);
// Erases every temporary file that this run made with create-new and has not erased or
// renamed: only async-signal-safe calls, for a signal handler that ends the program.
void HostEraseTempsNow();

// Names with bytes 80h and up are code page 437 on the DOS side and UTF-8 on the
// host's. A DOS name component that is valid UTF-8 already (a host name passed through
// as it is, a typed Linux path) is taken as it is; any other has each byte turned into
// its character's UTF-8. The other way, a host name whose characters all have a byte
// in code page 437 is given as those bytes, any other as it is; so a name goes there
// and back unchanged.
extern const uint16_t CP437_UNICODE[256];
std::string HostFromDos(const std::string& dosName);
std::string DosFromHost(const std::string& hostName);

// The DOS path of a host folder below drive C:'s folder; empty when it lies elsewhere.
std::string DosFolderOf(const char* host);
// The host path of a DOS name, resolved from the current directory: the names that
// exist as the host has them, the rest as they would be made; from "/" for drive C:'s
// folder (the root in the terminal). Empty for another drive.
std::string HostPathOf(const char* dosName);
// The host path, as HostPathOf gives it, of the name that the last DOS call took or of
// the handle it used.
const std::string& HostLastName();
// The files whose writes came up short in this run (a full disk), by host path, each
// once, in the order it happened: the temporary payload in each directory tried, or the
// file being installed.
const std::vector<std::string>& HostShortWrites();

// The DOS calls a front end can make fail, for fault injection.
enum HostCall {
    CALL_OPEN,
    CALL_CREATE,
    CALL_READ,
    CALL_WRITE,
    CALL_SEEK,
    CALL_CLOSE,
    CALL_RENAME,
    CALL_DELETE,
    CALL_MAKE_DIR,
    CALL_CHANGE_DIR,
    CALL_FIND_FIRST,
    CALL_COUNT
};
// A fault of FAULT_SHORT on a read or write gives done = 0 with code 0 (end of file,
// disk full) instead of an error code.
const uint16_t FAULT_SHORT = 0xFFFF;

// Bulk copies for the stream moves. HostPeek reads at the handle's position without
// moving it. HostCopy copies count bytes (fewer at the source's end) from one handle's
// position to the other's through the kernel and moves both; it counts as one write
// call for fault injection, and a full disk shows as done < count with code 0.
uint16_t HostPeek(uint16_t handle, void* buffer, uint32_t count, uint32_t* done);
uint16_t HostCopy(uint16_t from, uint16_t to, uint32_t count, uint32_t* done);
// The check's copy of the payload into the temporary file, taken as a view of the
// program file where it can be (payload_view.h): *taken, both handles moved by count and
// nothing written; else nothing done, and the caller copies. A fault injected into a
// write counts here as in HostCopy.
uint16_t HostTakeCopy(uint16_t from, uint16_t to, uint32_t count, bool* taken);
// Writes count bytes at the handle's position with as few calls as the kernel takes, as
// one write call for fault injection; a full disk shows as done < count with code 0.
uint16_t HostWrite(uint16_t handle, const void* buffer, uint32_t count, uint32_t* done);
// Moves the handle's position by delta bytes.
void HostMoveBy(uint16_t handle, int32_t delta);
// Bytes from the handle's position to the end of its file.
uint32_t HostHandleLeft(uint16_t handle);

// --- DOS's names (dos_names.cpp) ------------------------------------------------------

// DOS's 8.3 form of a name as eleven blank-padded upper-case characters (with pattern,
// "*" filling its part with "?"); false when the name has no such form (too long,
// several dots, a leading dot).
bool ElevenChars(const std::string& name, char out[11], bool pattern);
// Whether name, as DOS would list it, matches the eleven characters of a pattern.
bool MatchesPattern(const char pattern[11], const std::string& name);

// --- Provided by each front end ----------------------------------------------------
//
// The shared host code (virtual_pc.cpp, dos_files.cpp, keys.cpp, default_dac.cpp, the
// stream headers and the files beside them) provides the backend contract of
// platform/machine.h except what depends on how the program is driven. A front end (terminal/, script/) defines these
// nine functions:
//   the three hooks below: FrontRetraceStatus, FrontScreenChanged, FrontFault;
//   and of machine.h: MachineKeyReady, MachineReadKey, MachineBell, DosProgramPath,
//   DosWriteStdout, DosExit.
// It also starts the program: PcReset, HostFilesReset, then the program's entry.

// What a read of PORT_INPUT_STATUS answers: RETRACE_BIT while a vertical retrace is
// in progress.
uint8_t FrontRetraceStatus();
// Called after every visible change of the virtual PC, so a front end can draw.
void FrontScreenChanged();
// Called at the start of each DOS call: 0 lets it run, anything else is the code it
// fails with (or FAULT_SHORT).
uint16_t FrontFault(HostCall call);

// --- Keys (keys.cpp) ---------------------------------------------------------------

// The BIOS key word (scan << 8 | character) for a character typed on a US keyboard;
// scan code 0 for characters without a key of their own.
uint16_t PcKeyForChar(uint8_t character);
// The key word of an extended key (arrows, function keys, ...): character 0 and the
// key's scan code.
inline uint16_t PcExtendedKey(uint8_t scan) { return (uint16_t)(scan << 8); }

// --- The destination as typed and its room (typed_path.cpp; Windows has its own) -----

// The typed destination with the user's shorthands replaced: on Linux "~" and "~/..."
// stand for $HOME when it lies on drive C:; on Windows %NAME% for the environment
// variable. False when the result would not fit in 255 characters.
bool HostTypedPath(const Text& typed, Text& path);
// The bytes free to an unprivileged writer on the file system of hostPath's nearest level
// that exists, which hostPath is cut back to; false when there is none to ask.
bool HostFreeSpace(std::string& hostPath, uint64_t* bytes);
