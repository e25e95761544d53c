// Payload extraction into "TEMPINST.ZOV" and the payload check, with the failure
// report and exit code of each refusal.
#include "installer_fixture.h"
#include "package/extract.h"

#include <sys/stat.h>

namespace {

const int32_t OFFSET = 300;

class ExtractTest : public InstallerTest {
protected:
    void WriteProgram(const std::string& payload, int32_t prefix = OFFSET) {
        WriteHostFile("PKG.EXE", std::string(prefix, 'S') + payload);
        ScriptSetProgramPath("C:\\PKG.EXE");
    }
    static std::string Bytes(size_t n) {
        std::string s(n, 0);
        for (size_t i = 0; i < n; i++) s[i] = (char)(i * 7 + i / 256);
        return s;
    }
};

TEST_F(ExtractTest, CopiesEverythingFromTheOffset) {
    for (size_t size : {0, 1, 2047, 2048, 2049, 5000}) {
        std::string payload = Bytes(size);
        WriteProgram(payload);
        EXPECT_EQ(ScriptRun([] { ExtractPayload(OFFSET); }), -1) << size;
        EXPECT_EQ(ReadHostFile("TEMPINST.ZOV"), payload) << size;
    }
}

TEST_F(ExtractTest, WorksFromAReadOnlyProgramFile) {
    WriteProgram("payload");
    chmod(Host("PKG.EXE").c_str(), 0444);
    EXPECT_EQ(ScriptRun([] { ExtractPayload(OFFSET); }), -1);
    EXPECT_EQ(ReadHostFile("TEMPINST.ZOV"), "payload");
}

TEST_F(ExtractTest, OverwritesAnOldTempFile) {
    WriteHostFile("TEMPINST.ZOV", std::string(9000, 'o'));
    WriteProgram("new");
    EXPECT_EQ(ScriptRun([] { ExtractPayload(OFFSET); }), -1);
    EXPECT_EQ(ReadHostFile("TEMPINST.ZOV"), "new");
}

TEST_F(ExtractTest, ProgramShorterThanTheOffsetIsAShortRead) {
    WriteProgram("", 100);
    EXPECT_EQ(ScriptRun([] { ExtractPayload(OFFSET); }), 100);
    EXPECT_EQ(ScriptStdout(), "Runtime error 100 at 0002:0100.\r\n");
}

TEST_F(ExtractTest, MissingProgramFileIsReported) {
    ScriptSetProgramPath("C:\\GONE.EXE");
    EXPECT_EQ(ScriptRun([] { ExtractPayload(OFFSET); }), 2);
    EXPECT_EQ(ScriptStdout(), "Runtime error 002 at 0002:0010.\r\n");
}

TEST_F(ExtractTest, CheckPayloadCases) {
    SetIndex({{"A", 3}, {"D", -1}, {"B", 2}});  // declares 5 bytes
    struct { std::string temp; int exit; std::string report; } cases[] = {
        {"", 0, ""},
        {"x", 100, "Runtime error 100 at 0002:00D1.\r\n"},
        {"abcd", 100, "Runtime error 100 at 0002:00E0.\r\n"},  // shorter than declared
        {"abcde", -1, ""},
        {"abcdefgh", -1, ""},  // bytes behind the payload are harmless
    };
    for (auto& c : cases) {
        ScriptReset(drive.string());
        FilesLayerReset();
        WriteHostFile("TEMPINST.ZOV", c.temp);
        EXPECT_EQ(ScriptRun([] { CheckPayload(); }), c.exit) << c.temp;
        EXPECT_EQ(ScriptStdout(), c.report) << c.temp;
        EXPECT_TRUE(fs::exists(Host("TEMPINST.ZOV")));
    }
}

}  // namespace
