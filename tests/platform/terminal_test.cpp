// The terminal front end: its key decoding and frame rendering directly, and the real
// host stub in a pseudo-terminal (start-up, refusal of small or missing terminals, the
// terminal handed back, Ctrl-Break by signal, the failure report on stdout).
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>

#include "script_fixture.h"
#include "terminal_io.h"

// --- Keys ----------------------------------------------------------------------------------

struct DecodeCase {
    const char* Name;
    std::string Bytes;
    bool TimedOut;
    std::vector<uint16_t> Keys;
    size_t Left;  // bytes kept for later
};

class DecodeKeysTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeKeysTest, Keys) {
    std::string input = GetParam().Bytes;
    std::vector<uint16_t> keys;
    DecodeTerminalKeys(input, GetParam().TimedOut, keys);
    EXPECT_EQ(keys, GetParam().Keys);
    EXPECT_EQ(input.size(), GetParam().Left);
}

INSTANTIATE_TEST_SUITE_P(Sequences, DecodeKeysTest, ::testing::Values(
    DecodeCase{"Letters", "aZ1", false, {0x1E61, 0x2C5A, 0x0231}, 0},
    DecodeCase{"Enter", "\r", false, {0x1C0D}, 0},
    DecodeCase{"Backspace127", "\x7f", false, {0x0E08}, 0},
    DecodeCase{"CtrlC", "\x03", false, {0x2E03}, 0},
    DecodeCase{"Arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", false, {0x4800, 0x5000, 0x4D00, 0x4B00}, 0},
    DecodeCase{"ApplicationArrows", "\x1bOA\x1bOD", false, {0x4800, 0x4B00}, 0},
    DecodeCase{"ModifiedArrow", "\x1b[1;5C", false, {0x4D00}, 0},
    DecodeCase{"HomeEnd", "\x1b[H\x1b[F\x1b[1~\x1b[4~", false, {0x4700, 0x4F00, 0x4700, 0x4F00}, 0},
    DecodeCase{"InsDelPages", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", false,
               {0x5200, 0x5300, 0x4900, 0x5100}, 0},
    DecodeCase{"F1F4", "\x1bOP\x1bOS", false, {0x3B00, 0x3E00}, 0},
    DecodeCase{"F5F10F12", "\x1b[15~\x1b[21~\x1b[24~", false, {0x3F00, 0x4400, 0x8600}, 0},
    DecodeCase{"LinuxConsoleF1", "\x1b[[A", false, {0x3B00}, 0},
    DecodeCase{"LoneEscapeWaits", "\x1b", false, {}, 1},
    DecodeCase{"LoneEscapeAfterTimeout", "\x1b", true, {0x011B}, 0},
    DecodeCase{"EscapeThenKey", "\x1bx", false, {0x011B, 0x2D78}, 0},
    DecodeCase{"CutSequenceWaits", "a\x1b[1", false, {0x1E61}, 3},
    DecodeCase{"CutSequenceDropped", "\x1b[1", true, {}, 0},
    DecodeCase{"UnknownSequenceIgnored", "\x1b[99~q", false, {0x1071}, 0},
    DecodeCase{"Utf8ToCp437", "\xc3\xa9\xe2\x96\x91", false, {0x0082, 0x00B0}, 0},
    DecodeCase{"Utf8WithoutCp437Ignored", "\xe2\x82\xac" "a", false, {0x1E61}, 0},
    DecodeCase{"Utf8CutWaits", "\xe2\x96", false, {}, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Frames --------------------------------------------------------------------------------

class FrameTest : public ScriptTest {};

TEST_F(FrameTest, CellsTakeGlyphAndDacColours) {
    MachineWriteCell(0, 0x01 | 0x1E << 8);   // smiley, yellow on blue
    MachineWriteCell(1, 0xB0 | 0x8C << 8);   // light shade, blinking light red
    MachineWriteCell(2, 0x00 | 0x06 << 8);   // character 0, brown
    TerminalFrame on, off;
    BuildTerminalFrame(Pc, true, on);
    BuildTerminalFrame(Pc, false, off);
    EXPECT_EQ(on.Cells[0].Glyph, 0x263Au);
    EXPECT_EQ(on.Cells[0].Foreground, 0xFFFF55u);
    EXPECT_EQ(on.Cells[0].Background, 0x0000AAu);
    EXPECT_EQ(on.Cells[1].Glyph, 0x2591u);
    EXPECT_EQ(on.Cells[1].Foreground, 0xFF5555u);
    EXPECT_EQ(off.Cells[1].Glyph, 0x2591u) << "blink never replaces the glyph";
    EXPECT_EQ(off.Cells[1].Foreground, 0x000000u) << "drawn in its background colour";
    EXPECT_EQ(off.Cells[0].Foreground, 0xFFFF55u);
    EXPECT_EQ(on.Cells[2].Glyph, (uint32_t)' ');
    EXPECT_EQ(on.Cells[2].Foreground, 0xAA5500u) << "colour 6 through DAC entry 20";
    // A fade step shows: the colour follows the DAC.
    Pc.Dac[20 * 3] = 0;
    BuildTerminalFrame(Pc, true, on);
    EXPECT_EQ(on.Cells[2].Foreground, 0x005500u);
}

TEST_F(FrameTest, CursorShapeFromScanLines) {
    struct {
        uint8_t Start, End;
        bool Visible, Block;
    } cases[] = {{6, 7, true, false}, {0, 7, true, true}, {4, 7, true, true},
                 {0x20, 0, false, false}, {0x26, 7, false, false}};
    for (const auto& c : cases) {
        MachineSetCursorLines(c.Start, c.End);
        TerminalFrame frame;
        BuildTerminalFrame(Pc, true, frame);
        EXPECT_EQ(frame.CursorVisible, c.Visible) << (int)c.Start;
        if (c.Visible) {
            EXPECT_EQ(frame.CursorBlock, c.Block) << (int)c.Start;
        }
    }
}

TEST_F(FrameTest, OnlyChangedCellsAreSent) {
    TerminalFrame first, second;
    BuildTerminalFrame(Pc, true, first);
    std::string full;
    RenderTerminalFrame(nullptr, first, full);
    EXPECT_NE(full.find("\x1b[1;1H\x1b[38;2;170;170;170;48;2;0;0;0m "), std::string::npos);

    std::string nothing;
    RenderTerminalFrame(&first, first, nothing);
    EXPECT_EQ(nothing, "");

    MachineWriteCell(2 * 80 + 9, 'X' | 0x4F << 8);  // column 10, row 3
    MachineSetCursorPos(10, 2);
    BuildTerminalFrame(Pc, true, second);
    std::string diff;
    RenderTerminalFrame(&first, second, diff);
    EXPECT_EQ(diff, "\x1b[?25l\x1b[3;10H\x1b[38;2;255;255;255;48;2;170;0;0mX\x1b[3;11H\x1b[?25h");
}

TEST_F(FrameTest, CursorHiddenAndShownAroundChanges) {
    TerminalFrame first, second;
    BuildTerminalFrame(Pc, true, first);
    MachineWriteCell(0, 'A' | 0x07 << 8);
    BuildTerminalFrame(Pc, true, second);
    std::string diff;
    RenderTerminalFrame(&first, second, diff);
    EXPECT_EQ(diff.rfind("\x1b[?25l", 0), 0u);
    EXPECT_NE(diff.find("A\x1b[1;1H\x1b[?25h"), std::string::npos);
    MachineSetCursorLines(0x20, 0);
    BuildTerminalFrame(Pc, true, first);
    diff.clear();
    RenderTerminalFrame(&second, first, diff);
    EXPECT_EQ(diff, "\x1b[?25l");
}

// --- The real stub in a pseudo-terminal -------------------------------------------------------

namespace {

struct PtyRun {
    int Master = -1;
    pid_t Child = -1;
    std::string Output;
    int Status = -1;
};

// A built program: below RELINST_BUILD, else below the folder above this test binary.
std::string Stub(const char* relative) {
    std::string build;
    if (const char* set = getenv("RELINST_BUILD")) {
        build = set;
    } else {
        char self[4096];
        ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n <= 0) return std::string();
        build.assign(self, (size_t)n);
        for (int up = 0; up < 2 && build.rfind('/') != std::string::npos; up++) {
            build.erase(build.rfind('/'));
        }
    }
    std::string path = build + "/" + relative;
    return access(path.c_str(), X_OK) == 0 ? path : std::string();
}

// Starts program in a new pseudo-terminal of the given size, in folder; stdout is the
// terminal unless stdoutFile is given.
PtyRun StartInPty(const std::string& program, const std::string& folder, int columns, int rows,
                  const std::string& stdoutFile = "") {
    PtyRun run;
    struct winsize size = {};
    size.ws_col = (unsigned short)columns;
    size.ws_row = (unsigned short)rows;
    run.Child = forkpty(&run.Master, nullptr, nullptr, &size);
    if (run.Child == 0) {
        if (chdir(folder.c_str()) != 0) _exit(120);
        if (!stdoutFile.empty()) {
            int fd = open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(fd, 1);
        }
        execl(program.c_str(), program.c_str(), "ignored-argument", (char*)nullptr);
        _exit(121);
    }
    return run;
}

// Reads what the terminal got until text appears or the time runs out.
bool ReadUntil(PtyRun& run, const std::string& text, int timeoutMs = 10000) {
    for (int waited = 0; waited < timeoutMs;) {
        if (run.Output.find(text) != std::string::npos) return true;
        struct pollfd p = {run.Master, POLLIN, 0};
        if (poll(&p, 1, 50) <= 0) {
            waited += 50;
            continue;
        }
        char buffer[4096];
        ssize_t n = read(run.Master, buffer, sizeof buffer);
        if (n <= 0) return run.Output.find(text) != std::string::npos;
        run.Output.append(buffer, (size_t)n);
    }
    return false;
}

// Reads to the end and returns the exit code (-1 if killed or timed out).
int Finish(PtyRun& run) {
    ReadUntil(run, std::string("\0never\0", 7), 15000);
    int status = 0;
    for (int k = 0; k < 100 && waitpid(run.Child, &status, WNOHANG) == 0; k++) usleep(50000);
    if (waitpid(run.Child, &status, WNOHANG) == 0) {
        kill(run.Child, SIGKILL);
        waitpid(run.Child, &status, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void Type(PtyRun& run, const std::string& keys) {
    ssize_t n = write(run.Master, keys.data(), keys.size());
    (void)n;
}

}  // namespace

class PtyTest : public ScriptTest {};

TEST_F(PtyTest, BareStubDrawsItsScreenAndHandsTheTerminalBack) {
    std::string stub = Stub("relinst");
    if (stub.empty()) GTEST_SKIP() << "build/relinst not built";
    PtyRun run = StartInPty(stub, Root, 100, 30);
    struct termios before;
    usleep(100000);
    EXPECT_EQ(Finish(run), 0) << run.Output;
    // Cleared, drawn from the top left; the first start-up message; the cursor put back
    // visible where the virtual cursor stands and the colours reset.
    EXPECT_EQ(run.Output.rfind("\x1b[0m\x1b[2J\x1b[H", 0), 0u) << run.Output;
    EXPECT_NE(run.Output.find("eparated "), std::string::npos);
    EXPECT_NE(run.Output.find("\x1b[38;2;"), std::string::npos) << "24-bit colour";
    size_t restore = run.Output.rfind("\x1b[0m\x1b[");
    ASSERT_NE(restore, std::string::npos);
    EXPECT_EQ(run.Output.substr(restore), "\x1b[0m\x1b[3;1H\x1b[?25h");
    ASSERT_EQ(tcgetattr(run.Master, &before), 0);
    EXPECT_TRUE(before.c_lflag & ICANON) << "cooked mode restored";
    EXPECT_TRUE(before.c_lflag & ECHO);
    close(run.Master);
    EXPECT_FALSE(Exists("TEMPINST.ZOV"));  // the empty payload's file goes too
}

TEST_F(PtyTest, RefusesASmallTerminalBeforeCreatingAnything) {
    std::string stub = Stub("relinst");
    if (stub.empty()) GTEST_SKIP() << "build/relinst not built";
    for (auto [columns, rows] : {std::pair{79, 25}, {80, 24}}) {
        PtyRun run = StartInPty(stub, Root, columns, rows);
        EXPECT_EQ(Finish(run), 1);
        EXPECT_NE(run.Output.find("relinst: needs a terminal of at least 80x25"),
                  std::string::npos) << run.Output;
        EXPECT_EQ(run.Output.find("\x1b["), std::string::npos) << "nothing drawn";
        close(run.Master);
    }
    EXPECT_FALSE(Exists("TEMPINST.ZOV"));
}

TEST_F(PtyTest, RefusesToRunWithoutATerminal) {
    std::string stub = Stub("relinst");
    if (stub.empty()) GTEST_SKIP() << "build/relinst not built";
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t child = fork();
    if (child == 0) {
        setsid();  // no controlling terminal
        if (chdir(Root.c_str()) != 0) _exit(120);
        dup2(err[1], 2);
        execl(stub.c_str(), stub.c_str(), (char*)nullptr);
        _exit(121);
    }
    close(err[1]);
    char buffer[256] = {};
    ssize_t n = read(err[0], buffer, sizeof buffer - 1);
    close(err[0]);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    std::string line(buffer, n > 0 ? (size_t)n : 0);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    EXPECT_EQ(line.rfind("relinst: ", 0), 0u) << line;
    EXPECT_FALSE(Exists("TEMPINST.ZOV"));
}

TEST_F(PtyTest, DemoInstallsWithTypedKeysAndAnswersSigterm) {
    std::string demo = Stub("demo/DEMO");
    if (demo.empty()) GTEST_SKIP() << "build/demo/DEMO not built";
    PtyRun run = StartInPty(demo, Root, 80, 25);
    ASSERT_TRUE(ReadUntil(run, "destination")) << run.Output;
    usleep(300000);
    std::string destination = "C:" + Root + "/dest\r";
    std::replace(destination.begin(), destination.end(), '/', '\\');
    Type(run, destination);
    ASSERT_TRUE(ReadUntil(run, "start unpacking"));
    usleep(200000);
    Type(run, "\x1b[A");  // an extended key: its second code ends the final wait too
    EXPECT_EQ(Finish(run), 0);
    close(run.Master);
    EXPECT_TRUE(Exists("DEST/EXTRAS"));
    EXPECT_FALSE(Exists("TEMPINST.ZOV"));

    PtyRun stopped = StartInPty(demo, Root, 80, 25);
    ASSERT_TRUE(ReadUntil(stopped, "destination"));
    usleep(300000);
    kill(stopped.Child, SIGTERM);
    EXPECT_EQ(Finish(stopped), 255);
    EXPECT_NE(stopped.Output.find("^C"), std::string::npos);
    EXPECT_NE(stopped.Output.rfind("\x1b[?25h"), std::string::npos);
    close(stopped.Master);
}

TEST_F(PtyTest, FailureReportGoesToRedirectedStdoutOrOntoTheScreen) {
    std::string built = Stub("demo/DEMO");
    if (built.empty()) GTEST_SKIP() << "build/demo/DEMO not built";
    // A damaged copy of the demo: its last payload byte changed, so it ends with 100.
    std::string demo = Host("DAMAGED");
    {
        std::ifstream in(built, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), {});
        bytes.back() ^= 1;
        Write("DAMAGED", bytes);
        chmod(demo.c_str(), 0755);
    }

    PtyRun redirected = StartInPty(demo, Root, 80, 25, Root + "/report.txt");
    int code = Finish(redirected);
    close(redirected.Master);
    EXPECT_EQ(code, 100);
    std::string report = Read("report.txt");
    EXPECT_EQ(report.rfind("Runtime error 100 at ", 0), 0u) << report;
    EXPECT_EQ(report.size(), 33u);
    EXPECT_EQ(redirected.Output.find("Runtime error"), std::string::npos) << "not on screen";

    PtyRun onScreen = StartInPty(demo, Root, 80, 25);
    EXPECT_EQ(Finish(onScreen), 100);
    close(onScreen.Master);
    EXPECT_NE(onScreen.Output.find("Runtime error 100 at " + report.substr(21, 9)),
              std::string::npos) << onScreen.Output;
}
