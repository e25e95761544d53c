// CHECK.EXE: the DOS backend's services checked on real DOS (DOSBox), case by case,
// through the shared console and file layers exactly as the installer uses them. It
// first dumps the DAC as DOS left it (DAC.BIN, 768 bytes), then writes one line per
// case to CHECK.LOG ("ok name" or "FAIL name: got G want W") and exits with the number
// of failures. Run from C:\ with the test folder as C: and an empty C:\WORK.
#include "platform/dos/far.h"
#include "platform/dos/retrace.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/ports.h"

extern "C" volatile uint8_t CriticalError;
extern "C" volatile uint8_t CriticalRaised;

static uint16_t Failures;
static uint16_t LogHandle;

static void Log(const char* text) {
    uint16_t n = 0, done;
    while (text[n]) n++;
    DosWrite(LogHandle, text, n, &done);
}

static void LogNumber(int32_t value) {
    char digits[12];
    uint8_t k = 0;
    uint32_t magnitude = value < 0 ? (uint32_t)-value : (uint32_t)value;
    do {
        digits[k++] = (char)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    if (value < 0) Log("-");
    char out[2] = {0, 0};
    while (k) {
        out[0] = digits[--k];
        Log(out);
    }
}

static void Expect(const char* name, int32_t got, int32_t want) {
    if (got == want) {
        Log("ok ");
        Log(name);
    } else {
        Failures++;
        Log("FAIL ");
        Log(name);
        Log(": got ");
        LogNumber(got);
        Log(" want ");
        LogNumber(want);
    }
    Log("\r\n");
}

static Text T(const char* s) {
    Text t;
    t.Length = 0;
    while (s[t.Length]) {
        t.Chars[t.Length] = (uint8_t)s[t.Length];
        t.Length++;
    }
    return t;
}

static bool Same(const Text& a, const char* b) {
    Text t = T(b);
    if (a.Length != t.Length) return false;
    for (uint8_t k = 0; k < a.Length; k++) {
        if (a.Chars[k] != t.Chars[k]) return false;
    }
    return true;
}

static void DumpDac() {
    uint8_t dac[768];
    for (uint16_t entry = 0; entry < 256; entry++) {
        PortOut(0x3C7, (uint8_t)entry);
        for (uint16_t c = 0; c < 3; c++) dac[entry * 3 + c] = PortIn(0x3C9);
    }
    uint16_t handle, done;
    if (DosCreate("DAC.BIN", &handle)) return;
    DosWrite(handle, dac, sizeof dac, &done);
    DosClose(handle);
}

static void CheckScreen() {
    ConsoleInit();
    TextAttr = 0x1E;
    ClearScreen();
    Expect("clear fills with blanks in TextAttr", MachineReadCell(1999), 0x1E20);
    MoveCursor(79, 3);
    PutText(T("ab"));
    Expect("write at 79,3", MachineReadCell(2 * 80 + 78), 0x1E61);
    Expect("wrap to the next row", MachineReadCell(2 * 80 + 79), 0x1E62);
    uint8_t column, row;
    MachineGetCursorPos(&column, &row);
    Expect("hardware cursor follows (column)", column, 0);
    Expect("hardware cursor follows (row)", row, 3);
    MoveCursor(1, 25);
    TextAttr = 0x4F;
    PutChar('z');
    NewLine();
    Expect("scroll moves row 25 up", MachineReadCell(23 * 80), 0x4F7A);
    Expect("new bottom row blank in TextAttr", MachineReadCell(24 * 80 + 5), 0x4F20);
    Expect("row 3 moved to row 2", MachineReadCell(1 * 80 + 78), 0x1E61);
    MachineGetCursorPos(&column, &row);
    Expect("cursor stays on row 25", row, 24);
    SetCursorLines(0x20, 0);
    Expect("cursor shape reaches the BIOS", FarPeek16(BIOS_SEGMENT, 0x60), 0x2000);
    Expect("video mode 3", MachineVideoMode() & 0x7F, 3);
    TextAttr = 0x07;
    ClearScreen();
}

static void CheckFiles() {
    RecordFile file;
    uint8_t data[300];
    for (uint16_t k = 0; k < 300; k++) data[k] = (uint8_t)k;

    AssignFile(file, T("WORK\\A.BIN"));
    CreateFile(file, 1);
    Expect("create", TakeIoStatus(), 0);
    WriteBlock(file, data, 300);
    Expect("write 300 bytes", TakeIoStatus(), 0);
    Expect("length", FileLength(file), 300);
    SeekFile(file, 10);
    uint8_t back[8];
    uint16_t done = 0;
    ReadBlock(file, back, 8, &done);
    Expect("read after seek", back[0] + back[7] * 256, 10 + 17 * 256);
    SeekFile(file, 296);
    ReadBlock(file, back, 8, &done);
    Expect("short read counts what came", done, 4);
    Expect("at end", AtEnd(file), 1);
    ReadBlock(file, back, 8, nullptr);
    Expect("short read without a count fails", TakeIoStatus(), ERR_SHORT_READ);
    CloseFile(file);
    Expect("close", TakeIoStatus(), 0);

    OpenFile(file, 2);
    Expect("open read-write", TakeIoStatus(), 0);
    Expect("length in 2-byte records", FileLength(file), 150);
    CloseFile(file);
    TakeIoStatus();

    AssignFile(file, T("WORK\\NONE.BIN"));
    OpenFileReadOnly(file, 1);
    Expect("open a missing file", TakeIoStatus(), ERR_FILE_NOT_FOUND);
    AssignFile(file, T("WORK\\NODIR\\X.BIN"));
    CreateFile(file, 1);
    Expect("create in a missing directory", TakeIoStatus(), ERR_PATH_NOT_FOUND);

    AssignFile(file, T("WORK\\B.BIN"));
    CreateFile(file, 1);
    CloseFile(file);
    TakeIoStatus();
    AssignFile(file, T("WORK\\A.BIN"));
    RenameFile(file, T("WORK\\B.BIN"));
    Expect("rename onto an existing name", TakeIoStatus(), ERR_ACCESS_DENIED);
    RenameFile(file, T("WORK\\C.BIN"));
    Expect("rename", TakeIoStatus(), 0);
    EraseFile(file);
    Expect("erase", TakeIoStatus(), 0);
    EraseFile(file);
    Expect("erase again", TakeIoStatus(), ERR_FILE_NOT_FOUND);

    TextFile text = CreateText(T("WORK\\T.TXT"));
    for (uint16_t k = 0; k < 200; k++) WriteChar(text, (uint8_t)('A' + k % 26));
    CloseText(text);
    Expect("text written", TakeIoStatus(), 0);
    text = OpenText(T("WORK\\T.TXT"));
    uint8_t first = ReadChar(text);
    for (uint16_t k = 1; k < 200; k++) ReadChar(text);
    Expect("first character back", first, 'A');
    Expect("end gives 1Ah", ReadChar(text), 0x1A);
    Expect("end is no failure", TakeIoStatus(), 0);
    CloseText(text);
    TakeIoStatus();
}

static void CheckDirectories() {
    Text dir;
    CurrentDir(dir);
    Expect("current dir at the root", Same(dir, "C:\\"), 1);
    MakeDir(T("WORK\\SUB"));
    Expect("make dir", TakeIoStatus(), 0);
    MakeDir(T("WORK\\SUB"));
    Expect("make an existing dir", TakeIoStatus(), ERR_ACCESS_DENIED);
    MakeDir(T("WORK\\NO\\SUB"));
    Expect("make below a missing parent", TakeIoStatus(), ERR_PATH_NOT_FOUND);
    ChangeDir(T("WORK\\SUB"));
    Expect("change dir", TakeIoStatus(), 0);
    CurrentDir(dir);
    Expect("current dir below the root", Same(dir, "C:\\WORK\\SUB"), 1);
    Text full;
    ExpandPath(T("..\\x\\.\\y"), full);
    Expect("expand against the current dir", Same(full, "C:\\WORK\\X\\Y"), 1);
    ChangeDir(T("\\NOWHERE"));
    Expect("change to a missing dir", TakeIoStatus(), ERR_PATH_NOT_FOUND);
    ChangeDir(T("Q:"));
    Expect("change to a missing drive", TakeIoStatus(), ERR_INVALID_DRIVE);
    ChangeDir(T("C:\\"));
    Expect("back to the root", TakeIoStatus(), 0);

    FindResult found;
    FindEntry(T("WORK\\SUB"), ATTR_DIRECTORY, found);
    Expect("find a directory", LastFindError, 0);
    Expect("found a directory", found.Attribute & ATTR_DIRECTORY, ATTR_DIRECTORY);
    FindEntry(T("WORK\\T.TXT"), ATTR_DIRECTORY, found);
    Expect("find an ordinary file", LastFindError, 0);
    FindEntry(T("WORK\\NOTHING"), ATTR_DIRECTORY, found);
    Expect("find nothing", LastFindError == ERR_FILE_NOT_FOUND ||
                               LastFindError == ERR_NO_MORE_FILES, 1);
    FindEntry(T("C:\\"), ATTR_DIRECTORY, found);
    Expect("a drive root counts as a directory", LastFindError, 0);
    FindEntry(T("Q:\\"), ATTR_DIRECTORY, found);
    Expect("a missing drive's root", LastFindError, ERR_PATH_NOT_FOUND);

    Text path;
    ProgramPath(path);
    Expect("program path", Same(path, "C:\\CHECK.EXE"), 1);
}

// DOSBox never raises INT 24h itself, so the handler is called the way DOS calls it:
// error number in DI, the answer expected in AL.
static void CheckCriticalHandler() {
    uint32_t ax = 0x1A00, di = 2;  // "drive not ready" while writing
    asm volatile("int $0x24" : "+a"(ax), "+D"(di) : : "memory", "cc");
    uint8_t number = CriticalError, raised = CriticalRaised;  // the next DOS call clears it
    Expect("critical error answered with fail", ax & 0xFF, 3);
    Expect("critical error number recorded", number, 2);
    Expect("critical error flagged", raised, 1);
}

// The retrace watch on made-up reads: (raw bit 3, tick) a read, and what it must answer.
struct RetraceRead {
    uint8_t Raw;
    uint16_t Tick;
    uint8_t Answer;
};
struct RetraceCase {
    const char* Name;
    uint8_t Count;
    RetraceRead Reads[8];
};
static const RetraceCase RETRACE_CASES[] = {
    {"edges keep the real bit", 6, {{0, 1, 0}, {8, 1, 8}, {0, 2, 0}, {8, 3, 8}, {0, 4, 0}, {8, 5, 8}}},
    {"reads within one tick never fall back", 5, {{0, 7, 0}, {0, 7, 0}, {0, 7, 0}, {0, 7, 0}, {0, 7, 0}}},
    {"an edge after two quiet ticks resets", 6, {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {8, 2, 8}, {8, 3, 8}, {8, 4, 8}}},
    {"three quiet ticks: the timer's bit", 7, {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {0, 3, 0}, {0, 5, 8}, {0, 6, 0}, {0xF7, 7, 0xFF}}},
};

static void CheckRetrace() {
    for (const RetraceCase& c : RETRACE_CASES) {
        RetraceWatch watch = {};
        bool same = true;
        for (uint8_t k = 0; k < c.Count; k++) {
            const RetraceRead& r = c.Reads[k];
            if (WatchRetrace(watch, r.Raw, r.Tick) != r.Answer) same = false;
        }
        Expect(c.Name, same, 1);
    }
    // DOSBox's VGA has the bit: 35 waits take half a second (9 ticks) there, and would
    // take 35 ticks or more on the timer.
    uint16_t start = FarPeek16(BIOS_SEGMENT, BIOS_TICKS);
    for (uint8_t k = 0; k < 35; k++) {
        while (PortIn(PORT_INPUT_STATUS) & RETRACE_BIT) {
        }
        while (!(PortIn(PORT_INPUT_STATUS) & RETRACE_BIT)) {
        }
    }
    uint16_t ticks = (uint16_t)(FarPeek16(BIOS_SEGMENT, BIOS_TICKS) - start);
    Expect("real retrace edges, not the timer", ticks < 20, 1);
}

extern "C" [[noreturn]] void PlatformCheck();
void PlatformCheck() {
    DumpDac();
    if (DosCreate("CHECK.LOG", &LogHandle)) DosExit(255);
    CheckScreen();
    CheckFiles();
    CheckDirectories();
    CheckCriticalHandler();
    CheckRetrace();
    DosClose(LogHandle);
    DosExit((uint8_t)Failures);
}
