// What a backend provides: the PC's video BIOS and text memory, the keyboard BIOS, the
// Ctrl-Break flag and the MS-DOS handle services, in the shape DOS and the BIOS give
// them. The shared console and file layers (platform/common) build the installer's
// services on these, so the screen and the file semantics are one code on every backend.
// Names passed in are ASCIIZ strings; every Dos* call returns a DOS error code, 0 = ok.
#pragma once
#include <stdint.h>

// --- Video -------------------------------------------------------------------------
uint8_t MachineVideoMode();                // INT 10h AH=0Fh
void MachineSetVideoMode(uint8_t mode);    // INT 10h AH=00h
// Text memory word of cell index (0..1999): character in the low byte, attribute high.
uint16_t MachineReadCell(uint16_t index);
void MachineWriteCell(uint16_t index, uint16_t cell);
void MachineCopyScreen(const uint8_t* image);     // 4000 bytes to text memory
void MachineScrollUp(uint8_t blankAttr);           // rows 2-25 up one, row 25 blank
// Hardware cursor, 0-based column 0..79 and row 0..24 (INT 10h AH=02h / AH=03h).
void MachineSetCursorPos(uint8_t column, uint8_t row);
void MachineGetCursorPos(uint8_t* column, uint8_t* row);
void MachineSetCursorLines(uint8_t start, uint8_t end);  // INT 10h AH=01h
void MachineBell();

// --- Keyboard ----------------------------------------------------------------------
bool MachineKeyReady();        // INT 16h AH=01h; may idle briefly, never blocks long
uint16_t MachineReadKey();     // INT 16h AH=00h: scan code high, character low; waits
bool MachineBreakRaised();     // a Ctrl-Break has happened and is not yet handled
void MachineFlushKeys();       // empties the key buffer and clears the break flag

// --- DOS handle services -------------------------------------------------------------
const uint8_t DOS_READ = 0;
const uint8_t DOS_READ_WRITE = 2;
const uint16_t FIRST_FILE_HANDLE = 5;  // 0-4 are the standard devices
const uint16_t HANDLE_LIMIT = 20;      // the PSP's job file table
const uint8_t DOS_SEEK_SET = 0;
const uint8_t DOS_SEEK_CUR = 1;
const uint8_t DOS_SEEK_END = 2;

uint16_t DosOpen(const char* name, uint8_t mode, uint16_t* handle);   // AH=3Dh
uint16_t DosCreate(const char* name, uint16_t* handle);               // AH=3Ch
uint16_t DosCreateNew(const char* name, uint16_t* handle);            // AH=5Bh, 80 if taken
uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t* done);
uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done);
uint16_t DosSeek(uint16_t handle, int32_t offset, uint8_t whence, int32_t* position);
uint16_t DosClose(uint16_t handle);
uint16_t DosRename(const char* from, const char* to);   // AH=56h
uint16_t DosDelete(const char* name);                  // AH=41h
uint16_t DosMakeDir(const char* path);                 // AH=39h
uint16_t DosChangeDir(const char* path);               // AH=3Bh
uint8_t DosCurrentDrive();                             // AH=19h, 0 = A:
void DosSelectDrive(uint8_t drive);                    // AH=0Eh, 0 = A:
// AH=47h: the current directory of a drive (0 = default, 1 = A:) without drive letter
// and leading backslash, upper case, into buffer (at least 256 bytes).
uint16_t DosCurrentDirOf(uint8_t drive, char* buffer);
// AH=4Eh: the first match of name (wildcards allowed) for the attribute mask.
struct DosFound {
    uint8_t Attribute;
    int32_t Size;
    char Name[13];
};
uint16_t DosFindFirst(const char* name, uint8_t attributes, DosFound* found);
// The index-th directory for temporary files (TEMP, TMP; the host adds TMPDIR and
// /tmp) as a DOS path into buffer (at least 256 bytes), "" when unset or unreachable;
// false past the last.
bool DosTempDir(uint8_t index, char* buffer);
// Full path of the program file (from the environment on DOS), at most 255 characters.
void DosProgramPath(char* buffer);
void DosWriteStdout(const void* buffer, uint16_t count);  // handle 1
[[noreturn]] void DosExit(uint8_t code);                   // AH=4Ch
