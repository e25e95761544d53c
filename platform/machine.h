// The backend contract: what a backend must provide so that the installer runs on it.
// The core calls console.h, files.h and ports.h, and the seams below; the shared layers
// in platform/common build console.h and files.h on the calls declared here, so screen
// and file semantics are one code on every backend. A backend lives in its own folder
// (platform/dos, platform/host) and brings every item of this list; each of its files
// opens with the items it implements, ticked ("Contract (platform/machine.h): [x] 1
// video and keyboard"), and tests/tools/layers_check.py checks that every item is ticked
// by some file of each backend.
//
//    1. video and keyboard: the Machine* calls of this file, as the BIOS gives them:
//         MachineVideoMode, MachineTextRows, MachineSetVideoMode, MachineReadCell,
//         MachineWriteCell, MachineCopyScreen, MachineScrollUp, MachineSetCursorPos,
//         MachineGetCursorPos, MachineSetCursorLines, MachineCursorLines, MachineBell,
//         MachineKeyReady, MachineReadKey, MachineBreakRaised, MachineFlushKeys
//    2. files: the Dos* handle and directory calls of this file, as DOS gives them:
//         DosOpen, DosCreate, DosCreateNew, DosRead, DosWrite, DosSeek, DosClose,
//         DosRename, DosDelete, DosMakeDir, DosChangeDir, DosCurrentDrive,
//         DosSelectDrive, DosCurrentDirOf, DosFindFirst
//    3. process: DosProgramPath, DosTempDir, DosWriteStdout, DosExit
//    4. ports: PortIn and PortOut of ports.h: the VGA DAC behind PORT_DAC_READ_INDEX,
//       PORT_DAC_WRITE_INDEX and PORT_DAC_DATA, and RETRACE_BIT of PORT_INPUT_STATUS
//       rising and falling once a frame.
//    5. stream limits: a header of the backend's own name, named to the build in
//       RELINST_STREAM_LIMITS, defining TEXT_BUFFER_SIZE (uint16_t), the bytes of one
//       character-stream buffer; the type CopyCount, which counts the bytes of one
//       payload copy; and COPY_CHUNK (a CopyCount), the bytes of the largest copy.
//       files.h and crc32.h include it.
//    6. stream moves: a header of the backend's own name, named in RELINST_STREAM_MOVES,
//       which files.h alone includes (after its streams are declared), and the code
//       behind it: the bulk moves that carry every byte from the program file to the
//       installed files, as files.h specifies them:
//         CopyBuffer  uint8_t[COPY_CHUNK], where ReadCopy leaves what it read
//         ReadCopy    (from, count): count bytes of the program file into CopyBuffer
//         WriteCopy   (from, to, count): those bytes into the temporary payload; it
//                     must come right after the ReadCopy of the same from and count,
//                     which is how the host can take them again from the program
//                     file (or have the temporary file stand for them)
//         MoveText    (from, to, count): a body from the payload's character stream to
//                     a new file's
//    7. CRC: FoldCrc of crc32.h (a table built at run time on DOS; libdeflate's on the
//       host).
//    8. inflate seam: InflateStream of inflate_stream.h, which inflates a body through
//       the installer's InflateInputBytes, InflateOutput and InflateFailed (the shared
//       inflater on both: inflate_stream.h says why; the host takes a body of up to
//       64 MiB whole with libdeflate, beside a walk that keeps the window rule).
//    9. destination extras: ExpandDestination, MakeDestination, DestinationRefusal,
//       RoomFor, AbandonUnfinishedFiles and EntryInstalled of destination_extras.h
//       (DOS's own behaviour or nothing on DOS; Linux paths, reasons, free space and
//       whole files on the host, whose EntryInstalled its program's front end brings).
//   10. decode area: the definition of DecodeStorage of decode_area.h (DOS's payload
//       copies share it).
//   11. start: the start of the program: set up what the calls above need, then call the
//       program's entry routine (InstallerSequence for the installer), which never
//       returns. A Ctrl-Break, whenever it happens, only raises the flag that
//       MachineBreakRaised reports; DosExit undoes every change of the machine that
//       start-up made and ends the process.
//
// The shared layers (platform/common/*.cpp) are linked with every backend. Names are
// passed as ASCIIZ strings; every Dos* call that can fail returns DOS_OK or a failure
// code of dos_codes.h, where the attribute bits and open and seek modes are too.
#pragma once
#include <stdint.h>

#include "dos_codes.h"
#include "screen_size.h"

// --- Video -------------------------------------------------------------------------
uint8_t MachineVideoMode();                // INT 10h AH=0Fh
// Rows of the text screen: BIOS 0040:0084 plus one (25, or 43 and 50 with the 8x8 font).
uint8_t MachineTextRows();
// INT 10h AH=00h; with more than 25 rows the 8x8 font follows (AX=1112h: 43 rows on an
// EGA, 50 on a VGA).
void MachineSetVideoMode(uint8_t mode, uint8_t rows = SCREEN_ROWS);
// Text memory word of cell index (0..1999): character in the low byte, attribute high.
uint16_t MachineReadCell(uint16_t index);
void MachineWriteCell(uint16_t index, uint16_t cell);
void MachineCopyScreen(const uint8_t* image);     // 4000 bytes to text memory
void MachineScrollUp(uint8_t blankAttr);           // rows 2-25 up one, row 25 blank
// Hardware cursor, 0-based column 0..79 and row 0..24 (INT 10h AH=02h / AH=03h).
void MachineSetCursorPos(uint8_t column, uint8_t row);
void MachineGetCursorPos(uint8_t* column, uint8_t* row);
void MachineSetCursorLines(uint8_t start, uint8_t end);  // INT 10h AH=01h
// INT 10h AH=03h: the cursor shape in force, start line high and end line low (CX).
uint16_t MachineCursorLines();
void MachineBell();

// --- Keyboard ----------------------------------------------------------------------
bool MachineKeyReady();        // INT 16h AH=01h; may idle briefly, never blocks long
uint16_t MachineReadKey();     // INT 16h AH=00h: scan code high, character low; waits
bool MachineBreakRaised();     // a Ctrl-Break has happened and is not yet handled
void MachineFlushKeys();       // empties the key buffer and clears the break flag

// --- DOS handle services -------------------------------------------------------------
uint16_t DosOpen(const char* name, uint8_t mode, uint16_t* handle);   // AH=3Dh
uint16_t DosCreate(const char* name, uint16_t* handle);               // AH=3Ch
uint16_t DosRead(uint16_t handle, void* buffer, uint16_t count, uint16_t* done);
uint16_t DosWrite(uint16_t handle, const void* buffer, uint16_t count, uint16_t* done);
uint16_t DosSeek(uint16_t handle, int32_t offset, uint8_t whence, int32_t* position);
uint16_t DosClose(uint16_t handle);
// AX=5701h: the file's date and time (DOS packed; both 0: left as they are), set on the
// open handle. The host sets the modification time and, when executable is not 0, the
// mode 0777 less the umask; DOS has no modes.
uint16_t DosSetStamp(uint16_t handle, uint16_t time, uint16_t date, uint8_t executable);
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
// AH=5Bh: creates a file that does not exist yet; ERR_FILE_EXISTS when the name is
// taken (on the host: the case-insensitive lookup finds it, then O_EXCL).
uint16_t DosCreateNew(const char* name, uint16_t* handle);
// The index-th directory for temporary files (TEMP, TMP; the host adds TMPDIR and
// /tmp) as a DOS path into buffer (at least 256 bytes), "" when unset or unreachable;
// false past the last.
bool DosTempDir(uint8_t index, char* buffer);

// --- The process -------------------------------------------------------------------
// Full path of the program file (from the environment on DOS), at most 255 characters.
void DosProgramPath(char* buffer);
void DosWriteStdout(const void* buffer, uint16_t count);  // handle 1
[[noreturn]] void DosExit(uint8_t code);                   // AH=4Ch
