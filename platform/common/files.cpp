// Record and character streams, directories, path expansion and the failure report, on
// top of the DOS handle services of machine.h. Shared by every backend, so a package
// behaves the same on DOS and on the host down to the failure codes.
#include "platform/files.h"
#include "platform/console.h"
#include "platform/machine.h"
#include "platform/text.h"
#include "platform/layer_reset.h"
#include "platform/destination_extras.h"

uint16_t IoStatus;
uint16_t LastFindError;
Text TempFilePath;
Text TempDecodePath;
static Text StartDir;  // "" until RememberStartDir

// --- Helpers -----------------------------------------------------------------------

// The ASCIIZ names handed to DOS, out of the stack frames of the calls: an address of
// the image is a shorter operand than one of the frame, and each call saves its frame's
// set-up (size: 102 bytes on DOS). A name lives only for the one DOS call that takes it.
static char NameBuffer[256];  // also the paths that DOS hands back
static char SecondName[256];

static char* ToAsciiz(const Text& text, char* out = NameBuffer) {
    for (uint16_t k = 0; k < text.Length; k++) out[k] = (char)text.Chars[k];
    out[text.Length] = 0;
    return out;
}

static void Fail(uint16_t code) { IoStatus = code; }

void IoFail(uint32_t place) {
    uint16_t code = IoStatus;
    static const char HEX[] = "0123456789ABCDEF";
    char line[] = "Runtime error 000 at 0000:0000.\r\n";
    line[14] = (char)('0' + code / 100 % 10);
    line[15] = (char)('0' + code / 10 % 10);
    line[16] = (char)('0' + code % 10);
    for (int k = 0; k < 4; k++) {
        line[21 + k] = HEX[(place >> (28 - 4 * k)) & 15];
        line[26 + k] = HEX[(place >> (12 - 4 * k)) & 15];
    }
    ClearForReport();
    DosWriteStdout(line, sizeof line - 1);
    ExitProgram((uint8_t)code);
}

void IoCheck(uint32_t place) {
    if (IoStatus) IoFail(place);
}

uint16_t TakeIoStatus() {
    uint16_t code = IoStatus;
    IoStatus = 0;
    return code;
}

// --- Record streams ----------------------------------------------------------------

void AssignFile(RecordFile& file, const Text& name) {
    file.Handle = 0xFFFF;
    file.RecordSize = 1;
    file.Name = name;
}

// OpenRecord's mode for CreateNewFile, which goes through the open routine (size: 10
// bytes on DOS, measured when it was made).
static const uint8_t CREATE_NEW = 0xFF;

static void OpenRecord(RecordFile& file, uint8_t recordSize, uint8_t mode) {
    char* name = ToAsciiz(file.Name);
    file.RecordSize = recordSize;
    IoStatus = mode == CREATE_NEW ? DosCreateNew(name, &file.Handle) : DosOpen(name, mode, &file.Handle);
}

void OpenFile(RecordFile& file, uint8_t recordSize) {
    OpenRecord(file, recordSize, DOS_READ_WRITE);
}

void OpenFileReadOnly(RecordFile& file, uint8_t recordSize) {
    OpenRecord(file, recordSize, DOS_READ);
}

void CreateNewFile(RecordFile& file, uint8_t recordSize) {
    OpenRecord(file, recordSize, CREATE_NEW);
}

// Moves wanted bytes between buffer and handle in calls of at most 32 KB; returns the
// bytes moved, which stop short at the end of the file or on a full disk. A DOS
// failure code goes to IoStatus.
static uint32_t MoveInChunks(uint16_t handle, uint8_t* bytes, uint32_t wanted, bool writing) {
    uint32_t moved = 0;
    IoStatus = 0;
    while (moved < wanted) {
        uint32_t chunk = wanted - moved;
        if (chunk > 0x8000) chunk = 0x8000;
        uint16_t n = 0;
        uint16_t code = writing ? DosWrite(handle, bytes + moved, (uint16_t)chunk, &n)
                                : DosRead(handle, bytes + moved, (uint16_t)chunk, &n);
        if (code) {
            Fail(code);
            break;
        }
        moved += n;
        if (n < chunk) break;
    }
    return moved;
}

void ReadBlock(RecordFile& file, void* buffer, uint16_t count, uint16_t* done) {
    uint32_t got = MoveInChunks(file.Handle, (uint8_t*)buffer,
                                (uint32_t)count * file.RecordSize, false);
    if (IoStatus) return;
    uint16_t records = (uint16_t)(got / file.RecordSize);
    // A partial record at the end is read past: the handle already moved over it.
    if (done) {
        *done = records;
    } else if (records < count) {
        Fail(ERR_SHORT_READ);
    }
}

void WriteBlock(RecordFile& file, const void* buffer, uint16_t count) {
    uint32_t wanted = (uint32_t)count * file.RecordSize;
    uint32_t put = MoveInChunks(file.Handle, (uint8_t*)buffer, wanted, true);
    if (!IoStatus && put < wanted) Fail(ERR_SHORT_WRITE);
}

// Byte size of an open handle, leaving its position where it was.
static int32_t HandleSize(uint16_t handle, int32_t* position) {
    int32_t size = 0;
    uint16_t code = DosSeek(handle, 0, DOS_SEEK_CUR, position);
    if (!code) code = DosSeek(handle, 0, DOS_SEEK_END, &size);
    int32_t back;
    if (!code) code = DosSeek(handle, *position, DOS_SEEK_SET, &back);
    IoStatus = code;
    return size;
}

int32_t FileLength(RecordFile& file) {
    int32_t position;
    int32_t size = HandleSize(file.Handle, &position);
    return file.RecordSize == 2 ? size / 2 : size;
}

bool AtEnd(RecordFile& file) {
    int32_t position;
    int32_t size = HandleSize(file.Handle, &position);
    return position >= size;
}

void CloseFile(RecordFile& file) {
    IoStatus = DosClose(file.Handle);
    file.Handle = 0xFFFF;
}

void RenameFile(RecordFile& file, const Text& newName) {
    IoStatus = DosRename(ToAsciiz(file.Name), ToAsciiz(newName, SecondName));
    if (!IoStatus) file.Name = newName;
}

// One deletion for EraseFile and the clean-up at exit.
static uint16_t DeleteNamed(const Text& path) {
    return DosDelete(ToAsciiz(path));
}

void EraseFile(RecordFile& file) { IoStatus = DeleteNamed(file.Name); }

// --- Character streams ---------------------------------------------------------------

StreamByte TextStreamBuffers[TEXT_SLOTS][TEXT_BUFFER_SIZE];
static uint8_t SlotInUse[TEXT_SLOTS];

static TextFile OpenStream(const Text& name, uint8_t writing) {
    char* asciiz = ToAsciiz(name);
    TextFile file = {0, 0, 0xFFFF, NO_TEXT_SLOT, writing};
    IoStatus = writing ? DosCreate(asciiz, &file.Handle) : DosOpen(asciiz, DOS_READ, &file.Handle);
    if (IoStatus) return file;
    for (uint8_t s = 0; s < TEXT_SLOTS; s++) {
        if (!SlotInUse[s]) {
            SlotInUse[s] = 1;
            file.Slot = s;
            file.Limit = writing ? TEXT_BUFFER_SIZE : 0;
            return file;
        }
    }
    DosClose(file.Handle);
    Fail(ERR_TOO_MANY_OPEN);
    return file;
}

TextFile OpenText(const Text& name) { return OpenStream(name, 0); }
TextFile CreateText(const Text& name) { return OpenStream(name, 1); }

TextFile RefillText(TextFile file) {
    uint16_t n = 0;
    uint16_t code = DosRead(file.Handle, TextStreamBuffers[file.Slot], TEXT_BUFFER_SIZE, &n);
    if (code) Fail(code);
    file.Next = 0;
    file.Limit = code ? 0 : n;
    return file;
}

TextFile FlushText(TextFile file) {
    uint16_t n = 0;
    uint16_t code = DosWrite(file.Handle, TextStreamBuffers[file.Slot], file.Next, &n);
    if (code) {
        Fail(code);
    } else if (n < file.Next) {
        Fail(ERR_SHORT_WRITE);
    }
    file.Next = 0;
    return file;
}

void StampRecord(RecordFile& file, const FileStamp& stamp) {
    IoStatus = DosSetStamp(file.Handle, stamp.Time, stamp.Date, stamp.Executable);
}

TextFile CloseStream(TextFile file, const FileStamp* stamp) {
    IoStatus = 0;
    if (file.Slot < TEXT_SLOTS) {
        if (file.Writing && file.Next) file = FlushText(file);
        SlotInUse[file.Slot] = 0;
    }
    if (stamp && !IoStatus) IoStatus = DosSetStamp(file.Handle, stamp->Time, stamp->Date, stamp->Executable);
    uint16_t code = DosClose(file.Handle);
    if (!IoStatus) IoStatus = code;
    return TextFile{0, 0, 0xFFFF, NO_TEXT_SLOT, 0};
}

// --- Directories -------------------------------------------------------------------

// The current directory of a drive (0 = default, 1 = A:) as "X:\PATH"; false when the
// drive does not exist.
static bool DirOfDrive(uint8_t drive, Text& result) {
    char* path = NameBuffer;
    uint8_t letter = drive ? (uint8_t)('A' + drive - 1) : (uint8_t)('A' + DosCurrentDrive());
    if (DosCurrentDirOf(drive, path)) return false;
    result.Length = 0;
    AppendChar(result, letter);
    AppendChar(result, ':');
    AppendChar(result, '\\');
    // Only a directory below the start-up one can be too deep for a text; what shows
    // it (the log) takes it as far as it goes, but no path is built from it.
    for (uint16_t k = 0; path[k]; k++) AppendChar(result, (uint8_t)path[k]);
    return true;
}

void CurrentDir(Text& result) { DirOfDrive(0, result); }

void ChangeDir(const Text& path) {
    IoStatus = 0;
    if (path.Length >= 2 && path.Chars[1] == ':') {
        uint8_t drive = (uint8_t)(UpperChar(path.Chars[0]) - 'A');
        DosSelectDrive(drive);
        if (DosCurrentDrive() != drive) {
            Fail(ERR_INVALID_DRIVE);
            return;
        }
        if (path.Length == 2) return;
    }
    IoStatus = DosChangeDir(ToAsciiz(path));
}

void MakeDir(const Text& path) {
    IoStatus = DosMakeDir(ToAsciiz(path));
}

void FindEntry(const Text& name, uint8_t attributes, FindResult& result) {
    result.Attribute = 0;
    // DOS's directory search has no entry for a root; an existing drive's root counts
    // as a directory so that it can be chosen as a destination.
    if (name.Length == 3 && name.Chars[1] == ':' && name.Chars[2] == '\\') {
        Text root;
        uint8_t drive = (uint8_t)(UpperChar(name.Chars[0]) - 'A' + 1);
        LastFindError = DirOfDrive(drive, root) ? 0 : ERR_PATH_NOT_FOUND;
        if (!LastFindError) result.Attribute = ATTR_DIRECTORY;
        return;
    }
    DosFound found;
    LastFindError = DosFindFirst(ToAsciiz(name), attributes, &found);
    if (!LastFindError) result.Attribute = found.Attribute;
}

// --- Paths and the process -----------------------------------------------------------

// "/" separates components as "\" does, as DOS's own file calls take it. The path is
// put together and resolved in a buffer longer than a text, so a deep current directory
// and a long typed name lose nothing before ".." has taken its part; a result that is
// still longer than a text is refused rather than cut.
static const uint16_t FULL_PATH_ROOM = 3 + 255 + 1 + 255;

bool ExpandPath(const Text& path, Text& result) {
    uint8_t full[FULL_PATH_ROOM];
    uint16_t length = 0;
    uint16_t rest = 0;
    uint8_t drive;
    if (path.Length >= 2 && path.Chars[1] == ':') {
        drive = (uint8_t)(UpperChar(path.Chars[0]) - 'A' + 1);
        rest = 2;
    } else {
        drive = (uint8_t)(DosCurrentDrive() + 1);
    }
    Text current;
    if ((rest < path.Length && (path.Chars[rest] == '\\' || path.Chars[rest] == '/')) ||
        !DirOfDrive(drive, current)) {
        current.Length = 0;
        AppendChar(current, (uint8_t)('A' + drive - 1));
        AppendChar(current, ':');
    }
    for (uint16_t k = 0; k < current.Length; k++) full[length++] = current.Chars[k];
    full[length++] = '\\';
    for (uint16_t k = rest; k < path.Length; k++) {
        uint8_t c = path.Chars[k];
        full[length++] = c == '/' ? (uint8_t)'\\' : c;
    }

    // Resolve the components behind "X:\" in place: the result never runs ahead of
    // what has been read.
    const uint16_t root = 3;
    bool trailing = length > root && full[length - 1] == '\\';
    full[0] = UpperChar(full[0]);
    uint16_t out = root;
    uint16_t k = root;
    while (k < length) {
        uint16_t start = k;
        while (k < length && full[k] != '\\') k++;
        uint16_t size = (uint16_t)(k - start);
        k++;  // past the backslash
        if (size == 0 || (size == 1 && full[start] == '.')) continue;
        if (size == 2 && full[start] == '.' && full[start + 1] == '.') {
            if (out > root) {
                out--;  // the backslash behind the last component
                while (out > root && full[out - 1] != '\\') out--;
            }
            continue;
        }
        for (uint16_t j = start; j < start + size; j++) full[out++] = UpperChar(full[j]);
        full[out++] = '\\';
    }
    if (out > root && !trailing) out--;
    if (out > 255) return false;
    result.Length = (uint8_t)out;
    for (uint16_t j = 0; j < out; j++) result.Chars[j] = full[j];
    return true;
}

bool TempDirectory(uint8_t index, Text& directory) {
    char* path = NameBuffer;
    if (!DosTempDir(index, path)) return false;
    SetText(directory, path);
    return true;
}

// Each step of the exit takes its work before it begins it (a handle counted closed, a
// name cleared), so that an exit broken off inside a step (DOS ends the program on a
// critical error: platform/dos) goes on behind that step when it runs again.
static uint8_t ExitClosed;  // handles from FIRST_FILE_HANDLE on that the exit has closed
static bool ExitDirGivenBack;  // the exit has begun to give back the start-up directory

static uint16_t DeleteOnce(Text& path) {
    if (!path.Length) return 0;
    ToAsciiz(path);
    path.Length = 0;
    return DosDelete(NameBuffer);
}

static bool Critical(uint16_t code) { return code >= ERR_CRITICAL_BASE; }

uint16_t EraseTempFile() {
    AbandonUnfinishedFiles();
    while (FIRST_FILE_HANDLE + ExitClosed < HANDLE_LIMIT) DosClose(FIRST_FILE_HANDLE + ExitClosed++);
    // The decoder's name is relative to the directory it decodes in, which is still
    // the current one: it goes first.
    uint16_t decode = DeleteOnce(TempDecodePath);
    uint16_t payload = DeleteOnce(TempFilePath);
    if (Critical(decode)) return decode;
    return Critical(payload) ? payload : 0;
}

void ProgramPath(Text& result) {
    char* path = NameBuffer;
    DosProgramPath(path);
    SetText(result, path);
}

void RememberStartDir() { CurrentDir(StartDir); }

// The one way out: the farewell, a failure report, a Ctrl-Break and a damaged package all
// end here, and DOS gets back, before it runs anything again:
//   - the DAC as it was at start-up, once a fade may have changed it;
//   - after the farewell has begun (a Ctrl-Break during its fades too) a screen cleared
//     in 07h and the video mode found at start-up; any other end keeps mode 3 and the
//     text on the screen, so that a report stays readable;
//   - the start-up cursor shape;
//   - no open file and no temporary payload;
//   - the start-up drive and its directory;
//   - (DosExit) every interrupt vector the program hooked.
// Nothing here fails the program again, with one exception: a temporary file that a
// critical error kept (its medium went away or became write-protected) turns an end
// with code 0 into that error's report and code, since the file stays behind.
static const uint32_t PLACE_ERASE_TEMP = 0x00070010;

void ExitProgram(uint8_t code) {
    ConsoleRestore();
    uint16_t kept = EraseTempFile();
    if (kept && !code) {
        IoStatus = kept;
        IoFail(PLACE_ERASE_TEMP);
    }
    if (StartDir.Length && !ExitDirGivenBack) {
        ExitDirGivenBack = true;
        ChangeDir(StartDir);
    }
    DosExit(code);
}

void FilesLayerReset() {
    IoStatus = 0;
    LastFindError = 0;
    TempFilePath.Length = 0;
    TempDecodePath.Length = 0;
    StartDir.Length = 0;
    ExitClosed = 0;
    ExitDirGivenBack = false;
    for (uint8_t s = 0; s < TEXT_SLOTS; s++) SlotInUse[s] = 0;
}
