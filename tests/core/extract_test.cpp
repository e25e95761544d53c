// Payload extraction into a temporary file of this run and the check of the whole
// package on the way: the damaged-package line and code 100 for each kind of damage,
// the private temporary names and the TEMP fallback, and the clean-up.
#include "installer_fixture.h"
#include "package/extract.h"
#include "host.h"
#include "platform/machine.h"

#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>

namespace {

class ExtractTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        unsetenv("TEMP");
        unsetenv("TMP");
        unsetenv("TMPDIR");
    }
    void TearDown() override {
        unsetenv("TEMP");
        unsetenv("TMP");
        unsetenv("TMPDIR");
        InstallerTest::TearDown();
    }
    static std::string Bytes(size_t n) {
        std::string s(n, 0);
        for (size_t i = 0; i < n; i++) s[i] = (char)(i * 7 + i / 256);
        return s;
    }
    static int Extract() {
        return ScriptRun([] { ExtractPayload(PackageBlock().PayloadOffset); });
    }
    // The whole start-up: extraction, then the check (-1 when the check lets it pass).
    static int ExtractAndCheck() {
        return ScriptRun([] {
            ExtractPayload(PackageBlock().PayloadOffset);
            CheckPayload();
        });
    }
    // The temporary payload as the installer reads it back: on the host its file stands
    // for the program file's bytes (nothing is copied), so it is read through the file
    // layer, as the installation reads it.
    static std::string ReadPayload(const std::string& dosPath) {
        uint16_t handle = 0;
        if (DosOpen(dosPath.c_str(), DOS_READ, &handle)) return "(cannot open)";
        std::string bytes;
        static char piece[16384];
        for (uint16_t done = 1; done;) {
            if (DosRead(handle, piece, sizeof piece, &done)) return "(cannot read)";
            bytes.append(piece, done);
        }
        DosClose(handle);
        return bytes;
    }
    // Files in a host folder below the drive, by name.
    std::vector<std::string> Names(const std::string& relative = "") const {
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(Host(relative))) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
};

TEST_F(ExtractTest, CopiesEverythingFromTheOffset) {
    // DOS's chunks and the host's, whose copies the kernel makes.
    const size_t chunk = COPY_CHUNK;
    for (size_t size : {size_t(0), size_t(1), size_t(2047), size_t(2048), size_t(2049),
                        size_t(5000), chunk - 1, chunk, chunk + 1, 3 * chunk + 17}) {
        std::string payload = Bytes(size);
        SetIndex({{"DATA", (int32_t)size}});
        WriteProgram(payload, 2100);  // the image ends inside the second chunk
        EXPECT_EQ(Extract(), -1) << size;
        EXPECT_EQ(S(TempFilePath), "C:\\TEMPINST.ZOV");
        EXPECT_EQ(ReadPayload("C:\\TEMPINST.ZOV"), payload) << size;
        fs::remove(Host("TEMPINST.ZOV"));
    }
}

TEST_F(ExtractTest, WorksFromAReadOnlyProgramFile) {
    SetIndex({{"DATA", 7}});
    WriteProgram("payload");
    chmod(Host("PKG.EXE").c_str(), 0444);
    EXPECT_EQ(ExtractAndCheck(), -1);
    EXPECT_EQ(ReadPayload("C:\\TEMPINST.ZOV"), "payload");
}

TEST_F(ExtractTest, ATakenNameIsPassedOverAndLeftAlone) {
    SetIndex({{"DATA", 3}});
    WriteProgram("new");
    WriteHostFile("TEMPINST.ZOV", "another run's");
    WriteHostFile("tempins1.zov", "taken in another case");
    EXPECT_EQ(Extract(), -1);
    EXPECT_EQ(S(TempFilePath), "C:\\TEMPINS2.ZOV");
    EXPECT_EQ(ReadPayload("C:\\TEMPINS2.ZOV"), "new");
    EXPECT_EQ(ReadHostFile("TEMPINST.ZOV"), "another run's");
    EXPECT_EQ(ReadHostFile("tempins1.zov"), "taken in another case");
}

TEST_F(ExtractTest, ARefusingDirectoryFallsBackToTempThenTmp) {
    SetIndex({{"DATA", 3}});
    WriteProgram("abc");
    fs::create_directories(Host("T1"));
    fs::create_directories(Host("T2"));
    struct { const char* temp; const char* tmp; std::string made; } cases[] = {
        {"T1", "T2", "C:\\T1\\TEMPINST.ZOV"},
        {nullptr, "T2", "C:\\T2\\TEMPINST.ZOV"},
        {"GONE", "T2", "C:\\T2\\TEMPINST.ZOV"},  // a TEMP that refuses too
    };
    for (auto& c : cases) {
        ScriptReset(drive.string());
        FilesLayerReset();
        ScriptSetProgramPath("C:\\PKG.EXE");
        if (c.temp) setenv("TEMP", (drive / c.temp).c_str(), 1); else unsetenv("TEMP");
        setenv("TMP", (drive / c.tmp).c_str(), 1);
        ScriptFault(CALL_CREATE, 1, 5);  // the current directory: access denied
        EXPECT_EQ(ExtractAndCheck(), -1) << c.made;
        EXPECT_EQ(S(TempFilePath), c.made);
        EXPECT_FALSE(fs::exists(Host("TEMPINST.ZOV")));
        fs::remove(Host("T1/TEMPINST.ZOV"));
        fs::remove(Host("T2/TEMPINST.ZOV"));
    }
}

TEST_F(ExtractTest, ADirectoryThatRunsOutOfRoomFallsBackToTempAndIsLeftClean) {
    // A short write of the copy (a full disk): the file goes, the next directory of the
    // list takes the whole payload; when none takes it, the first failure is reported.
    std::string payload = Bytes(3 * 2048 + 5);
    SetIndex({{"DATA", (int32_t)payload.size()}});
    fs::create_directories(Host("T1"));
    fs::create_directories(Host("T2"));
    struct { int shortWrite; bool persistent; int exit; std::string made; } cases[] = {
        {1, false, -1, "C:\\T1\\TEMPINST.ZOV"},  // the current directory is full at once
        {1, true, 101, ""},                         // every directory fills up
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.shortWrite);
        ScriptReset(drive.string());
        FilesLayerReset();
        WriteProgram(payload, 2100);
        setenv("TEMP", (drive / "T1").c_str(), 1);
        setenv("TMP", (drive / "T2").c_str(), 1);
        ScriptFault(CALL_WRITE, c.shortWrite, FAULT_SHORT, c.persistent);
        EXPECT_EQ(c.exit == -1 ? ExtractAndCheck() : Extract(), c.exit);
        EXPECT_FALSE(fs::exists(Host("TEMPINST.ZOV")));
        if (c.exit == -1) {
            EXPECT_EQ(S(TempFilePath), c.made);
            EXPECT_TRUE(ReadPayload("C:\\T1\\TEMPINST.ZOV") == payload);
            fs::remove(Host("T1/TEMPINST.ZOV"));
        } else {
            EXPECT_EQ(ScriptStdout(), "Runtime error 101 at 0002:0040.\r\n");
            EXPECT_FALSE(fs::exists(Host("T1/TEMPINST.ZOV")));
            EXPECT_FALSE(fs::exists(Host("T2/TEMPINST.ZOV")));
        }
    }
}

TEST_F(ExtractTest, WhenNoDirectoryTakesItTheFirstFailureIsReported) {
    SetIndex({{"DATA", 3}});
    WriteProgram("abc");
    setenv("TEMP", (drive / "GONE").c_str(), 1);
    setenv("TMPDIR", "/elsewhere/outside/the/drive", 1);  // out of reach, as /tmp is here
    ScriptFault(CALL_CREATE, 1, 5);
    EXPECT_EQ(Extract(), 5);
    EXPECT_EQ(ScriptStdout(), "Runtime error 005 at 0002:0040.\r\n");
}

TEST_F(ExtractTest, TenTakenNamesAreReportedAsTaken) {
    SetIndex({{"DATA", 3}});
    WriteProgram("abc");
    WriteHostFile("TEMPINST.ZOV", "");
    for (char d = '1'; d <= '9'; d++) WriteHostFile(std::string("TEMPINS") + d + ".ZOV", "");
    EXPECT_EQ(Extract(), 80);
    EXPECT_EQ(ScriptStdout(), "Runtime error 080 at 0002:0040.\r\n");
}

TEST_F(ExtractTest, MissingProgramFileIsReported) {
    ScriptSetProgramPath("C:\\GONE.EXE");
    EXPECT_EQ(Extract(), 2);
    EXPECT_EQ(ScriptStdout(), "Runtime error 002 at 0002:0010.\r\n");
}

TEST_F(ExtractTest, EmptyAndOneBytePayloads) {
    // Empty: silent when the index declares no bytes (the stub as built), else a package
    // cut at its payload, damaged like any other cut one.
    SetIndex({{"A", 0}, {"D", -1}});
    WriteProgram("");
    EXPECT_EQ(ExtractAndCheck(), 0);
    EXPECT_EQ(ScriptStdout(), "");
    EXPECT_FALSE(fs::exists(Host("TEMPINST.ZOV")));
    ScriptReset(drive.string());
    FilesLayerReset();
    SetIndex({{"D", -1}, {"A", 1}});
    WriteProgram("");
    EXPECT_EQ(ExtractAndCheck(), 100);
    EXPECT_EQ(Row(1, 1, 34), "damaged package: A fails its check");
    EXPECT_EQ(ScriptStdout(), "Runtime error 100 at 0002:0100.\r\n");
    EXPECT_FALSE(fs::exists(Host("TEMPINST.ZOV")));
    ScriptReset(drive.string());
    SetIndex({{"A", 1}});
    FilesLayerReset();
    WriteProgram("x");
    EXPECT_EQ(ExtractAndCheck(), 100);
    EXPECT_EQ(ScriptStdout(), "Runtime error 100 at 0002:00D1.\r\n");
    EXPECT_FALSE(fs::exists(Host("TEMPINST.ZOV")));
}

// Each kind of damage: the line on the start-up screen, code 100, no temporary file.
TEST_F(ExtractTest, DamageIsRefusedWithItsLine) {
    const std::string payload = "abcdefghij";  // A: 3, B: 5, C: 2
    struct { const char* what; std::function<void(std::string&)> damage; std::string line; } cases[] = {
        {"a body byte", [](std::string& f) { f[300 + 4] ^= 1; }, "damaged package: B fails its check"},
        {"the last byte", [](std::string& f) { f.back() ^= 0xFF; }, "damaged package: C fails its check"},
        {"an image byte", [](std::string& f) { f[17] ^= 1; }, "damaged package: the installer's own image fails its check"},
        {"cut in the payload", [](std::string& f) { f.resize(300 + 5); }, "damaged package: B fails its check"},
        {"cut in the image", [](std::string& f) { f.resize(200); }, "damaged package: the installer's own image fails its check"},
        {"a bad name", [](std::string&) { Block().FileIndex[1].Name[0] = '\\'; }, "damaged package: the installer's own image fails its check"},
    };
    for (auto& c : cases) {
        ScriptReset(drive.string());
        ConsoleLayerReset();
        FilesLayerReset();
        ConsoleInit();
        SetIndex({{"A", 3}, {"D", -1}, {"B", 5}, {"C", 2}});
        WriteProgram(payload);
        std::string file = ReadHostFile("PKG.EXE");
        c.damage(file);
        WriteHostFile("PKG.EXE", file);
        EXPECT_EQ(ExtractAndCheck(), 100) << c.what;
        EXPECT_EQ(ScriptStdout(), "Runtime error 100 at 0002:0100.\r\n") << c.what;
        EXPECT_EQ(Row(1, 1, (int)c.line.size()), c.line) << c.what;
        EXPECT_EQ(Attr(1, 1), 0x0A) << c.what;  // the start-up colours: initials light green
        EXPECT_EQ(Attr(2, 1), 0x02) << c.what;
        EXPECT_EQ(Names(), std::vector<std::string>{"PKG.EXE"}) << c.what;
    }
}

TEST_F(ExtractTest, BytesBehindThePayloadAreCopiedAndPass) {
    SetIndex({{"A", 3}, {"B", 0}});
    WriteProgram("abc");
    WriteHostFile("PKG.EXE", ReadHostFile("PKG.EXE") + "tail");
    EXPECT_EQ(ExtractAndCheck(), -1);
    EXPECT_EQ(ReadPayload("C:\\TEMPINST.ZOV"), "abctail");
}

// A full disk while the payload is copied, as a file-size limit: the report and its
// place are the same wherever the limit falls (inside a copy, at a copy's end, inside
// the last one), and the temporary payload goes with the report.
TEST_F(ExtractTest, DiskFullIsAShortWriteOfTheTempFile) {
    const int32_t size = 3 * (int32_t)COPY_CHUNK + 1000;
    std::string payload = Bytes(size);
    SetIndex({{"DATA", size}});
    WriteProgram(payload);
    for (int64_t limit : {int64_t(100000), int64_t(2 * COPY_CHUNK), int64_t(size - 1),
                          int64_t(size)}) {
        fflush(nullptr);
        pid_t child = fork();
        if (child == 0) {
            struct rlimit rl = {(rlim_t)limit, (rlim_t)limit};
            setrlimit(RLIMIT_FSIZE, &rl);
            // The copy itself, as DOS makes it: the host's view writes nothing.
            HostFilesOnePass(false);
            int code = ExtractAndCheck();
            bool full = limit < size;
            bool reported = ScriptStdout() == (full ? "Runtime error 101 at 0002:0040.\r\n" : "");
            _exit(reported ? (code < 0 ? 0 : code) : 200);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status));
        bool full = limit < size;
        EXPECT_EQ(WEXITSTATUS(status), full ? 101 : 0) << limit;
        if (full) {
            EXPECT_FALSE(fs::exists(Host("TEMPINST.ZOV"))) << limit;
        } else {
            EXPECT_TRUE(ReadHostFile("TEMPINST.ZOV") == payload);
            fs::remove(Host("TEMPINST.ZOV"));
        }
    }
}

}  // namespace

namespace {

// On the host the temporary payload stands for the program file's bytes (nothing is
// copied): what the installation then reads is what was checked, or it fails with a
// short read when the program file was changed in place; erasing or replacing the
// program file's name (a package that installs over itself) takes nothing away.
TEST_F(ExtractTest, ThePayloadReadsAsCheckedOrFailsWhenTheProgramFileChanged) {
    std::string payload = Bytes(3 * COPY_CHUNK + 5);
    struct {
        const char* what;
        std::function<void(const fs::path&)> change;
        bool fails;
    } cases[] = {
        {"left alone", [](const fs::path&) {}, false},
        {"renamed over", [](const fs::path& d) {
             WriteWholeFile(d / "OTHER.EXE", std::string(100, 'o'));
             fs::rename(d / "OTHER.EXE", d / "PKG.EXE");
         }, false},
        {"made again by the installer", [](const fs::path&) {
             uint16_t handle = 0;
             ASSERT_EQ(DosCreate("C:\\PKG.EXE", &handle), 0);
             uint16_t done = 0;
             ASSERT_EQ(DosWrite(handle, "entry", 5, &done), 0);
             DosClose(handle);
         }, false},
        {"written in place", [](const fs::path& d) {
             std::fstream file(d / "PKG.EXE", std::ios::in | std::ios::out | std::ios::binary);
             file.seekp(-7, std::ios::end);
             file.write("changed", 7);
         }, true},
        {"cut short", [](const fs::path& d) { fs::resize_file(d / "PKG.EXE", 2000); }, true},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptReset(drive.string());
        FilesLayerReset();
        SetIndex({{"DATA", (int32_t)payload.size()}});
        WriteProgram(payload, 2100);
        ASSERT_EQ(ExtractAndCheck(), -1);
        EXPECT_EQ(fs::file_size(Host("TEMPINST.ZOV")), 0u) << "nothing copied";
        c.change(drive);
        std::string read = ReadPayload("C:\\TEMPINST.ZOV");
        if (c.fails) {
            EXPECT_EQ(read, "(cannot read)");
        } else {
            EXPECT_TRUE(read == payload);
        }
        fs::remove(Host("TEMPINST.ZOV"));
    }
}

}  // namespace
