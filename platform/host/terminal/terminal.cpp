// Contract (platform/machine.h): [x] 1 the key input and the bell, [x] 3 DosProgramPath, DosWriteStdout, DosExit, [x] 11 start (the terminal front end).
// The terminal front end, the host stub as a person uses it: the virtual screen drawn on
// the controlling terminal, keys read raw from it, Ctrl-Break from Ctrl-C, SIGINT, SIGTERM
// and SIGHUP, the retrace paced at 70 Hz, drive C: the host root with new names in lower
// case, and the terminal handed back usable however the program ends: rows left blank in
// the terminal's own colours, the last frame of a failure kept, and below it the "^C" or
// the closing line in words. Without a terminal (an unattended run) the same machine runs
// with nothing drawn and every key read answered. The command line and the closing line
// are main.cpp's.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/auxv.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "front_end.h"
#include "host.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/host/frame_pacing.h"
#include "terminal_io.h"

namespace {

const int64_t MILLISECOND = PACE_MILLISECOND;
const int64_t BLINK = PACE_BLINK;
const int64_t POLL_RENDER = PACE_POLL_RENDER;
const int ESCAPE_WAIT_MS = 40;                 // a lone Escape is told by this silence

int Tty = -1;  // none in an unattended run
TerminalColours Colours = COLOURS_24BIT;  // the terminal's means of colour
int Rows = SCREEN_ROWS;  // rows shown: 24 on a terminal of 24, else all 25
struct termios SavedMode;
bool ModeSaved;
bool StdoutIsScreen;
bool StdoutQuiet;
std::string Report;  // what the program wrote to standard output
HostCall LastCall = CALL_COUNT;  // the DOS call that ran last
HostCall ReportCall = CALL_COUNT;  // the call and name behind the report
std::string ReportName;
volatile sig_atomic_t BreakTaken;  // a Ctrl-C or break signal came in
int WakePipe[2] = {-1, -1};
volatile sig_atomic_t BreakSignals;
volatile sig_atomic_t Resized;

TerminalFrame Shown;  // what the terminal shows now
bool ShownValid;
uint32_t ShownVersion;
bool ShownBlink;
int64_t LastRender;
bool LastRetrace;  // what the last instant retrace answered (a terminal without a palette)
std::string Out;
std::string Typed;              // bytes read but not yet decoded
std::deque<uint16_t> Overflow;  // keys decoded while the BIOS buffer was full

int64_t Now() {
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000000000 + t.tv_nsec;
}

void WriteAll(int fd, const char* data, size_t size) {
    while (size) {
        ssize_t n = write(fd, data, size);
        if (n > 0) {
            data += n;
            size -= (size_t)n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            struct pollfd p = {fd, POLLOUT, 0};
            poll(&p, 1, 100);
        } else {
            return;  // the terminal is gone; nothing more can be shown
        }
    }
}

void Render(bool force) {
    if (Tty < 0) return;
    int64_t now = Now();
    bool blink = (now / BLINK) % 2 == 0;
    bool resized = Resized;
    if (!force && ShownValid && !resized && ShownVersion == Pc.Version && ShownBlink == blink) {
        return;
    }
    static TerminalFrame next;
    BuildTerminalFrame(Pc, blink, next);
    Out.clear();
    if (resized) {
        Resized = 0;
        struct winsize size;
        if (ioctl(Tty, TIOCGWINSZ, &size) == 0 && size.ws_row)
            Rows = size.ws_row < SCREEN_ROWS ? SCREEN_ROWS - 1 : SCREEN_ROWS;
        Out += "\x1b[0m\x1b[2J";
        ShownValid = false;
    }
    RenderTerminalFrame(ShownValid ? &Shown : nullptr, next, Out, Colours, Rows);
    if (!Out.empty()) WriteAll(Tty, Out.data(), Out.size());
    Shown = next;
    ShownValid = true;
    ShownVersion = Pc.Version;
    ShownBlink = blink;
    LastRender = now;
}

void RenderIfDue(int64_t interval) {
    if (Now() - LastRender >= interval) Render(false);
}

// Rows that hold only blanks in DOS's grey on black, the farewell's cleared screen or
// rows the program never wrote, are left in the terminal's own default colours, so that
// a light terminal is not left black; rows with anything drawn stay as they are.
void LeaveClearedRows() {
    if (Tty < 0) return;
    std::string out;
    for (int row = 0; row < Rows; row++) {
        bool cleared = true;
        for (int column = 0; column < SCREEN_COLUMNS && cleared; column++) {
            const uint8_t* cell = Pc.Text + 2 * (row * SCREEN_COLUMNS + column);
            cleared = (cell[0] == ' ' || cell[0] == 0) && cell[1] == 0x07;
        }
        if (!cleared) continue;
        out += "\x1b[" + std::to_string(row + 1) + ";1H\x1b[0m\x1b[2K";
    }
    if (!out.empty()) WriteAll(Tty, out.data(), out.size());
    ShownValid = false;
}

// Puts the terminal back as the shell expects it, the last frame left on it. Only
// async-signal-safe calls, so the fatal-signal handler can use it too.
void Restore() {
    if (Tty < 0) return;
    char sequence[64];
    int row = Pc.CursorRow < Rows ? Pc.CursorRow + 1 : Rows, column = Pc.CursorColumn + 1;
    char* p = sequence;
    auto put = [&p](const char* s) {
        while (*s) *p++ = *s++;
    };
    auto number = [&p](int v) {
        if (v >= 10) *p++ = (char)('0' + v / 10);
        *p++ = (char)('0' + v % 10);
    };
    put("\x1b[0m\x1b[");
    number(row);
    *p++ = ';';
    number(column);
    // The terminal's own cursor shape back too (DECSCUSR 0), visible.
    put("H\x1b[0 q\x1b[?25h");
    ssize_t ignored = write(Tty, sequence, (size_t)(p - sequence));
    (void)ignored;
    if (ModeSaved) tcsetattr(Tty, TCSADRAIN, &SavedMode);
}

void OnBreakSignal(int) {
    int saved = errno;
    Pc.BreakFlag = 1;
    BreakTaken = 1;
    BreakSignals = BreakSignals + 1;
    char byte = 'b';
    ssize_t ignored = write(WakePipe[1], &byte, 1);
    (void)ignored;
    // A program that does not come to a key read, a screen write or a copy's next chunk
    // in time is ended, its temporary files erased all the same.
    if (BreakSignals >= 3) {
        HostEraseTempsNow();
        Restore();
        _exit(255);
    }
    errno = saved;
}

void OnResize(int) { Resized = 1; }

void OnFatalSignal(int number) {
    HostEraseTempsNow();
    Restore();
    signal(number, SIG_DFL);
    raise(number);
}

void TakeKeys() {
    while (!Overflow.empty() && PcPushKey(Overflow.front())) Overflow.pop_front();
}

void Decode(bool timedOut) {
    std::vector<uint16_t> keys;
    DecodeTerminalKeys(Typed, timedOut, keys);
    for (uint16_t key : keys) {
        // A Linux keyboard has no Break key; Ctrl-C is what its user presses instead.
        if (key == TERMINAL_BREAK) {
            Pc.BreakFlag = 1;
            BreakTaken = 1;
            continue;
        }
        Overflow.push_back(key);
    }
    TakeKeys();
}

bool ReadTty() {
    char buffer[256];
    ssize_t n = read(Tty, buffer, sizeof buffer);
    if (n <= 0) return false;
    Typed.append(buffer, (size_t)n);
    return true;
}

// Waits up to timeout for typed bytes or a break signal and decodes what came.
void WaitForInput(int64_t timeout) {
    struct pollfd fds[2] = {{Tty, POLLIN, 0}, {WakePipe[0], POLLIN, 0}};
    int ms = (int)((timeout + MILLISECOND - 1) / MILLISECOND);
    if (poll(fds, 2, ms) <= 0) return;
    if (fds[1].revents & POLLIN) {
        char drain[64];
        ssize_t ignored = read(WakePipe[0], drain, sizeof drain);
        (void)ignored;
    }
    if (!(fds[0].revents & POLLIN) || !ReadTty()) return;
    Decode(false);
    // Part of an escape sequence or character: the rest follows at once, or it was a
    // lone Escape.
    while (!Typed.empty()) {
        struct pollfd more = {Tty, POLLIN, 0};
        if (poll(&more, 1, ESCAPE_WAIT_MS) > 0 && ReadTty()) {
            Decode(false);
        } else {
            Decode(true);
        }
    }
}

// The program's own file: as the kernel names it in /proc, else (no /proc, as in an
// empty root) by the name it was started with, made absolute from the start-up
// directory. Taken once at start-up, so a later change of directory does not move it.
std::string OwnPath;

void FindOwnPath(const char* cwd) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) {
        OwnPath.assign(path, (size_t)n);
        return;
    }
    const char* started = (const char*)getauxval(AT_EXECFN);
    if (!started || !*started) return;
    OwnPath = started[0] == '/' ? std::string() : std::string(cwd) + "/";
    OwnPath += started;
}

// Ends the program before the installer has begun: the message on standard error and
// exit code 1, the terminal untouched.
[[noreturn]] void AbandonStart(const char* message) {
    fprintf(stderr, "relinst: %s\n", message);
    exit(1);
}

// What every run needs: the virtual PC, drive C: the host root with new names in lower
// case and the current directory, Ctrl-Break from the break signals.
void StartMachine() {
    PcReset();
    HostFilesReset("/");
    HostFilesLowerCaseNames(true);
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) AbandonStart("cannot tell the current directory");
    std::string dos = "C:";
    for (const char* c = cwd; *c; c++) dos += *c == '/' ? '\\' : *c;
    if (dos.size() > 200 || DosChangeDir(dos.c_str()) != 0) {
        AbandonStart("the current directory has no DOS path of 200 characters or fewer");
    }

    // The program's own path is read whole or not at all.
    FindOwnPath(cwd);
    if (OwnPath.empty() || OwnPath.size() + 2 > 255) {
        AbandonStart("its own path has no DOS path of 255 characters or fewer");
    }

    if (pipe(WakePipe) != 0) AbandonStart("cannot set up its signal handling");
    fcntl(WakePipe[0], F_SETFL, O_NONBLOCK);
    fcntl(WakePipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action = {};
    action.sa_handler = OnBreakSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    action.sa_handler = OnFatalSignal;
    action.sa_flags = SA_RESETHAND;
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
}

}  // namespace

void StartTerminal() {
    // 80x24 will do: the picture's row 25 is one the installer never writes.
    Tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Tty < 0) {
        AbandonStart("needs a terminal of at least 80x24 and has none; "
                     "--to DIR installs without a terminal");
    }
    struct winsize size = {};
    if (ioctl(Tty, TIOCGWINSZ, &size) != 0 || size.ws_col < SCREEN_COLUMNS ||
        size.ws_row < SCREEN_ROWS - 1) {
        char message[160];
        snprintf(message, sizeof message,
                 "needs a terminal of at least 80x24; this one is %ux%u; "
                 "--to DIR installs without a terminal",
                 (unsigned)size.ws_col, (unsigned)size.ws_row);
        AbandonStart(message);
    }
    Rows = size.ws_row < SCREEN_ROWS ? SCREEN_ROWS - 1 : SCREEN_ROWS;
    Colours = TerminalColoursFrom(getenv("COLORTERM"), getenv("TERM"), getenv("NO_COLOR"));
    // Standard output is the screen when it is the controlling terminal, the one that
    // /dev/tty stands for (whose own device number is that of /dev/tty, not the pty's).
    StdoutIsScreen = isatty(1) && tcgetsid(1) == getsid(0);

    StartMachine();
    struct sigaction action = {};
    sigemptyset(&action.sa_mask);
    action.sa_handler = OnResize;
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
    signal(SIGTTOU, SIG_IGN);

    if (tcgetattr(Tty, &SavedMode) == 0) {
        ModeSaved = true;
        struct termios raw = SavedMode;
        cfmakeraw(&raw);
        raw.c_cc[VMIN] = 1;
        raw.c_cc[VTIME] = 0;
        tcsetattr(Tty, TCSANOW, &raw);
    }
    const char clear[] = "\x1b[0m\x1b[2J\x1b[H";
    WriteAll(Tty, clear, sizeof clear - 1);
    Render(true);
}

void QuietStandardOutput() { StdoutQuiet = true; }

void StartWithoutTerminal() {
    StartMachine();
    // Every wait for a key ends at once: the keys of the run are there before it starts.
    for (int k = 0; k < KEY_BUFFER_SIZE; k++) PcPushKey(PcKeyForChar('\r'));
}


// --- Hooks of the shared host code ---------------------------------------------------

// The retrace as frame_pacing.h paces it. Typed keys and a break signal wake its sleep
// (the keys go to the buffer, as the BIOS takes them during a fade on DOS) and it goes on
// to the same edge.
uint8_t FrontRetraceStatus() {
    // A terminal that cannot show the palette would show a fade as a second of nothing:
    // the retrace comes at once, so the fades pass in no time.
    if (Tty >= 0 && !TerminalShowsPalette(Colours)) {
        LastRetrace = !LastRetrace;
        if (LastRetrace) RenderIfDue(POLL_RENDER);
        return LastRetrace ? RETRACE_BIT : 0;
    }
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
    WriteAll(Tty, "\a", 1);
}

void DosProgramPath(char* buffer) {
    std::string dos = "C:";
    for (char c : OwnPath) dos += c == '/' ? '\\' : c;
    size_t length = dos.size() < 255 ? dos.size() : 255;
    memcpy(buffer, dos.data(), length);
    buffer[length] = 0;
}

void DosWriteStdout(const void* buffer, uint16_t count) {
    if (StdoutIsScreen) {
        PcConsoleWrite((const uint8_t*)buffer, count);
    } else if (!StdoutQuiet) {
        WriteAll(1, (const char*)buffer, count);
    }
    // A failure report is the last thing written, right after the call that failed: the
    // clean-up calls behind it must not take its place.
    Report.append((const char*)buffer, count);
    ReportCall = LastCall;
    ReportName = HostLastName();
}

void DosExit(uint8_t code) {
    Render(true);
    LeaveClearedRows();
    Restore();
    if (code == 255 && BreakTaken) Report += "^C\r\n";
    if (StdoutIsScreen && Tty >= 0 && code == 255 && BreakTaken) {
        // The picture may have hidden the break, written into it in whatever colour was
        // set: below it, on a line of its own, it is readable.
        std::string below = "\x1b[" + std::to_string(Rows) + ";1H\r\n^C\r\n";
        WriteAll(Tty, below.data(), below.size());
    } else if (Tty >= 0 && code != 0) {
        std::string below = "\x1b[" + std::to_string(Rows) + ";1H\r\n";
        WriteAll(Tty, below.data(), below.size());
    }
    // A full disk is told for the files that did not fit: the temporary payload in every
    // directory tried when none had room, not the package it was copied from.
    const std::vector<std::string>& full = HostShortWrites();
    if (code == ERR_SHORT_WRITE && !full.empty()) {
        ReportCall = CALL_WRITE;
        ReportName.clear();
        for (size_t k = 0; k < full.size(); k++) {
            if (k) ReportName += k + 1 == full.size() ? " or " : ", ";
            ReportName += full[k];
        }
    }
    PrintClosingLine(code, ReportCall, ReportName, Report);
    exit(code);
}
