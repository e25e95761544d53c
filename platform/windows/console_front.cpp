// Contract (platform/machine.h): [x] 1 keyboard and bell, [x] 3 process, [x] 11 start.
// The Windows console front end, the Windows stub as a person uses it: the virtual
// screen drawn on the console with WriteConsoleOutputW, each cell its code page 437
// character and its attribute, the console's sixteen colours set from the DAC so that
// fades show (where a console keeps no colour table, as wine's, each colour is the
// nearest of the standard sixteen instead, so a fade shows in steps); the VT parsers of
// consoles differ in what they take, the cell calls do not. Keys from ReadConsoleInputW taken by
// character, as typed on whatever keyboard layout, with the keys that have none by their
// scan code; Ctrl-C and Ctrl-Break as Break; the retrace paced at 70 Hz; and the console
// handed back as it was however the program ends, the last frame of a failure kept and
// below it the "^C" or the closing line in words. Without a console (an unattended run)
// the same machine runs with nothing drawn and every key read answered.
#include <windows.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <deque>
#include <string>

#include "front_end.h"
#include "platform/host/host.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/host/frame_pacing.h"
#include "platform/host/terminal/terminal_io.h"
#include "windows_names.h"

namespace {

const int64_t MILLISECOND = PACE_MILLISECOND;
const int64_t BLINK = PACE_BLINK;
const int64_t POLL_RENDER = PACE_POLL_RENDER;

HANDLE Input = INVALID_HANDLE_VALUE;   // none in an unattended run
HANDLE Output = INVALID_HANDLE_VALUE;
DWORD SavedInputMode, SavedOutputMode;
bool ModesSaved;
bool StdoutIsScreen;
bool StdoutQuiet;  // -q: nothing the program writes reaches standard output
std::string Report;                // what the program wrote to standard output
HostCall LastCall = CALL_COUNT;    // the DOS call that ran last
HostCall ReportCall = CALL_COUNT;  // the call and name behind the report
std::string ReportName;
volatile LONG BreakTaken;          // a Ctrl-C or Ctrl-Break came in

bool ShownValid;
uint32_t ShownVersion;
bool ShownBlink;
int64_t LastRender;
std::deque<uint16_t> Overflow;  // keys read while the BIOS buffer was full

int64_t Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return (int64_t)((double)t.QuadPart * 1e9 / (double)frequency.QuadPart);
}

void WriteAll(const char* data, size_t size) {
    if (Output == INVALID_HANDLE_VALUE) return;
    while (size) {
        DWORD put = 0;
        if (!WriteFile(Output, data, (DWORD)size, &put, nullptr) || put == 0) return;
        data += put;
        size -= put;
    }
}

// The standard VGA colours of the sixteen text attributes, 8-bit.
const uint8_t STANDARD_COLOURS[16][3] = {
    {0, 0, 0},      {0, 0, 170},    {0, 170, 0},    {0, 170, 170},
    {170, 0, 0},    {170, 0, 170},  {170, 85, 0},   {170, 170, 170},
    {85, 85, 85},   {85, 85, 255},  {85, 255, 85},  {85, 255, 255},
    {255, 85, 85},  {255, 85, 255}, {255, 255, 85}, {255, 255, 255}};

CHAR_INFO Cells[SCREEN_COLUMNS * SCREEN_ROWS];
COLORREF ShownTable[16];
bool TableKept;      // the console keeps the colour table it is given
bool TableSaved;
COLORREF SavedTable[16];
COORD Origin;        // the window's top left in the screen buffer
CONSOLE_CURSOR_INFO ShownCursor;
COORD ShownCursorAt;

COLORREF DacRgb(uint8_t colour) {
    const uint8_t* rgb = Pc.Dac + 3 * PcColourEntry(colour);
    return RGB(rgb[0] * 255 / 63, rgb[1] * 255 / 63, rgb[2] * 255 / 63);
}

// The nearest of the standard colours, for a console that keeps no table of its own.
uint8_t Nearest(COLORREF colour) {
    int best = 0, bestDistance = 1 << 30;
    for (int k = 0; k < 16; k++) {
        int r = GetRValue(colour) - STANDARD_COLOURS[k][0];
        int g = GetGValue(colour) - STANDARD_COLOURS[k][1];
        int b = GetBValue(colour) - STANDARD_COLOURS[k][2];
        int distance = r * r + g * g + b * b;
        if (distance < bestDistance) {
            best = k;
            bestDistance = distance;
        }
    }
    return (uint8_t)best;
}

// Gives the console the DAC's colours; true when it kept them.
bool SetTable(const COLORREF table[16]) {
    CONSOLE_SCREEN_BUFFER_INFOEX info = {};
    info.cbSize = sizeof info;
    if (!GetConsoleScreenBufferInfoEx(Output, &info)) return false;
    if (!TableSaved) {
        memcpy(SavedTable, info.ColorTable, sizeof SavedTable);
        TableSaved = true;
    }
    memcpy(info.ColorTable, table, sizeof info.ColorTable);
    info.srWindow.Right++;  // the call takes the window one larger than it reports
    info.srWindow.Bottom++;
    if (!SetConsoleScreenBufferInfoEx(Output, &info)) return false;
    CONSOLE_SCREEN_BUFFER_INFOEX back = {};
    back.cbSize = sizeof back;
    return GetConsoleScreenBufferInfoEx(Output, &back) &&
           memcmp(back.ColorTable, table, sizeof back.ColorTable) == 0;
}

void Render(bool force) {
    if (Output == INVALID_HANDLE_VALUE) return;
    int64_t now = Now();
    bool blink = (now / BLINK) % 2 == 0;
    if (!force && ShownValid && ShownVersion == Pc.Version && ShownBlink == blink) return;
    COLORREF table[16];
    for (uint8_t k = 0; k < 16; k++) table[k] = DacRgb(k);
    if (!ShownValid || memcmp(table, ShownTable, sizeof table) != 0) {
        if (!ShownValid) TableKept = SetTable(table);
        else if (TableKept) SetTable(table);
        memcpy(ShownTable, table, sizeof table);
    }
    uint8_t colour[16];
    for (uint8_t k = 0; k < 16; k++) colour[k] = TableKept ? k : Nearest(table[k]);
    for (int i = 0; i < SCREEN_COLUMNS * SCREEN_ROWS; i++) {
        uint8_t character = Pc.Text[2 * i], attr = Pc.Text[2 * i + 1];
        uint8_t background = colour[(attr >> 4) & 7];
        bool hidden = (attr & 0x80) && !blink;
        uint8_t foreground = hidden ? background : colour[attr & 15];
        Cells[i].Char.UnicodeChar = character == 0 ? L' ' : (wchar_t)CP437_UNICODE[character];
        // A blank on black looks the same in any foreground; in the console's own grey
        // it is drawn in the colours a console clears to (wine's clears a line's end
        // with whatever colour it set last).
        bool blank = character == 0 || character == ' ' || character == 255;
        if (blank && background == colour[0]) foreground = colour[7];
        Cells[i].Attributes = (WORD)(foreground | background << 4);
    }
    COORD size = {SCREEN_COLUMNS, SCREEN_ROWS}, from = {0, 0};
    SMALL_RECT area = {Origin.X, Origin.Y, (SHORT)(Origin.X + SCREEN_COLUMNS - 1),
                       (SHORT)(Origin.Y + SCREEN_ROWS - 1)};
    WriteConsoleOutputW(Output, Cells, size, from, &area);
    // A start line with bit 5 set switches the VGA cursor off; a start below the end
    // shows none either.
    CONSOLE_CURSOR_INFO cursor;
    cursor.bVisible = !(Pc.CursorStart & 0x20) && (Pc.CursorStart & 31) <= (Pc.CursorEnd & 31);
    cursor.dwSize = (Pc.CursorEnd & 31) - (Pc.CursorStart & 31) >= 2 ? 100 : 25;
    COORD at = {(SHORT)(Origin.X + Pc.CursorColumn), (SHORT)(Origin.Y + Pc.CursorRow)};
    if (!ShownValid || at.X != ShownCursorAt.X || at.Y != ShownCursorAt.Y) SetConsoleCursorPosition(Output, at);
    if (!ShownValid || cursor.bVisible != ShownCursor.bVisible || cursor.dwSize != ShownCursor.dwSize) {
        SetConsoleCursorInfo(Output, &cursor);
    }
    ShownCursor = cursor;
    ShownCursorAt = at;
    ShownValid = true;
    ShownVersion = Pc.Version;
    ShownBlink = blink;
    LastRender = now;
}

void RenderIfDue(int64_t interval) {
    if (Now() - LastRender >= interval) Render(false);
}

// Puts the console back as the shell expects it, the last frame left on it: its colour
// table, its cursor at the virtual cursor and visible, its modes.
void Restore() {
    if (Output == INVALID_HANDLE_VALUE) return;
    if (TableSaved) SetTable(SavedTable);
    CONSOLE_CURSOR_INFO cursor = {25, TRUE};
    SetConsoleCursorInfo(Output, &cursor);
    COORD at = {Origin.X, (SHORT)(Origin.Y + Pc.CursorRow)};
    SetConsoleCursorPosition(Output, at);
    if (ModesSaved) {
        SetConsoleMode(Input, SavedInputMode);
        SetConsoleMode(Output, SavedOutputMode);
    }
}

// Ctrl-Break, and Ctrl-C where the console still processes it; closing the console
// window or logging off ends the program with its temporary files erased.
BOOL WINAPI OnControl(DWORD event) {
    if (event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT) {
        Pc.BreakFlag = 1;
        InterlockedExchange(&BreakTaken, 1);
        return TRUE;
    }
    HostEraseTempsNow();
    return FALSE;
}

void TakeKeys() {
    while (!Overflow.empty() && PcPushKey(Overflow.front())) Overflow.pop_front();
}

bool Modifier(WORD key) {
    return key == VK_SHIFT || key == VK_CONTROL || key == VK_MENU || key == VK_CAPITAL ||
           key == VK_NUMLOCK || key == VK_SCROLL || key == VK_LWIN || key == VK_RWIN ||
           key == VK_APPS;
}

// One key press as the BIOS word it gives: its character as typed, through code page
// 437 (a character it lacks is dropped), or, for a key without one, 0 and its scan code.
void TakeKeyEvent(const KEY_EVENT_RECORD& key) {
    if (!key.bKeyDown || Modifier(key.wVirtualKeyCode)) return;
    wchar_t typed = key.uChar.UnicodeChar;
    bool alt = key.dwControlKeyState & (LEFT_ALT_PRESSED);
    bool ctrl = key.dwControlKeyState & (LEFT_CTRL_PRESSED | RIGHT_CTRL_PRESSED);
    if (key.wVirtualKeyCode == VK_CANCEL || (typed == 3 && ctrl)) {
        Pc.BreakFlag = 1;
        InterlockedExchange(&BreakTaken, 1);
        return;
    }
    uint16_t word;
    if (typed && !(alt && !ctrl)) {
        std::string dos = DosOfWide(std::wstring(1, typed));
        if (dos.size() != 1) return;
        word = PcKeyForChar((uint8_t)dos[0]);
    } else {
        // Arrows, function keys, Alt with a key: extended, as the BIOS gives them.
        word = (uint16_t)(key.wVirtualScanCode << 8);
    }
    for (WORD k = 0; k < (key.wRepeatCount ? key.wRepeatCount : 1); k++) Overflow.push_back(word);
}

// Waits up to timeout for console input or a break and takes what came.
void WaitForInput(int64_t timeout) {
    DWORD ms = (DWORD)((timeout + MILLISECOND - 1) / MILLISECOND);
    if (Input == INVALID_HANDLE_VALUE) {
        Sleep(ms);
        return;
    }
    if (BreakTaken && Pc.BreakFlag) return;
    if (WaitForSingleObject(Input, ms) != WAIT_OBJECT_0) return;
    INPUT_RECORD records[64];
    DWORD count = 0;
    if (!ReadConsoleInputW(Input, records, 64, &count)) return;
    for (DWORD k = 0; k < count; k++)
        if (records[k].EventType == KEY_EVENT) TakeKeyEvent(records[k].Event.KeyEvent);
    TakeKeys();
}

[[noreturn]] void AbandonStart(const char* message) {
    fprintf(stderr, "relinst: %s\n", message);
    exit(1);
}

void StartMachine() {
    PcReset();
    HostFilesReset("");
    wchar_t self[MAX_PATH + 1];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    std::string dos = n && n <= MAX_PATH ? DosOfWide(std::wstring(self, n)) : std::string();
    if (dos.empty() || dos.size() > 255) {
        AbandonStart("its own path has no DOS path of 255 characters or fewer");
    }
    char dir[256];
    if (DosCurrentDirOf(0, dir) != 0) AbandonStart("cannot tell the current directory");
    SetConsoleCtrlHandler(OnControl, TRUE);
}

}  // namespace

void StartTerminal() {
    Input = CreateFileW(L"CONIN$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                        nullptr, OPEN_EXISTING, 0, nullptr);
    Output = CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                         nullptr, OPEN_EXISTING, 0, nullptr);
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (Input == INVALID_HANDLE_VALUE || Output == INVALID_HANDLE_VALUE ||
        !GetConsoleScreenBufferInfo(Output, &info)) {
        Output = INVALID_HANDLE_VALUE;
        AbandonStart("needs a console of at least 80x25 and has none; "
                     "--to DIR installs without one");
    }
    int columns = info.srWindow.Right - info.srWindow.Left + 1;
    int rows = info.srWindow.Bottom - info.srWindow.Top + 1;
    if (columns < SCREEN_COLUMNS || rows < SCREEN_ROWS) {
        Output = INVALID_HANDLE_VALUE;
        char message[160];
        snprintf(message, sizeof message,
                 "needs a console of at least 80x25; this one is %dx%d; "
                 "--to DIR installs without one", columns, rows);
        AbandonStart(message);
    }
    DWORD mode = 0;
    StdoutIsScreen = GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode);
    Origin = {info.srWindow.Left, info.srWindow.Top};

    StartMachine();
    if (GetConsoleMode(Input, &SavedInputMode) && GetConsoleMode(Output, &SavedOutputMode)) {
        ModesSaved = true;
        // Keys one at a time, unechoed, Ctrl-C as a key.
        SetConsoleMode(Input, ENABLE_WINDOW_INPUT | ENABLE_EXTENDED_FLAGS);
    }

    Render(true);
}

void QuietStandardOutput() { StdoutQuiet = true; }

void StartWithoutTerminal() {
    StartMachine();
    for (int k = 0; k < KEY_BUFFER_SIZE; k++) PcPushKey(PcKeyForChar('\r'));
}


// --- Hooks of the shared host code ---------------------------------------------------

uint8_t FrontRetraceStatus() {
    return PacedRetraceStatus();
}

uint16_t FrontFault(HostCall call) {
    LastCall = call;
    return 0;
}

// --- Machine services that the front end owns ----------------------------------------

// The pacing's hooks (frame_pacing.h), which brings MachineKeyReady, MachineReadKey and
// FrontScreenChanged.
int64_t PaceNow() { return Now(); }
void PaceWait(int64_t ns) { WaitForInput(ns); }
void PaceRender() { Render(false); }
void PaceRenderIfDue(int64_t interval) { RenderIfDue(interval); }
void PaceTakeKeys() { TakeKeys(); }

void MachineBell() {
    Pc.Bells++;
    WriteAll("\a", 1);
}

void DosProgramPath(char* buffer) {
    wchar_t self[MAX_PATH + 1];
    DWORD n = GetModuleFileNameW(nullptr, self, MAX_PATH + 1);
    std::string dos = n && n <= MAX_PATH ? DosOfWide(std::wstring(self, n)) : std::string();
    size_t length = dos.size() < 255 ? dos.size() : 255;
    memcpy(buffer, dos.data(), length);
    buffer[length] = 0;
}

void DosWriteStdout(const void* buffer, uint16_t count) {
    if (StdoutIsScreen && Output != INVALID_HANDLE_VALUE) {
        PcConsoleWrite((const uint8_t*)buffer, count);
    } else if (!StdoutIsScreen && !StdoutQuiet) {
        DWORD put;
        WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), buffer, count, &put, nullptr);
    }
    Report.append((const char*)buffer, count);
    ReportCall = LastCall;
    ReportName = HostLastName();
}

void DosExit(uint8_t code) {
    Render(true);
    Restore();
    if (code == 255 && BreakTaken) Report += "^C\r\n";
    if (Output != INVALID_HANDLE_VALUE && code != 0) {
        // Below the picture, on a line of its own, where the shell goes on.
        COORD below = {Origin.X, (SHORT)(Origin.Y + SCREEN_ROWS - 1)};
        SetConsoleCursorPosition(Output, below);
        const char* line = code == 255 && BreakTaken ? "\r\n^C\r\n" : "\r\n";
        WriteAll(line, strlen(line));
    }
    PrintClosingLine(code, ReportCall, ReportName, Report);
    fflush(stdout);
    fflush(stderr);
    ExitProcess(code);
}
