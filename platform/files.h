// Files, directories and the process: MS-DOS semantics as the installer core sees them.
// Every operation that can fail leaves its DOS failure code in IoStatus (0 = success);
// IoCheck right after it ends the program on a failure.
// The failure codes (ERR_*) and attribute bits (ATTR_*) are those of dos_codes.h.
#pragma once
#include "dos_codes.h"
#include "types.h"
// The backend's buffer and copy sizes (contract item 5 of machine.h): the build names
// its header.
#include RELINST_STREAM_LIMITS

// A byte of a stream buffer. Not uint8_t: a store through a character type may change
// any object as far as the compiler knows, so after each byte that WriteChar stores, a
// byte loop would have to reload the fields of every stream and the globals it uses
// (IoStatus) unless the compiler can see that their addresses never escape. A type of
// its own aliases nothing else, so the streams stay in registers whatever the loop
// around WriteChar (DOS's MoveText) looks like. (The loops of today compile to the same
// code with either type; this keeps it so.)
enum class StreamByte : uint8_t {};

// Code of the last failed file operation; 0 while none has failed. The byte-stream
// calls leave it alone when they succeed, since a failure always ends the program.
extern uint16_t IoStatus;

// The failure report: "Runtime error NNN at PPPP:QQQQ." and CR LF on standard output
// for the code in IoStatus, then exit code NNN. Place is a constant of the check site,
// written as its high word, ":" and its low word in upper-case hex. Ends through
// ExitProgram.
// How places are numbered (high word the unit, low word the site): docs/places.md.
[[noreturn]] void IoFail(uint32_t place);
// Ends the program with the failure report when IoStatus is not 0. One routine for
// every check site (the compiler made it one even when it was declared inline): each
// site costs only the call with its place.
void IoCheck(uint32_t place);
// Returns IoStatus and clears it, for the one operation whose failure the caller answers.
uint16_t TakeIoStatus();

// Record stream: records of 1 or 2 bytes; positions and counts in records.
struct RecordFile {
    uint16_t Handle;
    uint8_t RecordSize;
    Text Name;  // kept for RenameFile/EraseFile on the closed stream
};

void AssignFile(RecordFile& file, const Text& name);
// Opens an existing file for reading and writing (DOS mode 2); read-only fails with 5.
void OpenFile(RecordFile& file, uint8_t recordSize);
// Opens an existing file for reading only.
void OpenFileReadOnly(RecordFile& file, uint8_t recordSize);
// Creates a file that does not exist yet (DOS function 5Bh); a name that is taken,
// in any case, fails with ERR_FILE_EXISTS and leaves that file alone.
void CreateNewFile(RecordFile& file, uint8_t recordSize);
// Reads up to count records. With a count result, *done = whole records read and the
// position advances past every byte read (a partial record is read past). Without one
// (done == 0), fewer than count records fail with 100.
void ReadBlock(RecordFile& file, void* buffer, uint16_t count, uint16_t* done);
// A short write fails with 101.
void WriteBlock(RecordFile& file, const void* buffer, uint16_t count);
int32_t FileLength(RecordFile& file);             // bytes div record size
bool AtEnd(RecordFile& file);                      // position at or past the size
void CloseFile(RecordFile& file);
// On a closed stream; renaming onto an existing name fails with 5.
void RenameFile(RecordFile& file, const Text& newName);
void EraseFile(RecordFile& file);

// Character stream: raw bytes through a buffer of the platform layer. The stream is a
// small value that is never handed out by address: the byte-at-a-time loops then keep it
// in registers, and only the refill and the flush, out of line, see it.
struct TextFile {
    uint16_t Next;    // next byte of the buffer to read or write
    uint16_t Limit;   // bytes held (reading) or room (writing)
    uint16_t Handle;
    uint8_t Slot;     // buffer of the stream; NO_TEXT_SLOT once closed
    uint8_t Writing;  // 1 for CreateText streams
};
const uint8_t TEXT_SLOTS = 4;  // streams open at once (the installer needs two)
const uint8_t NO_TEXT_SLOT = 0xFF;
extern StreamByte TextStreamBuffers[TEXT_SLOTS][TEXT_BUFFER_SIZE];

TextFile OpenText(const Text& name);    // read-only
TextFile CreateText(const Text& name);  // creates or truncates
// The out-of-line halves of the byte loops (MoveText's reading, WriteChar): the stream
// with its buffer refilled (empty at the end of the file), or written out and empty
// again.
TextFile RefillText(TextFile file);
TextFile FlushText(TextFile file);
// Writes out what the buffer holds, sets the stamp when one is given (below) and closes;
// the failure code goes to IoStatus.
struct FileStamp;
TextFile CloseStream(TextFile file, const FileStamp* stamp = 0);

inline void WriteChar(TextFile& file, uint8_t character) {
    if (file.Next == file.Limit) file = FlushText(file);
    TextStreamBuffers[file.Slot][file.Next++] = (StreamByte)character;
}
inline void CloseText(TextFile& file) { file = CloseStream(file); }

// A file's date and time as DOS packs them (both 0: none recorded) and whether it is
// executable, as a package records them.
struct FileStamp {
    uint16_t Time;
    uint16_t Date;
    uint8_t Executable;
};
// Closes a writing stream as CloseText does, with the stamp set once every byte is
// written: DOS sets the date and time, which the close keeps; the host sets the
// modification time and, for an executable, the mode 0777 less the umask.
inline void CloseStamped(TextFile& file, const FileStamp& stamp) { file = CloseStream(file, &stamp); }
// The same on an open record stream whose bytes are all written.
void StampRecord(RecordFile& file, const FileStamp& stamp);

// Bulk moves, a service of each backend: DOS moves through its small buffers as the byte
// loops would, the host lets the kernel copy the bulk.
// ReadCopy(from, count): reads count bytes (at most COPY_CHUNK) of a record stream of
// record size 1 into the backend's CopyBuffer, as ReadBlock without a count result would
// (fewer fail with 100). They stay there for a check until the next ReadCopy.
// WriteCopy(from, to, count): writes the count bytes that the last ReadCopy read from
// `from` to `to` at its position, as WriteBlock of them would (a short write fails with
// 101). It must come right after ReadCopy(from, count), with no other call on `from`
// between: on DOS it is WriteBlock of CopyBuffer; the host instead lets the temporary
// file stand for those bytes of the program file (platform/host/payload_view.h), and
// where it cannot, moves `from` back by count and copies them again.
// MoveText(from, to, count): moves count bytes (none when count <= 0) from a reading
// character stream to a writing one, as count bytes read one by one and written by
// WriteChar would, but the source ending first fails with 100 (the payload was checked whole, so only a read
// that came up short ends it early); the same bytes stand in the destination when a
// write fails part-way. The result names the side whose failure is in IoStatus:
// MOVE_READING, MOVE_WRITING, or 0 when none failed.
const uint8_t MOVE_READING = 1;
const uint8_t MOVE_WRITING = 2;
// Each backend's stream moves header brings them (contract item 6 of machine.h; inline
// on DOS); the build names it, and this is the one file that includes it.
#include RELINST_STREAM_MOVES

// Drive letter, colon, backslash, directory; no trailing backslash. Never fails.
void CurrentDir(Text& result);
// With ":" as second character that drive becomes current first (15 if none); then,
// unless only the drive is given, the directory changes (3 if missing).
void ChangeDir(const Text& path);
// 5 if the name exists, 3 if the parent is missing.
void MakeDir(const Text& path);

// What FindEntry found: its attribute (ATTR_DIRECTORY for a drive root).
struct FindResult {
    uint8_t Attribute;
};
// LastFindError is 0 when a directory or ordinary file (not hidden or system) matches
// (an existing drive root such as "C:\" included), else 2, 3 or 18. Never ends the
// program and leaves IoStatus alone.
void FindEntry(const Text& name, uint8_t attributes, FindResult& result);
extern uint16_t LastFindError;

// Full path, upper case, drive added, "." and ".." resolved, "/" taken as "\\"; a
// trailing backslash stays. False, with result untouched, when the full path would be
// longer than 255 characters.
bool ExpandPath(const Text& path, Text& result);
// The destination path with the links in it followed, so that it names the real
// directory (where the backend has links: the host); done once, at the prompt, for the
// path the user typed, since no later file call follows a link. DOS has none and leaves
// the path as it is.
void FollowLinks(Text& path);
// The index-th directory (from 0) for a temporary file that the current directory
// refuses, as a DOS path: the environment's TEMP, then TMP (the host adds
// TMPDIR and /tmp). Empty for one that is not set or cannot be reached; false past the
// last.
bool TempDirectory(uint8_t index, Text& directory);
// Full path of the temporary payload of this run (empty: none). Whenever the program
// ends (ExitProgram, the failure report, Ctrl-Break) every file it has open is closed
// and this one is erased, with the word decoder's below; a failure of that clean-up is
// not reported.
extern Text TempFilePath;
// The word decoder's temporary file while it decodes (empty: none): relative to the
// current directory, which is still the one it decodes in, so it is erased first.
extern Text TempDecodePath;
// Closes every file the program has open and erases the temporary files; returns the
// critical-error code (150 and up) of an erasure that one kept from its file, else 0.
uint16_t EraseTempFile();
// Full path of the running program's file.
void ProgramPath(Text& result);
// Start-up: the current drive and directory, which ExitProgram gives back.
void RememberStartDir();
// Every end of the program: gives back what the program changed (files.cpp says what)
// and ends with code.
[[noreturn]] void ExitProgram(uint8_t code);
