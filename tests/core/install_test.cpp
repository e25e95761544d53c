// File installation: the relative directory, the entries written below the destination
// strictly in index order, the log, the marks, and what a failure leaves behind.
#include "installer_fixture.h"
#include "package/inflate_file.h"
#include "package/install.h"
#include "ui/progress_log.h"

#include <zlib.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class InstallTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        fs::create_directories(Host("START"));
        fs::create_directories(Host("DEST"));
        ASSERT_TRUE(ScriptSetCurrentDir("C:\\START"));
        ProgressCursor = {BAR_COLUMN, BAR_ROW};
    }
    // An index and the matching payload in START\TEMPINST.ZOV.
    void Package(const std::vector<std::pair<std::string, std::string>>& entries,
                 const std::string& extra = "") {
        std::vector<std::pair<std::string, int32_t>> index;
        std::string payload;
        for (auto& [name, body] : entries) {
            bool directory = body == "<dir>";
            index.push_back({name, directory ? -1 : (int32_t)body.size()});
            if (!directory) payload += body;
        }
        SetIndex(index);
        WriteTempPayload("START/TEMPINST.ZOV", payload + extra);
    }
    int Install(const std::string& destination = "C:\\DEST") {
        ScriptAddText("k");  // the final key
        return ScriptRun([destination] {
            RememberStartDir();
            InstallFiles(T(destination));
        });
    }
    static Text Cwd() {
        Text dir;
        CurrentDir(dir);
        return dir;
    }
};

// A raw deflate stream with the installer's window (zlib level 9, windowBits -14).
std::string Deflated(const std::string& bytes, int windowBits = -14) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, 9, Z_DEFLATED, windowBits, 9, Z_DEFAULT_STRATEGY), Z_OK);
    std::string out(deflateBound(&z, (uLong)bytes.size()), '\0');
    z.next_in = (Bytef*)bytes.data();
    z.avail_in = (uInt)bytes.size();
    z.next_out = (Bytef*)out.data();
    z.avail_out = (uInt)out.size();
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Deflated entries: inflated into their files, a word-coded one decoded after; the bytes
// of a text beyond the window and of one with repeats as far back as the window reaches.
TEST_F(InstallTest, DeflatedEntriesInflateIntoTheirFiles) {
    std::string text, far;
    for (int i = 0; i < 3000; i++) text += "line " + std::to_string(i * 7919 % 1000) + "\r\n";
    for (int i = 0; i < 16384; i++) far += (char)(i * 2654435761u >> 24);
    far += far.substr(0, 20000 - 16384);  // each byte again exactly 16,384 bytes on
    std::string words;
    for (char c : std::string("hello, words")) words += std::string{c, '\0'};
    struct Body { const char* name; std::string content; bool deflated; };
    std::vector<Body> bodies = {{"TEXT.TXT", text, true}, {"PLAIN.TXT", "stored", false},
                                {"FAR.BIN", far, true}, {"ONE", "x", true}, {"WORD.EX_", words, true}};
    std::vector<std::pair<std::string, std::string>> entries;
    // zlib's own window is larger, so FAR.BIN's repeats are found at exactly 16,384 bytes.
    for (auto& b : bodies)
        entries.push_back({b.name, !b.deflated ? b.content : Deflated(b.content, b.content == far ? -15 : -14)});
    Package(entries);
    for (size_t n = 0; n < bodies.size(); n++) {
        if (!bodies[n].deflated) continue;
        Block().FileIndex[n].Kind = KIND_DEFLATED;
        Block().DecodedSize[n] = (int32_t)bodies[n].content.size();
    }
    EXPECT_EQ(Install(), -1) << ScriptStdout();
    EXPECT_EQ(ReadHostFile("DEST/TEXT.TXT"), text);
    EXPECT_EQ(ReadHostFile("DEST/PLAIN.TXT"), "stored");
    EXPECT_EQ(ReadHostFile("DEST/FAR.BIN"), far);
    EXPECT_EQ(ReadHostFile("DEST/ONE"), "x");
    EXPECT_EQ(ReadHostFile("DEST/WORD.EXC"), "hello, words");
    EXPECT_FALSE(fs::exists(Host("DEST/WORD.EX_")));
}

// A deflated body that does not inflate to its recorded length, or not at all, is a
// damaged package at the body: exit 100, the entries before it installed and nothing of
// its own file left (the host takes a body of this size whole, beside the window walk);
// the host's closing line names it. (tests/relpack/deflate_test.cpp
// has every crafted stream, the window's edge among them.)
TEST_F(InstallTest, ADeflatedBodyThatFailsIsADamagedPackage) {
    std::string content(5000, 'a');
    std::string far;  // repeats from 16 KB + 1 back
    for (int i = 0; i < 16385; i++) far += (char)(i * 2654435761u >> 24);
    far += far.substr(0, 3000);
    std::string good = Deflated(content);
    struct { const char* what; std::string body; int32_t decoded; } cases[] = {
        {"one byte short", good, 4999},
        {"one byte long", good, 5001},
        {"cut", good.substr(0, good.size() - 1), 5000},
        {"a byte behind the stream", good + "!", 5000},
        {"a reserved block type", "\x07", 0},
        {"a distance before the first byte", std::string("\x03\x02\x00", 3), 3},
        {"a distance past the window", Deflated(far, -15), (int32_t)far.size()},
    };
    for (auto& c : cases) {
        Package({{"FIRST.TXT", "first"}, {"BODY.BIN", c.body}});
        Block().FileIndex[1].Kind = KIND_DEFLATED;
        Block().DecodedSize[1] = c.decoded;
        EXPECT_EQ(Install(), 100) << c.what;
        EXPECT_EQ(ScriptStdout(), "Runtime error 100 at 0006:0050.\r\n") << c.what;
        EXPECT_EQ(ReadHostFile("DEST/FIRST.TXT"), "first") << c.what;
        EXPECT_FALSE(fs::exists(Host("DEST/BODY.BIN"))) << c.what;
        Text line;
        ASSERT_TRUE(InflateDamageLine(line)) << c.what;
        EXPECT_EQ(S(line), "damaged package: BODY.BIN does not inflate to its length") << c.what;
        ScriptReset(drive.string());
        ASSERT_TRUE(ScriptSetCurrentDir("C:\\START"));
    }
}

// A temporary payload that ends inside a deflated body is a short read, as inside a
// stored one.
TEST_F(InstallTest, ATemporaryPayloadCutInsideADeflatedBodyIsAShortRead) {
    std::string body = Deflated(std::string(100000, 'z') + "end");
    Package({{"BODY.BIN", body}});
    Block().FileIndex[0].Kind = KIND_DEFLATED;
    Block().DecodedSize[0] = 100003;
    WriteTempPayload("START/TEMPINST.ZOV", body.substr(0, body.size() - 3));
    EXPECT_EQ(Install(), 100);
    EXPECT_EQ(ScriptStdout(), "Runtime error 100 at 0006:0020.\r\n");
}

TEST_F(InstallTest, RelativeDirectory) {
    fs::create_directories(Host("GAMES/EXTRA"));
    struct { const char* cwd; const char* destination; const char* relative; } cases[] = {
        {"C:\\GAMES", "C:\\GAMES", ""},
        {"C:\\GAMES\\EXTRA", "C:\\GAMES", "EXTRA\\"},
        {"C:\\GAMES\\EXTRA", "c:\\games", "EXTRA\\"},
    };
    for (auto& c : cases) {
        ASSERT_TRUE(ScriptSetCurrentDir(c.cwd));
        Text destination = T(c.destination), relative;
        RelativeDirectory(destination, relative);
        EXPECT_EQ(S(relative), c.relative) << c.cwd;
        EXPECT_EQ(S(destination), S(UpperText(T(c.destination))));  // kept upper-cased
    }
}

TEST_F(InstallTest, WritesEveryEntryInOrder) {
    Package({{"{INTRO}", "divider\r\n"}, {"EMPTY.TXT", ""}, {"SUB", "<dir>"},
             {"A.BIN", std::string("\x00\x1A\xFF", 3)}, {"WORD.EX_", std::string("h\0i\0", 4)}},
            "trailing bytes are ignored");
    EXPECT_EQ(Install(), -1);
    EXPECT_EQ(ReadHostFile("DEST/{INTRO}"), "divider\r\n");
    EXPECT_EQ(ReadHostFile("DEST/EMPTY.TXT"), "");
    EXPECT_TRUE(fs::exists(Host("DEST/EMPTY.TXT")));
    EXPECT_EQ(ReadHostFile("DEST/SUB/A.BIN"), std::string("\x00\x1A\xFF", 3));
    EXPECT_EQ(ReadHostFile("DEST/SUB/WORD.EXC"), "hi");
    EXPECT_FALSE(fs::exists(Host("DEST/SUB/WORD.EX_")));
    EXPECT_FALSE(fs::exists(Host("START/TEMPINST.ZOV")));
    // The installation ends in the last directory it made; the exit gives the start back.
    EXPECT_EQ(S(Cwd()), "C:\\DEST\\SUB");
    EXPECT_EQ(ScriptRun([] { ExitProgram(0); }), 0);
    EXPECT_EQ(S(Cwd()), "C:\\START");
    // Log after the finish: every line moved up once more, row 17 empty.
    auto padded = [](std::string line) { return line + std::string(32 - line.size(), ' '); };
    EXPECT_EQ(LogRow(0), padded("SUB\\"));
    EXPECT_EQ(LogRow(1), padded("SUB\\A.BIN"));
    EXPECT_EQ(LogRow(2), padded("SUB\\WORD.EX_"));
    EXPECT_EQ(LogRow(3), padded(""));
    EXPECT_EQ(LogRow(4), padded("done!  press any key to exit!"));
    EXPECT_EQ(Row(BAR_ROW, PERCENT_FRAME_COLUMN, PERCENT_FRAME_COLUMN + 5), "[100%]");
    // Marks: erasing temp, path creation, unpacking done; done! blinking.
    EXPECT_EQ(MarkAttr(STAGE_ERASING_TEMP), 0x0C);
    EXPECT_EQ(MarkAttr(STAGE_PATH_CREATION), 0x0C);
    EXPECT_EQ(MarkAttr(STAGE_UNPACKING), 0x0C);
    EXPECT_EQ(MarkAttr(STAGE_DONE), 0x8C);
    EXPECT_EQ(TextAttr, 0x8C);
    EXPECT_EQ(ScriptPendingBursts(), 0);
}

TEST_F(InstallTest, TheLogShowsEntriesBeforeTheirWorkAndTheMarksWhileItRuns) {
    // A failing second file shows what the screen holds mid-installation.
    Package({{"ONE", "1"}, {"SUB", "<dir>"}, {"TWO", "22"}});
    WriteHostFile("DEST/SUB/TWO", "old");
    chmod(Host("DEST/SUB/TWO").c_str(), 0444);
    EXPECT_EQ(Install(), 5);
    EXPECT_EQ(ScriptStdout(), "Runtime error 005 at 0003:0060.\r\n");
    EXPECT_EQ(LogRow(0).substr(0, 3), "ONE");
    EXPECT_EQ(LogRow(1).substr(0, 4), "SUB\\");
    EXPECT_EQ(LogRow(2).substr(0, 8), "SUB\\TWO ");
    EXPECT_EQ(MarkAttr(STAGE_PATH_CREATION), 0x8C);  // still blinking
    EXPECT_EQ(MarkAttr(STAGE_UNPACKING), 0x8C);
    EXPECT_EQ(MarkAttr(STAGE_ERASING_TEMP), 0x07);  // untouched (the blank test screen)
    EXPECT_EQ(ReadHostFile("DEST/ONE"), "1");
    EXPECT_EQ(ReadHostFile("DEST/SUB/TWO"), "old");
    EXPECT_FALSE(fs::exists(Host("START/TEMPINST.ZOV")));  // the report takes it away
    EXPECT_EQ(S(Cwd()), "C:\\START");  // and gives the start-up directory back
}

TEST_F(InstallTest, EntersAnExistingDirectoryAndOverwritesFiles) {
    fs::create_directories(Host("DEST/sub"));
    WriteHostFile("DEST/sub/keep.me", "untouched");
    WriteHostFile("DEST/FILE", "a much longer old body");
    Package({{"FILE", "new"}, {"SUB", "<dir>"}, {"IN", "x"}});
    EXPECT_EQ(Install(), -1);
    EXPECT_EQ(ReadHostFile("DEST/FILE"), "new");
    EXPECT_EQ(ReadHostFile("DEST/sub/IN"), "x");
    EXPECT_EQ(ReadHostFile("DEST/sub/keep.me"), "untouched");
}

TEST_F(InstallTest, DestinationMayBeTheStartUpDirectory) {
    Package({{"HERE", "here"}});
    EXPECT_EQ(Install("C:\\START"), -1);
    EXPECT_EQ(ReadHostFile("START/HERE"), "here");
    EXPECT_FALSE(fs::exists(Host("START/TEMPINST.ZOV")));
}

TEST_F(InstallTest, DirectoryNameTakenByAFileFails) {
    WriteHostFile("DEST/SUB", "a file");
    Package({{"SUB", "<dir>"}, {"IN", "x"}});
    EXPECT_EQ(Install(), 3);
    EXPECT_EQ(ScriptStdout(), "Runtime error 003 at 0003:0050.\r\n");
    EXPECT_EQ(ReadHostFile("DEST/SUB"), "a file");
}

TEST_F(InstallTest, ADirectoryIsMadeOneLevelBelowTheDestination) {
    Package({{"ONE", "<dir>"}, {"A", "a"}, {"TWO", "<dir>"}, {"B", "b"}});
    EXPECT_EQ(Install(), -1);
    EXPECT_EQ(ReadHostFile("DEST/ONE/A"), "a");
    EXPECT_EQ(ReadHostFile("DEST/TWO/B"), "b");
}

// Disk full, as a file-size limit in a child process: the write comes up short.
TEST_F(InstallTest, DiskFullEndsWithAShortWrite) {
    Package({{"SMALL", "ok"}, {"BIG", std::string(200000, 'b')}});
    fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        struct rlimit limit = {100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        int code = Install();
        bool reported = ScriptStdout() == "Runtime error 101 at 0003:0080.\r\n";
        _exit(reported ? code : 200);
    }
    int status = 0;
    waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 101);
    EXPECT_EQ(ReadHostFile("DEST/SMALL"), "ok");
    // What fit was written under a name of its own, erased at the end: a file that is
    // not whole never takes its name on the host.
    EXPECT_EQ(HostNames("DEST"), (std::vector<std::string>{"SMALL"}));
    EXPECT_FALSE(fs::exists(Host("START/TEMPINST.ZOV")));
}

// The files are written the same whichever way the bytes move: bodies that start and end
// anywhere in the stream buffers and bodies of many buffers; a temporary payload that
// ends before its bodies (only a failing disk does that to a checked copy) is a short
// read, reported where the payload is read.
TEST_F(InstallTest, BodiesOfEverySizeArriveWhole) {
    auto bytes = [](size_t n, int seed) {
        std::string s(n, 0);
        for (size_t k = 0; k < n; k++) s[k] = (char)(k * 13 + k / 251 + seed);
        return s;
    };
    const size_t BUFFER = TEXT_BUFFER_SIZE;
    std::vector<std::pair<std::string, std::string>> entries = {
        {"TINY", bytes(3, 1)},
        {"ONE", bytes(BUFFER - 3, 2)},
        {"MANY", bytes(40 * BUFFER + 12345, 3)},
        {"EXACT", bytes(2 * BUFFER, 4)},
        {"EMPTY", ""},
        {"BIG", bytes(3 * 1024 * 1024 + 7, 5)},
        {"LAST", bytes(BUFFER + 1, 6)},
    };
    Package(entries);
    EXPECT_EQ(Install(), -1);
    for (auto& [name, body] : entries) EXPECT_TRUE(ReadHostFile("DEST/" + name) == body) << name;

    // The same index over a payload that stops 100,000 bytes into BIG.
    std::string payload;
    for (auto& [name, body] : entries) payload += body;
    size_t cut = 3 + (BUFFER - 3) + (40 * BUFFER + 12345) + 2 * BUFFER + 100000;
    WriteTempPayload("START/TEMPINST.ZOV", payload.substr(0, cut));
    fs::remove_all(Host("DEST"));
    fs::create_directories(Host("DEST"));
    EXPECT_EQ(Install(), 100);
    EXPECT_EQ(ScriptStdout(), "Runtime error 100 at 0003:0070.\r\n");
    EXPECT_EQ(HostNames("DEST"), (std::vector<std::string>{"EMPTY", "EXACT", "MANY", "ONE", "TINY"}));
}

// A full disk, as a file-size limit: the report and its place are those of the byte
// loop, which writes whole stream buffers and the rest at the close; the file that did
// not fit is not left under its name.
TEST_F(InstallTest, DiskFullReportAndPlaceFollowTheLimit) {
    const int32_t B = TEXT_BUFFER_SIZE;
    struct { int32_t size; int64_t limit; const char* report; } cases[] = {
        {200000, 100000, "Runtime error 101 at 0003:0080.\r\n"},     // inside a whole buffer
        {200000, 6 * B, "Runtime error 101 at 0003:0090.\r\n"},      // the rest, at the close
        {200000, 199999, "Runtime error 101 at 0003:0090.\r\n"},
        {2 * B + 1, 2 * B, "Runtime error 101 at 0003:0090.\r\n"},
        {2 * B, 2 * B, nullptr},                                        // fits exactly
        {40 * B + 5, 33 * B, "Runtime error 101 at 0003:0080.\r\n"},  // at a buffer's start
    };
    for (auto& c : cases) {
        std::string body(c.size, 'b');
        for (int32_t k = 0; k < c.size; k += 4099) body[k] = (char)k;
        Package({{"SMALL", "ok"}, {"BIG", body}});
        fs::remove(Host("DEST/BIG"));  // (an old one would stay as it was)
        fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            struct rlimit limit = {(rlim_t)c.limit, (rlim_t)c.limit};
            setrlimit(RLIMIT_FSIZE, &limit);
            int code = Install();
            bool reported = ScriptStdout() == (c.report ? c.report : "");
            _exit(reported ? (code < 0 ? 0 : code) : 200);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), c.report ? 101 : 0) << c.size << " " << c.limit;
        if (c.report) {
            EXPECT_EQ(HostNames("DEST"), (std::vector<std::string>{"SMALL"})) << c.limit;
        } else {
            EXPECT_TRUE(ReadHostFile("DEST/BIG") == body) << c.limit;
        }
    }
}

}  // namespace
