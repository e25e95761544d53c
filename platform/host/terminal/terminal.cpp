// The terminal front end, the host stub as a person uses it: the virtual screen drawn on
// the controlling terminal, keys read raw from it, Ctrl-Break from Ctrl-C, SIGINT, SIGTERM
// and SIGHUP, the retrace paced at 70 Hz, drive C: the host root with new names in lower
// case, and the terminal handed back usable however the program ends, with the failure
// report or the "^C" shown once more below the picture.
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <string>
#include <vector>

#include "host.h"
#include "installer/sequence.h"
#include "package/package_data.h"
#include "package/package_rules.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "terminal_io.h"

namespace {

const int64_t MILLISECOND = 1000000;
const int64_t FRAME = 1000000000 / 70;        // one VGA frame in mode 3
const int64_t RETRACE = FRAME / 12;           // the part of it the retrace bit is set
const int64_t BLINK = 16 * FRAME;             // VGA blink: 16 frames on, 16 off
const int64_t POLL_RENDER = 14 * MILLISECOND;  // at key polls and retraces
const int64_t WRITE_RENDER = 40 * MILLISECOND; // while the program only writes
const int64_t IDLE_POLL = 14 * MILLISECOND;    // the most a key poll sleeps
const int ESCAPE_WAIT_MS = 40;                 // a lone Escape is told by this silence

int Tty = -1;
struct termios SavedMode;
bool ModeSaved;
bool StdoutIsScreen;
std::string Report;  // what the program wrote to standard output on the screen
volatile sig_atomic_t BreakTaken;  // a Ctrl-C or break signal came in
int WakePipe[2] = {-1, -1};
volatile sig_atomic_t BreakSignals;
volatile sig_atomic_t Resized;

TerminalFrame Shown;  // what the terminal shows now
bool ShownValid;
uint32_t ShownVersion;
bool ShownBlink;
int64_t LastRender;
int64_t LastRetraceFrame = -1;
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
        Out += "\x1b[0m\x1b[2J";
        ShownValid = false;
    }
    RenderTerminalFrame(ShownValid ? &Shown : nullptr, next, Out);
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

// Puts the terminal back as the shell expects it, the last frame left on it. Only
// async-signal-safe calls, so the fatal-signal handler can use it too.
void Restore() {
    if (Tty < 0) return;
    char sequence[64];
    int row = Pc.CursorRow + 1, column = Pc.CursorColumn + 1;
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
    put("H\x1b[?25h");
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

// Ends the program before the installer has begun: the message on standard error and
// exit code 1, the terminal untouched.
[[noreturn]] void AbandonStart(const char* message) {
    fprintf(stderr, "relinst: %s\n", message);
    exit(1);
}

void Start() {
    Tty = open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (Tty < 0) AbandonStart("needs a terminal of at least 80x25 and has none");
    struct winsize size;
    if (ioctl(Tty, TIOCGWINSZ, &size) != 0 || size.ws_col < SCREEN_COLUMNS ||
        size.ws_row < SCREEN_ROWS) {
        char message[128];
        snprintf(message, sizeof message,
                 "needs a terminal of at least 80x25; this one is %ux%u",
                 (unsigned)size.ws_col, (unsigned)size.ws_row);
        AbandonStart(message);
    }
    // Standard output is the screen when it is the controlling terminal, the one that
    // /dev/tty stands for (whose own device number is that of /dev/tty, not the pty's).
    StdoutIsScreen = isatty(1) && tcgetsid(1) == getsid(0);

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
    char self[4096];
    ssize_t selfLength = readlink("/proc/self/exe", self, sizeof self - 1);
    if (selfLength < 0 || selfLength + 2 > 255) {
        AbandonStart("its own path has no DOS path of 255 characters or fewer");
    }

    if (pipe(WakePipe) != 0) AbandonStart("cannot set up its signal handling");
    fcntl(WakePipe[0], F_SETFL, O_NONBLOCK);
    fcntl(WakePipe[1], F_SETFL, O_NONBLOCK);
    struct sigaction action = {};
    action.sa_handler = OnBreakSignal;
    sigemptyset(&action.sa_mask);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaction(s, &action, nullptr);
    action.sa_handler = OnResize;
    action.sa_flags = SA_RESTART;
    sigaction(SIGWINCH, &action, nullptr);
    action.sa_handler = OnFatalSignal;
    action.sa_flags = SA_RESETHAND;
    for (int s : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(s, &action, nullptr);
    signal(SIGPIPE, SIG_IGN);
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

// DOS's console device: each byte at the cursor, the cell keeping its attribute; the
// control codes move the cursor and the bottom line scrolls.
void WriteToScreen(const uint8_t* bytes, uint16_t count) {
    for (uint16_t k = 0; k < count; k++) {
        uint8_t c = bytes[k];
        int column = Pc.CursorColumn, row = Pc.CursorRow;
        if (c == 7) {
            MachineBell();
            continue;
        }
        if (c == 8) {
            if (column) column--;
        } else if (c == 13) {
            column = 0;
        } else if (c == 10) {
            row++;
        } else {
            uint16_t index = (uint16_t)(row * SCREEN_COLUMNS + column);
            MachineWriteCell(index, (uint16_t)((MachineReadCell(index) & 0xFF00) | c));
            if (++column == SCREEN_COLUMNS) {
                column = 0;
                row++;
            }
        }
        if (row == SCREEN_ROWS) {
            uint8_t attr = (uint8_t)(MachineReadCell((uint16_t)((SCREEN_ROWS - 1) *
                                                                SCREEN_COLUMNS + column)) >> 8);
            MachineScrollUp(attr);
            row = SCREEN_ROWS - 1;
        }
        MachineSetCursorPos((uint8_t)column, (uint8_t)row);
    }
}

}  // namespace

// --- Hooks of the shared host code ---------------------------------------------------

uint8_t FrontRetraceStatus() {
    int64_t now = Now();
    bool inRetrace = now % FRAME < RETRACE;
    // Draw once a frame, as the retrace begins, so that each fade step is seen.
    if (inRetrace && now / FRAME != LastRetraceFrame) {
        LastRetraceFrame = now / FRAME;
        RenderIfDue(POLL_RENDER - 2 * MILLISECOND);
    }
    return inRetrace ? RETRACE_BIT : 0;
}

void FrontScreenChanged() { RenderIfDue(WRITE_RENDER); }

uint16_t FrontFault(HostCall) { return 0; }

// --- Machine services that the front end owns ----------------------------------------

bool MachineKeyReady() {
    TakeKeys();
    if (Pc.KeyCount) return true;
    RenderIfDue(POLL_RENDER);
    WaitForInput(IDLE_POLL);
    return Pc.KeyCount > 0;
}

uint16_t MachineReadKey() {
    for (;;) {
        TakeKeys();
        uint16_t key;
        if (PcPopKey(&key)) return key;
        if (Pc.BreakFlag) return 0;
        Render(false);
        // Wake for the next blink phase so blinking cells keep blinking.
        int64_t now = Now();
        WaitForInput(BLINK - now % BLINK);
    }
}

void MachineBell() {
    Pc.Bells++;
    WriteAll(Tty, "\a", 1);
}

void DosProgramPath(char* buffer) {
    char path[4096];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n < 0) n = 0;
    path[n] = 0;
    std::string dos = "C:";
    for (const char* c = path; *c; c++) dos += *c == '/' ? '\\' : *c;
    size_t length = dos.size() < 255 ? dos.size() : 255;
    memcpy(buffer, dos.data(), length);
    buffer[length] = 0;
}

void DosWriteStdout(const void* buffer, uint16_t count) {
    if (StdoutIsScreen) {
        WriteToScreen((const uint8_t*)buffer, count);
        Report.append((const char*)buffer, count);
    } else {
        WriteAll(1, (const char*)buffer, count);
    }
}

void DosExit(uint8_t code) {
    Render(true);
    Restore();
    // The picture may have hidden what was written into it, in whatever colour was set:
    // below it, on a line of its own, the report or the break is readable.
    if (code == 255 && BreakTaken) Report += "^C\r\n";
    if (!Report.empty()) {
        std::string below = "\x1b[25;1H\r\n" + Report;
        WriteAll(Tty, below.data(), below.size());
    }
    exit(code);
}

namespace {

// What the package is, for a Linux user who asks before running it.
void DescribePackage(const char* program) {
    const PackageData& package = PackageBlock();
    uint8_t name[10];
    std::string releaser((const char*)name, ReleaserName(package, name));
    auto text = [](const uint8_t* stored, uint8_t capacity) {
        return std::string((const char*)stored + 1, StoredTextLength(stored, capacity));
    };
    printf("%s: a self-extracting release package for MS-DOS, here run on Linux.\n"
           "Released by %s on %s at %s; %u entries.\n"
           "Run it without arguments in a terminal of at least 80x25 to install it.\n"
           "relpack list %s         shows what it holds\n"
           "relpack extract %s DIR  writes its files below DIR without installing\n",
           program, releaser.c_str(),
           text(package.ReleaseDate, 8).c_str(), text(package.ReleaseTime, 5).c_str(),
           (unsigned)package.EntryCount, program, program);
}

}  // namespace

int main(int argc, char** argv) {
    // Only these options are answered, without touching anything; every other argument
    // is ignored, as on DOS.
    if (argc > 1 && (!strcmp(argv[1], "--help") || !strcmp(argv[1], "-h") ||
                     !strcmp(argv[1], "--version"))) {
        DescribePackage(argv[0]);
        return 0;
    }
    Start();
    InstallerSequence();
}
