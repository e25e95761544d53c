// Payload extraction into "TEMPINST.ZOV" and the payload check, with the failure
// report and exit code of each refusal.
#include "installer_fixture.h"
#include "package/extract.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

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
    // DOS's chunks and the host's, whose copies the kernel makes.
    const size_t chunk = COPY_CHUNK;
    for (size_t size : {size_t(0), size_t(1), size_t(2047), size_t(2048), size_t(2049),
                        size_t(5000), chunk - 1, chunk, chunk + 1, 3 * chunk + 17}) {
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
    EXPECT_EQ(ScriptStdout(), "Runtime error 100 at 0002:0060.\r\n");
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

// A full disk while the payload is copied, as a file-size limit: the report and its
// place are the same wherever the limit falls, and what fit stays.
TEST_F(ExtractTest, DiskFullIsAShortWriteOfTheTempFile) {
    const int32_t size = 3 * (int32_t)COPY_CHUNK + 1000;
    std::string payload = Bytes(size);
    WriteProgram(payload);
    for (int64_t limit : {int64_t(100000), int64_t(2 * COPY_CHUNK), int64_t(size - 1),
                          int64_t(size)}) {
        fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            struct rlimit rl = {(rlim_t)limit, (rlim_t)limit};
            setrlimit(RLIMIT_FSIZE, &rl);
            int code = ScriptRun([] { ExtractPayload(OFFSET); });
            bool full = limit < size;
            bool reported = ScriptStdout() == (full ? "Runtime error 101 at 0002:0070.\r\n" : "");
            _exit(reported ? (code < 0 ? 0 : code) : 200);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), limit < size ? 101 : 0) << limit;
        std::string kept = ReadHostFile("TEMPINST.ZOV");
        EXPECT_EQ(kept.size(), (size_t)std::min<int64_t>(size, limit)) << limit;
        EXPECT_TRUE(kept == payload.substr(0, kept.size())) << limit;
    }
}

}  // namespace
