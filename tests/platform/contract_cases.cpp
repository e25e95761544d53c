// The cases of the backend contract: screen writes and scrolling, record and character
// files with their DOS failure codes, CreateNewFile, the bulk moves (ReadCopy, WriteCopy,
// MoveText), directories, FindEntry, the program path, a table of path expansions and
// the destination extras.
#include "tests/platform/contract_cases.h"

#include "platform/console.h"
#include "platform/destination_extras.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "package/format/package_data.h"

// Each Check function exercises one area of the platform interface and reports named comparisons
// through ContractExpect; the table at the end lists them for a runner. File routines report
// through TakeIoStatus, which is read after the call being judged and also called bare to drop a
// status before the next check, while FindEntry reports through LastFindError. The checks work
// below an existing WORK directory with paths relative to the root of C:, so a check that changes
// directory goes back there. Where DOS and the host differ, CONTRACT_LINUX_DESTINATIONS picks the
// expected value.
static Text T(const char* s) {
    Text t;
    t.Length = 0;
    while (s[t.Length]) {
        t.Chars[t.Length] = (uint8_t)s[t.Length];
        t.Length++;
    }
    return t;
}

// Compares lengths first and then just the bytes in use. Case counts, which the path checks need
// to see that names come back in capitals.
static bool Same(const Text& a, const char* b) {
    Text t = T(b);
    if (a.Length != t.Length) return false;
    for (uint8_t k = 0; k < a.Length; k++) {
        if (a.Chars[k] != t.Chars[k]) return false;
    }
    return true;
}

// Reports the match as 1 or 0, so a failure shows those numbers and not the two texts.
static void ExpectText(const char* name, const Text& got, const char* want) {
    ContractExpect(name, Same(got, want), 1);
}

static void CheckScreen() {
    ConsoleInit();
    TextAttr = 0x1E;
    ClearScreen();
    // Cell 1999 is the last of the 80 by 25, so the clear must reach the end. 1E20h is a blank
    // (20h) in attribute 1Eh.
    ContractExpect("clear fills with blanks in TextAttr", MachineReadCell(1999), 0x1E20);
    MoveCursor(79, 3);
    PutText(T("ab"));
    // Row 3, column 79 is cell 2 * 80 + 78. The 'b' fills column 80, so the cursor must already
    // have wrapped to column 0, row 3 in the machine's count from 0.
    ContractExpect("write at 79,3", MachineReadCell(2 * 80 + 78), 0x1E61);
    ContractExpect("wrap to the next row", MachineReadCell(2 * 80 + 79), 0x1E62);
    uint8_t column, row;
    MachineGetCursorPos(&column, &row);
    ContractExpect("hardware cursor follows (column)", column, 0);
    ContractExpect("hardware cursor follows (row)", row, 3);
    MoveCursor(1, 25);
    TextAttr = 0x4F;
    PutChar('z');
    // On row 25 a new line scrolls. TextAttr is 4Fh by now, so the new bottom row can be told from
    // the 1Eh of the cleared screen.
    NewLine();
    ContractExpect("scroll moves row 25 up", MachineReadCell(23 * 80), 0x4F7A);
    ContractExpect("new bottom row blank in TextAttr", MachineReadCell(24 * 80 + 5), 0x4F20);
    // The 'a' from row 3 has moved up with its own attribute.
    ContractExpect("row 3 moved to row 2", MachineReadCell(1 * 80 + 78), 0x1E61);
    MachineGetCursorPos(&column, &row);
    ContractExpect("cursor stays on row 25", row, 24);
    // Bit 7 only says that the mode was set without clearing the screen, so it is masked off.
    ContractExpect("video mode 3", MachineVideoMode() & 0x7F, 3);
    ContractExpect("25 text rows", MachineTextRows(), 25);
    TextAttr = 0x07;
    ClearScreen();
}

static void CheckFiles() {
    RecordFile file;
    uint8_t data[300];
    // The values wrap at 256, so bytes 0 to 255 are followed by 0 to 43.
    for (uint16_t k = 0; k < 300; k++) data[k] = (uint8_t)k;

    AssignFile(file, T("WORK\\A.BIN"));
    CreateNewFile(file, 1);
    ContractExpect("create", TakeIoStatus(), 0);
    WriteBlock(file, data, 300);
    ContractExpect("write 300 bytes", TakeIoStatus(), 0);
    ContractExpect("length", FileLength(file), 300);
    CloseFile(file);
    OpenFileReadOnly(file, 1);
    ContractExpect("open read-only", TakeIoStatus(), 0);
    uint8_t back[8];
    uint16_t done = 0;
    ReadBlock(file, data, 10, nullptr);
    ReadBlock(file, back, 8, &done);
    // The first and last of the eight bytes are packed into one number: after ten bytes read, they
    // must be 10 and 17.
    ContractExpect("read on from where the last read ended", back[0] + back[7] * 256, 10 + 17 * 256);
    // 10 + 8 + 278 bytes are now read, which leaves 4 of the 300 for the next request of 8.
    ReadBlock(file, data, 278, nullptr);
    ReadBlock(file, back, 8, &done);
    ContractExpect("short read counts what came", done, 4);
    ContractExpect("at end", AtEnd(file), 1);
    // Without a count the caller could not tell that less came, so a short read has to be reported
    // as a failure here.
    ReadBlock(file, back, 8, nullptr);
    ContractExpect("short read without a count fails", TakeIoStatus(), ERR_SHORT_READ);
    CloseFile(file);
    ContractExpect("close", TakeIoStatus(), 0);

    OpenFile(file, 2);
    ContractExpect("open read-write", TakeIoStatus(), 0);
    // FileLength counts in the record size given at opening: 300 bytes are 150 records of 2.
    ContractExpect("length in 2-byte records", FileLength(file), 150);
    CloseFile(file);
    TakeIoStatus();

    AssignFile(file, T("WORK\\NONE.BIN"));
    OpenFileReadOnly(file, 1);
    ContractExpect("open a missing file", TakeIoStatus(), ERR_FILE_NOT_FOUND);
    // A missing directory has its own code, apart from that of a missing file in a directory that
    // exists.
    AssignFile(file, T("WORK\\NODIR\\X.BIN"));
    CreateNewFile(file, 1);
    ContractExpect("create in a missing directory", TakeIoStatus(), ERR_PATH_NOT_FOUND);

    AssignFile(file, T("WORK\\B.BIN"));
    // Exists only to be in the way of the rename below.
    CreateNewFile(file, 1);
    CloseFile(file);
    TakeIoStatus();
    AssignFile(file, T("WORK\\A.BIN"));
    RenameFile(file, T("WORK\\B.BIN"));
    ContractExpect("rename onto an existing name", TakeIoStatus(), ERR_ACCESS_DENIED);
    // The refused rename must have left the file and its name alone, or this one would fail.
    RenameFile(file, T("WORK\\C.BIN"));
    ContractExpect("rename", TakeIoStatus(), 0);
    // WORK\A.BIN is gone after the rename, so the erase can succeed only if the file variable has
    // taken over the new name.
    EraseFile(file);
    ContractExpect("erase", TakeIoStatus(), 0);
    EraseFile(file);
    ContractExpect("erase again", TakeIoStatus(), ERR_FILE_NOT_FOUND);

}

// CreateNewFile: a new name only, a taken one in any case refused and left alone.
static void CheckCreateNew() {
    RecordFile file;
    AssignFile(file, T("WORK\\NEW.BIN"));
    CreateNewFile(file, 1);
    ContractExpect("create a new name", TakeIoStatus(), 0);
    WriteBlock(file, "abc", 3);
    CloseFile(file);
    ContractExpect("three bytes written", TakeIoStatus(), 0);
    RecordFile again;
    // The same name in small letters: names must match without regard to case on a host whose own
    // file system tells them apart.
    AssignFile(again, T("work\\new.bin"));
    CreateNewFile(again, 1);
    ContractExpect("create a taken name", TakeIoStatus(), ERR_FILE_EXISTS);
    // The first variable still names the file. A length of 3 shows that the refused create did not
    // empty it.
    OpenFileReadOnly(file, 1);
    ContractExpect("the taken file left alone", FileLength(file), 3);
    CloseFile(file);
    TakeIoStatus();
}

// The second term changes the pattern every 256 bytes. With at * 7 alone bytes 0 and 256 would
// both be 0; with it byte 256 is 1, so data shifted by 256 is noticed.
static uint8_t PatternByte(uint16_t at) { return (uint8_t)(at * 7 + at / 256); }

// The bulk moves as the installer makes them: the program file read in copies, the
// first only checked, the rest written on (ReadCopy, WriteCopy); then a body moved from
// a character stream to a new file (MoveText), and a source that ends first.
static void CheckBulkMoves() {
    // Must stay a multiple of the 250-byte block, since the loop below writes whole blocks: 20 of
    // them here.
    const uint16_t LENGTH = 5000;  // more than two copies on DOS
    const uint16_t KEPT = 100;     // read and not written, as the image is
    uint8_t block[250];
    RecordFile from, to;
    AssignFile(from, T("WORK\\SRC.BIN"));
    CreateNewFile(from, 1);
    for (uint16_t at = 0; at < LENGTH; at += sizeof block) {
        for (uint16_t k = 0; k < sizeof block; k++) block[k] = PatternByte((uint16_t)(at + k));
        WriteBlock(from, block, sizeof block);
    }
    CloseFile(from);
    ContractExpect("source written", TakeIoStatus(), 0);

    OpenFileReadOnly(from, 1);
    AssignFile(to, T("WORK\\DST.BIN"));
    CreateNewFile(to, 1);
    // These 100 bytes are read into CopyBuffer and not written on, which also leaves the source at
    // byte 100 for the loop.
    ReadCopy(from, KEPT);
    ContractExpect("first copy read", TakeIoStatus(), 0);
    ContractExpect("first copy's last byte", CopyBuffer[KEPT - 1], PatternByte(KEPT - 1));
    uint16_t copies = 0;
    for (uint16_t at = KEPT; at < LENGTH; copies++) {
        CopyCount left = (CopyCount)(LENGTH - at);
        // Capped at what is left, so that the last copy ends exactly at the end of the source
        // instead of failing as a short read.
        CopyCount chunk = left < COPY_CHUNK ? left : COPY_CHUNK;
        ReadCopy(from, chunk);
        ContractExpect("copy read", TakeIoStatus(), 0);
        // Checked before WriteCopy, so a fault in reading is told apart from one in writing.
        ContractExpect("copy's first byte", CopyBuffer[0], PatternByte(at));
        WriteCopy(from, to, chunk);
        ContractExpect("copy written", TakeIoStatus(), 0);
        at = (uint16_t)(at + chunk);
    }
    ContractExpect("one copy at least", copies > 0, 1);
    // The source is used up, so even one byte more must fail.
    ReadCopy(from, 1);
    ContractExpect("a copy past the end", TakeIoStatus(), ERR_SHORT_READ);
    CloseFile(from);
    CloseFile(to);
    TakeIoStatus();
    OpenFileReadOnly(to, 1);
    ContractExpect("written copies' length", FileLength(to), LENGTH - KEPT);
    ReadBlock(to, block, sizeof block, nullptr);
    // The target's bytes 0 and 249 must be the source's bytes 100 and 349, which shows that the
    // kept copy was skipped and the order held.
    ContractExpect("written copies start behind the kept one", block[0] + block[249] * 256,
                   PatternByte(KEPT) + PatternByte(KEPT + 249) * 256);
    CloseFile(to);
    TakeIoStatus();

    TextFile in = CreateText(T("WORK\\T.TXT"));
    // Multiplying by 3 reaches every byte value within 256 steps: 1Ah, the DOS end-of-text mark,
    // falls at byte 94, LF at 174 and CR at 175.
    for (uint16_t k = 0; k < 300; k++) WriteChar(in, (uint8_t)(k * 3));  // 1Ah, CR, LF too
    CloseText(in);
    ContractExpect("text written", TakeIoStatus(), 0);
    in = OpenText(T("WORK\\T.TXT"));
    TextFile out = CreateText(T("WORK\\U.TXT"));
    ContractExpect("move 250 bytes", MoveText(in, out, 250), 0);
    ContractExpect("move none", MoveText(in, out, 0), 0);
    // 250 of the 300 bytes are gone, so 51 is one more than the source still holds. The result
    // names reading as the side that failed.
    ContractExpect("a source that ends first", MoveText(in, out, 51), MOVE_READING);
    ContractExpect("fails short", TakeIoStatus(), ERR_SHORT_READ);
    CloseText(out);
    ContractExpect("moved text closed", TakeIoStatus(), 0);
    CloseText(in);
    TakeIoStatus();
    AssignFile(to, T("WORK\\U.TXT"));
    OpenFileReadOnly(to, 1);
    // 250 + 50: the bytes read before the source ended must still be written.
    ContractExpect("every byte the source held moved", FileLength(to), 300);
    ReadBlock(to, block, 250, nullptr);
    // Byte 9 is 27 (1Bh) and byte 249 is 747 cut to 235. The second lies behind the 1Ah, LF and
    // CR, so none of them ended or changed the move.
    ContractExpect("raw bytes moved", block[9] + block[249] * 256, 0x1B + (uint8_t)(249 * 3) * 256);
    CloseFile(to);
    TakeIoStatus();
}

static void CheckDirectories() {
    Text dir;
    CurrentDir(dir);
    // The root keeps its trailing backslash; a directory below it is given without one.
    ExpectText("current dir at the root", dir, "C:\\");
    MakeDir(T("WORK\\SUB"));
    ContractExpect("make dir", TakeIoStatus(), 0);
    MakeDir(T("WORK\\SUB"));
    ContractExpect("make an existing dir", TakeIoStatus(), ERR_ACCESS_DENIED);
    MakeDir(T("WORK\\NO\\SUB"));
    ContractExpect("make below a missing parent", TakeIoStatus(), ERR_PATH_NOT_FOUND);
    ChangeDir(T("WORK\\SUB"));
    ContractExpect("change dir", TakeIoStatus(), 0);
    CurrentDir(dir);
    ExpectText("current dir below the root", dir, "C:\\WORK\\SUB");
    Text full;
    // ".." takes SUB away, "." adds nothing, and X and Y need not exist: expansion works on the
    // text, in capitals.
    ExpandPath(T("..\\x\\.\\y"), full);
    ExpectText("expand against the current dir", full, "C:\\WORK\\X\\Y");
    ChangeDir(T("\\NOWHERE"));
    ContractExpect("change to a missing dir", TakeIoStatus(), ERR_PATH_NOT_FOUND);
    ChangeDir(T("Q:"));
    ContractExpect("change to a missing drive", TakeIoStatus(), ERR_INVALID_DRIVE);
    ChangeDir(T("C:\\"));
    ContractExpect("back to the root", TakeIoStatus(), 0);

    TextFile text = CreateText(T("WORK\\PLAIN.TXT"));
    WriteChar(text, 'x');
    CloseText(text);
    TakeIoStatus();
    FindResult found;
    FindEntry(T("WORK\\SUB"), ATTR_DIRECTORY, found);
    ContractExpect("find a directory", LastFindError, 0);
    ContractExpect("found a directory", found.Attribute & ATTR_DIRECTORY, ATTR_DIRECTORY);
    FindEntry(T("WORK\\PLAIN.TXT"), ATTR_DIRECTORY, found);
    ContractExpect("find an ordinary file", LastFindError, 0);
    FindEntry(T("WORK\\NOTHING"), ATTR_DIRECTORY, found);
    // Either code is accepted, as backends may report an empty search in either way.
    ContractExpect("find nothing", LastFindError == ERR_FILE_NOT_FOUND ||
                                       LastFindError == ERR_NO_MORE_FILES, 1);
    // A root has no directory entry of its own to be found, so this answer needs special care in a
    // backend.
    FindEntry(T("C:\\"), ATTR_DIRECTORY, found);
    ContractExpect("a drive root counts as a directory", LastFindError, 0);
    FindEntry(T("Q:\\"), ATTR_DIRECTORY, found);
    ContractExpect("a missing drive's root", LastFindError, ERR_PATH_NOT_FOUND);

    Text path;
    ProgramPath(path);
    ExpectText("program path", path, "C:\\CHECK.EXE");
}

// Paths expanded from C:\WORK\SUB (the first two from the root).
struct ExpandCase {
    const char* Path;
    const char* Want;
};
static const ExpandCase EXPANSIONS[] = {
    {"C:", "C:\\"},
    {"games", "C:\\GAMES"},
    {"foo", "C:\\WORK\\SUB\\FOO"},
    {"C:\\a\\b", "C:\\A\\B"},
    {"c:\\Games", "C:\\GAMES"},
    {"\\x", "C:\\X"},
    {".", "C:\\WORK\\SUB"},
    {"..", "C:\\WORK"},
    {"a\\..\\..\\b", "C:\\WORK\\B"},
    {"..\\..\\..\\..\\x", "C:\\X"},      // never past the drive
    {"C:\\..", "C:\\"},
    {"C:\\", "C:\\"},
    {"\\", "C:\\"},
    {"c:\\Work\\.\\Sub\\", "C:\\WORK\\SUB\\"},  // trailing backslash stays
    {"foo\\", "C:\\WORK\\SUB\\FOO\\"},
    {"C:", "C:\\WORK\\SUB\\"},
    {"c:dest", "C:\\WORK\\SUB\\DEST"},
    {"d:dest", "D:\\DEST"},                 // no such drive: from its root
    {"x:\\a\\.\\b", "X:\\A\\B"},
    // "/" separates components as "\\" does.
    {"/tmp/x/games", "C:\\TMP\\X\\GAMES"},
    {"c:/a//b/", "C:\\A\\B\\"},
    {"new/../x\\./y", "C:\\WORK\\SUB\\X\\Y"},
    {"c:games/My Games", "C:\\WORK\\SUB\\GAMES\\MY GAMES"},
};
// The index of the first row expanded from C:\WORK\SUB; rows added to or taken from the root group
// must change it.
static const uint8_t EXPANDED_FROM_THE_ROOT = 2;

static void CheckExpandPath() {
    MakeDir(T("WORK\\SUB"));
    // The directory may already be there from another check, so this status is dropped; the
    // ChangeDir below proves that it exists.
    TakeIoStatus();
    Text full;
    for (uint8_t k = 0; k < sizeof EXPANSIONS / sizeof EXPANSIONS[0]; k++) {
        if (k == EXPANDED_FROM_THE_ROOT) {
            ChangeDir(T("WORK\\SUB"));
            ContractExpect("change dir", TakeIoStatus(), 0);
        }
        ExpandPath(T(EXPANSIONS[k].Path), full);
        // The path itself serves as the name of the check, so a failure points to its row.
        ExpectText(EXPANSIONS[k].Path, full, EXPANSIONS[k].Want);
    }
    ChangeDir(T("C:\\"));
    ContractExpect("back to the root", TakeIoStatus(), 0);
}

static bool SameText(const Text& a, const Text& b) {
    if (a.Length != b.Length) return false;
    for (uint8_t k = 0; k < a.Length; k++) {
        if (a.Chars[k] != b.Chars[k]) return false;
    }
    return true;
}

// A search with ATTR_DIRECTORY also finds ordinary files, so success alone is not enough and the
// attribute found is tested as well.
static bool IsDirectory(const char* path) {
    FindResult found;
    FindEntry(T(path), ATTR_DIRECTORY, found);
    return LastFindError == 0 && (found.Attribute & ATTR_DIRECTORY);
}

// The destination extras (platform/destination_extras.h) as the prompt calls them: the
// typed path expanded, a missing destination made, the refusal told or not.
static void CheckDestinationExtras() {
    Text full, plain, line;
    ContractExpect("a DOS path expands", ExpandDestination(T("work\\dest"), full), 1);
    ExpandPath(T("work\\dest"), plain);
    ContractExpect("as ExpandPath expands it", SameText(full, plain), 1);
    MakeDestination(T("C:\\WORK\\DEST"));
    ContractExpect("a destination whose parent exists is made", TakeIoStatus(), 0);
    ContractExpect("made as a directory", IsDirectory("WORK\\DEST"), 1);
    // Missing levels: the host makes them all, DOS only the last, whose parent is missing.
    MakeDestination(T("C:\\WORK\\A\\B"));
    // Neither A nor B exists yet. The next check looks at A itself, so a host that reports success
    // without making the parent is caught.
    ContractExpect("a destination two levels deep", TakeIoStatus(),
                   CONTRACT_LINUX_DESTINATIONS ? 0 : ERR_PATH_NOT_FOUND);
    ContractExpect("its parent made", IsDirectory("WORK\\A"), CONTRACT_LINUX_DESTINATIONS);
    // A refusal: in words on the host, silent on DOS.
    TextFile file = CreateText(T("WORK\\FILE"));
    CloseText(file);
    TakeIoStatus();
    // (The line counts only when the answer is true: the log window then shows it.)
    bool told = DestinationRefusal(T("C:\\WORK\\FILE"), REFUSED_AS_FILE, line);
    ContractExpect("a file refused", told, CONTRACT_LINUX_DESTINATIONS);
    // Looked at only when the answer was true, as the line need not be filled otherwise.
    if (told) ContractExpect("with a line of its own", line.Length > 0, 1);
    MakeDestination(T("C:\\WORK\\FILE\\X"));
    // Kept because the refusal below needs the same reason. Only non-zero is asked for, not one
    // particular code.
    uint16_t why = TakeIoStatus();
    ContractExpect("a destination below a file is not made", why != 0, 1);
    ContractExpect("that refusal told", DestinationRefusal(T("C:\\WORK\\FILE\\X"), why, line),
                   CONTRACT_LINUX_DESTINATIONS);
    // A destination taken clears a reason shown; nothing to clear on DOS.
    told = DestinationRefusal(T("C:\\WORK\\DEST"), 0, line);
    // Reason 0 stands for a destination that was accepted. On the host the refusals before it left
    // a line showing, so the answer is true with an empty line.
    ContractExpect("a destination taken", told, CONTRACT_LINUX_DESTINATIONS);
    if (told) ContractExpect("clears the line", line.Length, 0);
    // The same call again must answer false on either backend: the first has cleared the line, so
    // whether one is showing is remembered between calls.
    ContractExpect("and then nothing is left to clear", DestinationRefusal(T("C:\\WORK\\DEST"), 0, line), 0);
    EntryInstalled(T("DEST\\"), KIND_DIRECTORY, 0);
    ContractExpect("an entry told leaves the files alone", TakeIoStatus(), 0);
}

// Directories expects to make WORK\SUB itself, while ExpandPath takes it either way, so on one
// shared disk Directories must run first.
const ContractCase CONTRACT_CASES[] = {
    {"Screen", CheckScreen},
    {"Files", CheckFiles},
    {"CreateNew", CheckCreateNew},
    {"BulkMoves", CheckBulkMoves},
    {"Directories", CheckDirectories},
    {"ExpandPath", CheckExpandPath},
    {"DestinationExtras", CheckDestinationExtras},
};
// Taken from the table, so a new row is counted without a change here.
const uint16_t CONTRACT_CASE_COUNT = sizeof CONTRACT_CASES / sizeof CONTRACT_CASES[0];
