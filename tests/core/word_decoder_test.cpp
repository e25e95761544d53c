// The word-coded file decoder: the file lengths that matter, the block reads, and what
// it leaves behind (the decode rule itself is in package_rules_test).
#include "installer_fixture.h"
#include "package/word_decoder.h"

#include <sys/stat.h>

#include <functional>

namespace {

class DecoderTest : public InstallerTest {
protected:
    int Decode() {
        return ScriptRun([] { DecodeWordFile(T("DATA.EX_"), T("DATA.EXC")); });
    }
};

// Stored form of content: byte b as the little-endian word 00bbh.
std::string Encode(const std::string& content) {
    std::string stored;
    for (char c : content) {
        stored += c;
        stored += '\0';
    }
    return stored;
}

TEST_F(DecoderTest, FileLengths) {
    std::string content4096;
    for (int i = 0; i < 4096; i++) content4096 += (char)(i * 13);
    struct { std::string stored; std::string content; } cases[] = {
        {"", ""},
        {"A", ""},
        {std::string("A\0B\0C", 5), "AB"},  // 2k + 1: the odd byte is dropped
        {std::string("\x41\x00\x42\x00", 4), "AB"},
        {Encode(content4096), content4096},  // 4096 x 2 bytes: two full blocks
    };
    for (auto& c : cases) {
        WriteHostFile("DATA.EX_", c.stored);
        EXPECT_EQ(Decode(), -1);
        EXPECT_EQ(ReadHostFile("DATA.EXC"), c.content) << c.stored.size();
        EXPECT_FALSE(fs::exists(Host("DATA.EX_")));
        EXPECT_FALSE(fs::exists(Host("TEMPUNP.TMP")));
    }
}

TEST_F(DecoderTest, ExactBlocksAreReadWithNoFurtherRead) {
    WriteHostFile("DATA.EX_", Encode(std::string(2048 * 2, 'z')));  // 8192 bytes, m = 2
    ScriptFault(CALL_READ, 3, 30);  // a third read would end the run
    EXPECT_EQ(Decode(), -1);
    EXPECT_EQ(ReadHostFile("DATA.EXC"), std::string(4096, 'z'));
}

TEST_F(DecoderTest, ReplacesAnExistingDecodedFile) {
    WriteHostFile("DATA.EXC", "old content from an earlier installation");
    WriteHostFile("TEMPUNP.TMP", "stale");
    WriteHostFile("DATA.EX_", Encode("new"));
    EXPECT_EQ(Decode(), -1);
    EXPECT_EQ(ReadHostFile("DATA.EXC"), "new");
}

TEST_F(DecoderTest, TakenTempNamesArePassedOverAndLeftAlone) {
    WriteHostFile("TEMPUNP.TMP", "keep");
    chmod(Host("TEMPUNP.TMP").c_str(), 0444);
    WriteHostFile("TEMPUNP1.TMP", "another run's");
    WriteHostFile("DATA.EX_", Encode("abc"));
    EXPECT_EQ(Decode(), -1);
    EXPECT_EQ(ReadHostFile("DATA.EXC"), "abc");
    EXPECT_EQ(ReadHostFile("TEMPUNP.TMP"), "keep");
    EXPECT_EQ(ReadHostFile("TEMPUNP1.TMP"), "another run's");
    EXPECT_FALSE(fs::exists(Host("TEMPUNP2.TMP")));
}

TEST_F(DecoderTest, TenTakenTempNamesStopBeforeAnythingChanges) {
    WriteHostFile("TEMPUNP.TMP", "");
    for (char d = '1'; d <= '9'; d++) WriteHostFile(std::string("TEMPUNP") + d + ".TMP", "");
    WriteHostFile("DATA.EX_", Encode("abc"));
    EXPECT_EQ(Decode(), 80);
    EXPECT_EQ(ScriptStdout(), "Runtime error 080 at 0004:0020.\r\n");
    EXPECT_EQ(ReadHostFile("DATA.EX_"), Encode("abc"));
    EXPECT_FALSE(fs::exists(Host("DATA.EXC")));
}

// A failure anywhere before the rename leaves the coded file as it was and no temporary
// file: a full disk, a directory or a read-only file where the decoded file goes.
TEST_F(DecoderTest, FailureLeavesTheSourceAndNoTempFile) {
    const std::string coded = Encode(std::string(3000, 'w'));
    struct { const char* what; std::function<void()> arrange; int code; const char* report; } cases[] = {
        {"full disk", [] { ScriptFault(CALL_WRITE, 2, FAULT_SHORT); }, 101, "Runtime error 101 at 0004:0040.\r\n"},
        {"directory in the way", [this] { fs::create_directory(Host("DATA.EXC")); }, 5, "Runtime error 005 at 0004:0080.\r\n"},
        {"read-only file in the way", [this] {
             WriteHostFile("DATA.EXC", "kept");
             chmod(Host("DATA.EXC").c_str(), 0444);
         }, 5, "Runtime error 005 at 0004:0080.\r\n"},
    };
    for (auto& c : cases) {
        fs::remove_all(Host("DATA.EXC"));
        ScriptReset(drive.string());
        WriteHostFile("DATA.EX_", coded);
        c.arrange();
        EXPECT_EQ(Decode(), c.code) << c.what;
        EXPECT_EQ(ScriptStdout(), c.report) << c.what;
        EXPECT_EQ(ReadHostFile("DATA.EX_"), coded) << c.what;
        for (auto& e : fs::directory_iterator(drive))
            EXPECT_EQ(e.path().filename().string().rfind("TEMPUNP", 0), std::string::npos) << c.what << e.path();
        chmod(Host("DATA.EXC").c_str(), 0755);
    }
}

}  // namespace
