// Files, directories and the failure report through the script backend: the DOS error
// codes of the host mapping, record and character streams, directories,
// FindEntry, renames, countdown faults and a real file-size limit.
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "script_fixture.h"

// Drives the DOS-style calls and the shared file layer against a host folder that stands for C:\,
// then compares DOS error codes, IoStatus and the host's files with what DOS would give. Tests
// prepare files by host name through Write, MakeHostDir and MakeReadOnly, act on them by DOS name,
// and look at the outcome through Read and Exists. The fixtures of the file tables build on this
// one: they call its SetUp first, for the folders work and work/Sub, and then add files of their
// own. IoStatus and LastFindError are shared state, so a result is checked before another call can
// replace it. Limits and mounts that would affect the whole process are set up in a forked child,
// which answers through its exit code.
class FilesTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        MakeHostDir("work");
        MakeHostDir("work/Sub");
    }
};

// Path expansion is one of the backend contract's cases (contract_cases.cpp).

// Below a current directory of 200 characters: ".." still takes its part of a typed
// text that would not fit behind it, and a result past 255 characters is refused whole.
TEST_F(FilesTest, ExpandPathNeverCuts) {
    std::string host, dos = "C:";
    // A level adds nine characters, a backslash and eight letters, so 22 of them behind "C:" make
    // 2 + 198 = 200. Folders are made from the top down.
    for (int k = 0; k < 22; k++) {
        if (k) host += '/';
        host += "ABCDEFGH";
        dos += "\\ABCDEFGH";
        MakeHostDir(host);
    }
    ASSERT_EQ(dos.size(), 200u);
    ASSERT_TRUE(ScriptSetCurrentDir(dos));
    // Nine characters less is the parent folder, 191 characters long.
    const std::string up = dos.substr(0, dos.size() - 9);
    // Serves twice: as the text the result starts with, and as the mark of a case that must be
    // refused. A refusal therefore has to return false and also leave the caller's text as it was.
    const std::string refused = "untouched";
    // The limit is 255 characters with the drive. 200 + 1 + 54 and 191 + 1 + 63 both come to 255
    // and pass, while 200 + 1 + 55 = 256 is refused. The first case would be 271 characters before
    // its ".." is applied and 202 after it, so the length may be judged only once the dots are
    // resolved; a single "." takes nothing away and the 271 stay too many.
    struct { std::string typed; std::string want; } cases[] = {
        {std::string(70, 'N') + "\\..\\Z", dos + "\\Z"},
        {std::string(54, 'N'), dos + "\\" + std::string(54, 'N')},  // 255 characters
        {"..\\" + std::string(63, 'N'), up + "\\" + std::string(63, 'N')},
        {std::string(55, 'N'), refused},
        {std::string(70, 'N') + "\\.", refused},
    };
    for (auto& c : cases) {
        Text result = T(refused);
        EXPECT_EQ(ExpandPath(T(c.typed), result), c.want != refused) << c.typed;
        EXPECT_EQ(S(result), c.want) << c.typed;
    }
}

// --- DOS error codes of the host mapping -----------------------------------------------------

struct CodeCase {
    const char* Name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; they name
    // their files by literals that match what SetUp wrote.
    uint16_t (*Call)();
    // The DOS error code, with 0 for success.
    uint16_t Want;
};
// Its name in GoogleTest's output, instead of the case's raw bytes.
[[maybe_unused]] static void PrintTo(const CodeCase& c, std::ostream* os) { *os << c.Name; }

// Gives the table one ordinary and one read-only file in C:\WORK. The current directory is set
// last because the table's relative names count from there; if that fails, GoogleTest skips the
// case instead of reporting a misleading code.
class ErrorCodeTest : public FilesTest, public ::testing::WithParamInterface<CodeCase> {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        Write("work/Plain.txt", "plain");
        Write("work/locked.txt", "locked");
        MakeReadOnly("work/locked.txt");
        ASSERT_TRUE(ScriptSetCurrentDir("C:\\WORK"));
    }
};

// The handle is read only after a code of 0, as it has no value of its own before that. Closing it
// at once keeps the cases from using up the handle table.
static uint16_t Open(const char* name, uint8_t mode) {
    uint16_t handle;
    uint16_t code = DosOpen(name, mode, &handle);
    if (!code) DosClose(handle);
    return code;
}

// On success the file stays behind, and an existing one loses its contents, so callers can check
// the host's folder afterwards.
static uint16_t Create(const char* name) {
    uint16_t handle;
    uint16_t code = DosCreate(name, &handle);
    if (!code) DosClose(handle);
    return code;
}

TEST_P(ErrorCodeTest, Code) { EXPECT_EQ(GetParam().Call(), GetParam().Want); }

// The codes separate where a lookup stops: a missing last part gives 2, a missing part before it
// or a file used as a folder gives 3, a refused access 5, and a drive other than C: 15. In the
// case with "..\\..\\etc", the dots stop at the root of C:, so "etc" is looked for inside the host
// folder and its absence gives 3; reaching the host's real file would give 0 instead.
INSTANTIATE_TEST_SUITE_P(Codes, ErrorCodeTest, ::testing::Values(
    CodeCase{"OpenCaseInsensitive", [] { return Open("PLAIN.TXT", DOS_READ_WRITE); }, 0},
    CodeCase{"OpenThroughAbsolutePath", [] { return Open("c:\\WORK\\sub\\..\\plain.txt", 0); }, 0},
    CodeCase{"OpenMissingFile", [] { return Open("NOPE.TXT", DOS_READ); }, 2},
    CodeCase{"OpenMissingPath", [] { return Open("NOPE\\PLAIN.TXT", DOS_READ); }, 3},
    CodeCase{"OpenFileAsDirectory", [] { return Open("PLAIN.TXT\\X", DOS_READ); }, 3},
    CodeCase{"OpenOtherDrive", [] { return Open("D:\\PLAIN.TXT", DOS_READ); }, 15},
    CodeCase{"OpenReadOnlyForWriting", [] { return Open("LOCKED.TXT", DOS_READ_WRITE); }, 5},
    CodeCase{"OpenReadOnlyForReading", [] { return Open("LOCKED.TXT", DOS_READ); }, 0},
    CodeCase{"OpenDirectory", [] { return Open("SUB", DOS_READ); }, 5},
    CodeCase{"RootNeverLeavesDriveC", [] { return Open("C:\\..\\..\\etc\\passwd", 0); }, 3},
    CodeCase{"CreateOverReadOnly", [] { return Create("LOCKED.TXT"); }, 5},
    CodeCase{"CreateOverDirectory", [] { return Create("sub"); }, 5},
    CodeCase{"CreateInMissingPath", [] { return Create("NOPE\\NEW.TXT"); }, 3},
    CodeCase{"DeleteReadOnly", [] { return DosDelete("LOCKED.TXT"); }, 5},
    CodeCase{"DeleteMissing", [] { return DosDelete("NOPE.TXT"); }, 2},
    CodeCase{"DeleteDirectory", [] { return DosDelete("SUB"); }, 5},
    CodeCase{"RenameReadOnly", [] { return DosRename("LOCKED.TXT", "FREE.TXT"); }, 5},
    CodeCase{"RenameOntoExisting", [] { return DosRename("PLAIN.TXT", "locked.TXT"); }, 5},
    CodeCase{"RenameMissing", [] { return DosRename("NOPE.TXT", "NEW.TXT"); }, 2},
    CodeCase{"RenameIntoMissingPath", [] { return DosRename("PLAIN.TXT", "NOPE\\A"); }, 3},
    CodeCase{"MakeDirExisting", [] { return DosMakeDir("SUB"); }, 5},
    CodeCase{"MakeDirOverFile", [] { return DosMakeDir("plain.txt"); }, 5},
    CodeCase{"MakeDirMissingParent", [] { return DosMakeDir("NOPE\\NEW"); }, 3},
    CodeCase{"ChangeDirToFile", [] { return DosChangeDir("PLAIN.TXT"); }, 3},
    CodeCase{"CurrentDirOfOtherDrive", [] {
        // Drives count from 1 here, with 0 for the current one, so 1 is A:. DosCurrentDrive counts
        // from 0 instead and answers 2 for C:.
        char buffer[256];
        return DosCurrentDirOf(1, buffer);
    }, 15}),
    [](const auto& info) { return std::string(info.param.Name); });

TEST_F(FilesTest, ReadOnlyIsTheOwnerWriteBitEvenForRoot) {
    // Root could write the file through POSIX; the backend refuses as DOS would.
    Write("ro.dat", "x");
    MakeReadOnly("ro.dat");
    RecordFile file;
    AssignFile(file, T("C:\\RO.DAT"));
    OpenFile(file, 1);
    EXPECT_EQ(IoStatus, 5);
    OpenFileReadOnly(file, 1);
    EXPECT_EQ(IoStatus, 0);
    CloseFile(file);
    // POSIX decides a deletion by the folder's permissions and not the file's, so the backend has
    // to look at the file's own write bit to refuse as DOS does.
    EraseFile(file);
    EXPECT_EQ(IoStatus, 5);
    EXPECT_TRUE(Exists("ro.dat"));
}

TEST_F(FilesTest, TooManyOpenFilesGives4) {
    Write("f", "x");
    std::vector<uint16_t> handles;
    uint16_t handle = 0, code = 0;
    while ((code = DosOpen("F", DOS_READ, &handle)) == 0) {
        handles.push_back(handle);
        // Ends the loop should the backend hand out handles without a limit.
        ASSERT_LT(handles.size(), 100u);
    }
    EXPECT_EQ(code, 4);
    EXPECT_EQ(handles.front(), 5) << "the first user handle, as on DOS";
    // A DOS process has 20 handles by default, and the five standard ones, 0 to 4, are taken from
    // the start.
    EXPECT_EQ(handles.size(), 15u);
    for (uint16_t h : handles) DosClose(h);
    // Closing must give the entries back, or this open would still answer 4.
    EXPECT_EQ(DosOpen("F", DOS_READ, &handle), 0);
}

TEST_F(FilesTest, ReadOnlyFileSystemGives150) {
    // A read-only mount in a private mount namespace of a child process.
    MakeHostDir("ro");
    std::string root = Root;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The order matters: the child leaves the shared mount namespace first, then makes its
        // mounts private so that the new one does not spread back to the host, and only then
        // mounts. These steps need privileges the test may not have.
        if (unshare(CLONE_NEWNS) != 0 ||
            mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("none", (root + "/ro").c_str(), "tmpfs", MS_RDONLY, nullptr) != 0) {
            // 77 tells the parent that the mount could not be set up, which is a skip and not a
            // failure. _exit ends the child without running the rest of the test program in it.
            _exit(77);
        }
        ScriptReset(root);
        uint16_t handle;
        // 150 is the Pascal runtime's code for a write-protected disk, kept apart from the 5 that
        // a single read-only file gives. Both ways of making an entry have to map to it.
        bool ok = DosCreate("C:\\RO\\NEW.DAT", &handle) == 150 &&
                  DosMakeDir("C:\\RO\\NEWDIR") == 150;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The exit code has a meaning only if the child ended by itself and not by a signal.
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "no mount namespace for a read-only mount";
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST_F(FilesTest, NamesAreFoundExactFirstThenIgnoringCaseAndCreatedAsGiven) {
    Write("work/a.txt", "lower");
    Write("work/A.TXT", "upper");
    Write("work/Mixed.Txt", "mixed");
    ASSERT_TRUE(ScriptSetCurrentDir("c:\\WoRk"));
    // Returns "?" when the open fails, which none of the files contains, so a name not found
    // cannot pass for an empty file. The count from DosRead sets the length, and no terminator is
    // relied on.
    auto content = [](const char* name) {
        uint16_t handle, done;
        char buffer[16] = {};
        if (DosOpen(name, DOS_READ, &handle)) return std::string("?");
        DosRead(handle, buffer, sizeof buffer, &done);
        DosClose(handle);
        return std::string(buffer, done);
    };
    // Both spellings exist side by side, so a search that ignored case from the start would give
    // the same file for both names.
    EXPECT_EQ(content("a.txt"), "lower");
    EXPECT_EQ(content("A.TXT"), "upper");
    EXPECT_EQ(content("MIXED.TXT"), "mixed");
    EXPECT_EQ(Create("NewFile.Dat"), 0);
    EXPECT_TRUE(Exists("work/NewFile.Dat"));
    EXPECT_EQ(Create("NEWFILE.DAT"), 0) << "the existing file is truncated, not a twin made";
    EXPECT_FALSE(Exists("work/NEWFILE.DAT"));
}

// As the terminal front end has it for a Linux user: what is made is made in lower case,
// what exists is found and reused whatever its case, so a second installation over an
// upper-case one makes no twins; spaces and long names are the host's to allow.
TEST_F(FilesTest, NewNamesInLowerCaseExistingOnesReused) {
    HostFilesLowerCaseNames(true);
    Write("work/OLD.TXT", "old");
    MakeHostDir("work/GAMES");
    ASSERT_TRUE(ScriptSetCurrentDir("C:\\WORK"));
    EXPECT_EQ(Create("NEW.TXT"), 0);
    EXPECT_EQ(Create("OLD.TXT"), 0);
    EXPECT_EQ(DosMakeDir("GAMES\\SUB"), 0);
    EXPECT_EQ(DosMakeDir("MY GAMES FOR LINUX"), 0);
    // The source was made as new.txt and is found ignoring case. In the target the existing GAMES
    // keeps its spelling and only the new last part is lowered.
    EXPECT_EQ(DosRename("NEW.TXT", "GAMES\\RENAMED.TXT"), 0);
    EXPECT_EQ(DosMakeDir("games"), 5) << "exists in another case";
    EXPECT_EQ(Read("work/OLD.TXT"), "") << "truncated in place";
    std::vector<std::string> names;
    for (auto& entry : std::filesystem::recursive_directory_iterator(Host("work")))
        names.push_back(std::filesystem::relative(entry.path(), Host("work")).string());
    // A directory iterator promises no order. Sorting by bytes puts capitals before small letters,
    // hence "Sub" ahead of "my games for linux".
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"GAMES", "GAMES/renamed.txt", "GAMES/sub",
                                               "OLD.TXT", "Sub", "my games for linux"}));
}

// --- Record streams --------------------------------------------------------------------------

TEST_F(FilesTest, RecordSizesOneAndTwo) {
    Write("five", "ABCDE");
    RecordFile file;
    AssignFile(file, T("FIVE"));
    OpenFile(file, 2);
    ASSERT_EQ(IoStatus, 0);
    // Five bytes in records of two make 5 / 2 = 2 whole records. FileLength must also leave the
    // position alone, since the two reads after it have to give AB and then CD.
    EXPECT_EQ(FileLength(file), 2) << "bytes div record size";
    uint8_t buffer[8] = {};
    ReadBlock(file, buffer, 1, nullptr);
    ReadBlock(file, buffer, 1, nullptr);
    EXPECT_EQ(IoStatus, 0);
    EXPECT_EQ(std::string((char*)buffer, 2), "CD");
    // The position is 4 of 5: the last byte fills no record, yet it keeps the stream from being at
    // its end.
    EXPECT_FALSE(AtEnd(file));
    CloseFile(file);

    OpenFile(file, 1);
    EXPECT_EQ(FileLength(file), 5);
    ReadBlock(file, buffer, 4, nullptr);
    ReadBlock(file, buffer, 1, nullptr);
    EXPECT_EQ(buffer[0], 'E');
    EXPECT_TRUE(AtEnd(file));
    CloseFile(file);
}

TEST_F(FilesTest, ReadBlockWithCountReadsPastAPartialRecord) {
    Write("five", "ABCDE");
    RecordFile file;
    AssignFile(file, T("FIVE"));
    OpenFile(file, 2);
    uint8_t buffer[8] = {};
    // A value no read here can give, so a count that was not set would show.
    uint16_t done = 99;
    // Three records ask for 6 bytes and 5 come, which counts as 5 / 2 = 2 records. With a count
    // passed, a short read is no error, and the fifth byte still reaches the buffer.
    ReadBlock(file, buffer, 3, &done);
    EXPECT_EQ(IoStatus, 0);
    EXPECT_EQ(done, 2);
    EXPECT_EQ(std::string((char*)buffer, 5), "ABCDE");
    EXPECT_TRUE(AtEnd(file)) << "the odd last byte was read past";
    ReadBlock(file, buffer, 1, &done);
    EXPECT_EQ(IoStatus, 0);
    EXPECT_EQ(done, 0);
    CloseFile(file);
}

TEST_F(FilesTest, ReadBlockWithoutCountFailsShortWith100) {
    Write("five", "ABCDE");
    RecordFile file;
    AssignFile(file, T("FIVE"));
    OpenFile(file, 2);
    uint8_t buffer[8];
    // Without a count the caller could not notice that 5 of 6 bytes came, so the shortage becomes
    // error 100.
    ReadBlock(file, buffer, 3, nullptr);
    EXPECT_EQ(IoStatus, 100);
    CloseFile(file);
    OpenFile(file, 1);
    ReadBlock(file, buffer, 5, nullptr);
    EXPECT_EQ(IoStatus, 0) << "exactly enough is not short";
    CloseFile(file);
}

TEST_F(FilesTest, WriteBlockWritesWholeRecordsAndGrows) {
    RecordFile file;
    AssignFile(file, T("OUT"));
    CreateNewFile(file, 2);
    ASSERT_EQ(IoStatus, 0);
    EXPECT_EQ(FileLength(file), 0);
    WriteBlock(file, "abcdef", 3);
    EXPECT_EQ(IoStatus, 0);
    // Lengths are in records: 6 bytes of two each are 3, and the next record makes it 4.
    EXPECT_EQ(FileLength(file), 3);
    EXPECT_TRUE(AtEnd(file));
    WriteBlock(file, "XY", 1);
    EXPECT_EQ(FileLength(file), 4);
    CloseFile(file);
    EXPECT_EQ(Read("OUT"), "abcdefXY");
}

TEST_F(FilesTest, ASecondHandleSeesTheGrowingSize) {
    uint16_t writer, reader, done;
    ASSERT_EQ(DosCreate("GROW", &writer), 0);
    ASSERT_EQ(DosOpen("GROW", DOS_READ, &reader), 0);
    ASSERT_EQ(DosWrite(writer, "12345", 5, &done), 0);
    int32_t size;
    ASSERT_EQ(DosSeek(reader, 0, DOS_SEEK_END, &size), 0);
    EXPECT_EQ(size, 5);
    char buffer[8];
    DosSeek(reader, 0, DOS_SEEK_SET, &size);
    DosRead(reader, buffer, 8, &done);
    EXPECT_EQ(done, 5);
    DosWrite(writer, "67", 2, &done);
    // The first read asked for 8 bytes and met the end after 5. Two bytes have been added through
    // the other handle since, so a buffer or an end mark kept from that read would hide them here.
    DosSeek(reader, 5, DOS_SEEK_SET, &size);
    DosRead(reader, buffer, 8, &done);
    EXPECT_EQ(std::string(buffer, done), "67") << "no stale read-ahead";
    DosClose(writer);
    DosClose(reader);
}

TEST_F(FilesTest, LargeReadsMatchTheFileAcrossTheReadAhead) {
    std::string bytes;
    // The pattern repeats after 251 bytes, a prime, so a block that is repeated or shifted by a
    // power of two does not match the expected bytes.
    for (int i = 0; i < 200000; i++) bytes += (char)(i * 31 % 251);
    Write("big", bytes);
    RecordFile file;
    AssignFile(file, T("BIG"));
    OpenFileReadOnly(file, 1);
    std::string back;
    uint8_t buffer[2048];
    uint16_t sizes[] = {2048, 1, 700, 40000, 3};
    for (int k = 0; !AtEnd(file); k++) {
        uint16_t done;
        // The 40000 is cut to the buffer's 2048, so a round of five reads takes 4800 bytes and its
        // odd sizes keep moving the position off any block boundary. After 41 rounds 3200 bytes
        // are left; the fourth read of the next round wants 2048 and gets the last 451, which is
        // why the count is appended and not the wish.
        uint16_t want = sizes[k % 5] > sizeof buffer ? sizeof buffer : sizes[k % 5];
        ReadBlock(file, buffer, want, &done);
        ASSERT_EQ(IoStatus, 0);
        back.append((char*)buffer, done);
    }
    CloseFile(file);
    EXPECT_EQ(back, bytes);
}

// --- Character streams -------------------------------------------------------------------------

TEST_F(FilesTest, WriteCharWritesEverythingByCloseText) {
    TextFile file = CreateText(T("OUT.TXT"));
    ASSERT_EQ(IoStatus, 0);
    std::string bytes;
    // 70000 goes past what a 16-bit count holds. The values 0 to 252 include line ends, zero and
    // Ctrl-Z, which have to arrive untranslated.
    for (int i = 0; i < 70000; i++) bytes += (char)(i % 253);
    for (unsigned char c : bytes) WriteChar(file, c);
    // The contents are compared after this call because written characters may still be waiting in
    // a buffer before it.
    CloseText(file);
    EXPECT_EQ(IoStatus, 0);
    EXPECT_EQ(Read("OUT.TXT"), bytes);
}

TEST_F(FilesTest, OpenTextOfAMissingFileFails) {
    OpenText(T("NONE.TXT"));
    EXPECT_EQ(IoStatus, 2);
}

// --- Directories -----------------------------------------------------------------------------

TEST_F(FilesTest, CurrentDirIsUpperCaseWithoutTrailingBackslash) {
    Text dir;
    CurrentDir(dir);
    // The root is the one folder that keeps its backslash; without it, "C:" would mean the drive's
    // current directory.
    EXPECT_EQ(S(dir), "C:\\");
    ChangeDir(T("work\\sub"));
    EXPECT_EQ(IoStatus, 0);
    CurrentDir(dir);
    EXPECT_EQ(S(dir), "C:\\WORK\\SUB");
    ChangeDir(T(".."));
    CurrentDir(dir);
    EXPECT_EQ(S(dir), "C:\\WORK");
    ChangeDir(T("\\"));
    CurrentDir(dir);
    EXPECT_EQ(S(dir), "C:\\");
}

struct ChangeCase {
    const char* Path;
    // The IoStatus that ChangeDir leaves.
    uint16_t Want;
    const char* Dir;  // CurrentDir afterwards, from C:\WORK
};
// Its name in GoogleTest's output, instead of the case's raw bytes.
[[maybe_unused]] static void PrintTo(const ChangeCase& c, std::ostream* os) { *os << c.Path; }

// Uses the folders of FilesTest; its test starts from C:\WORK, so that a refused change can be
// told from a move to the root.
class ChangeDirTest : public FilesTest, public ::testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeDirTest, DriveThenDirectory) {
    ASSERT_TRUE(ScriptSetCurrentDir("C:\\WORK"));
    ChangeDir(T(GetParam().Path));
    EXPECT_EQ(IoStatus, GetParam().Want);
    Text dir;
    CurrentDir(dir);
    EXPECT_EQ(S(dir), GetParam().Dir);
    // Drives count from 0 for A:, so this is C:, which has to stay current after a refused change
    // to D: or A: too.
    EXPECT_EQ(DosCurrentDrive(), 2);
}

// A refused change leaves the directory as it was. "C:" alone succeeds and moves nowhere, and
// "C:SUB", without a backslash behind the colon, counts from the current directory: C:\WORK
// becomes C:\WORK\SUB.
INSTANTIATE_TEST_SUITE_P(Paths, ChangeDirTest, ::testing::Values(
    ChangeCase{"C:", 0, "C:\\WORK"},
    ChangeCase{"c:", 0, "C:\\WORK"},
    ChangeCase{"D:", 15, "C:\\WORK"},
    ChangeCase{"A:\\", 15, "C:\\WORK"},
    ChangeCase{"C:\\", 0, "C:\\"},
    ChangeCase{"C:SUB", 0, "C:\\WORK\\SUB"},
    ChangeCase{"C:\\work\\SUB", 0, "C:\\WORK\\SUB"},
    ChangeCase{"C:\\NOPE", 3, "C:\\WORK"},
    ChangeCase{"SUB\\NOPE", 3, "C:\\WORK"},
    ChangeCase{"", 3, "C:\\WORK"}));

TEST_F(FilesTest, MakeDirCreatesAsGivenAndAnswers5And3) {
    MakeDir(T("C:\\work\\NewDir"));
    EXPECT_EQ(IoStatus, 0);
    EXPECT_TRUE(Exists("work/NewDir"));
    // The folder made as NewDir is found ignoring case, so this is an existing name and not a
    // second folder.
    MakeDir(T("C:\\WORK\\NEWDIR"));
    EXPECT_EQ(IoStatus, 5);
    MakeDir(T("C:\\WORK\\MISSING\\X"));
    EXPECT_EQ(IoStatus, 3);
}

struct FindCase {
    const char* Name;
    // The attributes to include in the search besides ordinary files; 0x10 admits directories.
    uint8_t Mask;
    uint16_t Error;
    // The attribute bits of the entry found: 0x01 read-only, 0x10 directory, 0x20 archive. A
    // read-only file thus gives 0x20 + 0x01 = 0x21. It is compared only where Error is 0.
    uint8_t Attribute;
};
// Its name in GoogleTest's output, instead of the case's raw bytes.
[[maybe_unused]] static void PrintTo(const FindCase& c, std::ostream* os) { *os << c.Name; }

// Adds an ordinary file, a read-only one and one whose name does not fit 8.3, which the table
// looks for both by wildcard and by its full name.
class FindEntryTest : public FilesTest, public ::testing::WithParamInterface<FindCase> {
protected:
    void SetUp() override {
        FilesTest::SetUp();
        Write("work/Readme.txt", "hello");
        Write("work/locked.dat", "x");
        MakeReadOnly("work/locked.dat");
        Write("work/a-much-longer-name.text", "x");
    }
};

TEST_P(FindEntryTest, ErrorAndAttribute) {
    const FindCase& c = GetParam();
    FindResult result;
    // A mark that no expected result uses, so that even a reset to 0 by FindEntry would show.
    IoStatus = 77;
    FindEntry(T(c.Name), c.Mask, result);
    EXPECT_EQ(LastFindError, c.Error);
    if (!c.Error) {
        EXPECT_EQ(result.Attribute, c.Attribute);
    }
    EXPECT_EQ(IoStatus, 77) << "FindEntry leaves IoStatus alone";
}

// A missing last part or a pattern without a match gives 2, a missing folder before it 3. The
// other drive gives 3 here as well, where opening a file on it gives 15.
INSTANTIATE_TEST_SUITE_P(Entries, FindEntryTest, ::testing::Values(
    FindCase{"C:\\", 0x10, 0, 0x10},
    FindCase{"c:\\", 0x10, 0, 0x10},
    FindCase{"D:\\", 0x10, 3, 0},
    FindCase{"C:\\WORK", 0x10, 0, 0x10},
    FindCase{"C:\\WORK\\SUB", 0x10, 0, 0x10},
    FindCase{"C:\\WORK\\SUB", 0x00, 2, 0},            // directories need the mask
    FindCase{"C:\\WORK\\README.TXT", 0x10, 0, 0x20},  // ordinary files are found too
    FindCase{"C:\\WORK\\LOCKED.DAT", 0x10, 0, 0x21},
    FindCase{"C:\\WORK\\NOPE", 0x10, 2, 0},
    FindCase{"C:\\NOPE\\README.TXT", 0x10, 3, 0},
    FindCase{"C:\\WORK\\*.TXT", 0x10, 0, 0x20},
    FindCase{"C:\\WORK\\R?ADME.*", 0x10, 0, 0x20},
    FindCase{"C:\\WORK\\*.XYZ", 0x10, 2, 0},
    FindCase{"C:\\WORK\\*.TEXT", 0x10, 2, 0},          // no 8.3 form, no wildcard match
    FindCase{"C:\\WORK\\A-MUCH-LONGER-NAME.TEXT", 0x10, 0, 0x20},
    FindCase{"C:\\WORK\\S*", 0x10, 0, 0x10}));

TEST_F(FilesTest, FindFirstReportsNameAndSize) {
    Write("work/Readme.txt", "hello");
    DosFound found;
    ASSERT_EQ(DosFindFirst("C:\\WORK\\*.TXT", 0x10, &found), 0);
    // The host's Readme.txt is listed in upper case, as a DOS directory would have it.
    EXPECT_STREQ(found.Name, "README.TXT");
    EXPECT_EQ(found.Size, 5);
}

TEST_F(FilesTest, RenameFileOntoExistingFailsAndToANewNameMoves) {
    Write("one", "1");
    Write("two", "2");
    RecordFile file;
    AssignFile(file, T("ONE"));
    RenameFile(file, T("TWO"));
    EXPECT_EQ(IoStatus, 5);
    EXPECT_EQ(Read("two"), "2");
    // Works only if the refused rename before it left the stream on its old name.
    RenameFile(file, T("Three"));
    EXPECT_EQ(IoStatus, 0);
    EXPECT_EQ(Read("Three"), "1");
    EXPECT_FALSE(Exists("one"));
    EraseFile(file);
    EXPECT_EQ(IoStatus, 0) << "the stream took its new name";
    EXPECT_FALSE(Exists("Three"));
}

TEST_F(FilesTest, ProgramPathIsWhatTheScriptSets) {
    ScriptSetProgramPath("C:\\WORK\\DEMO.EXE");
    Text path;
    ProgramPath(path);
    EXPECT_EQ(S(path), "C:\\WORK\\DEMO.EXE");
}

// --- The failure report ----------------------------------------------------------------------

struct ReportCase {
    uint16_t Code;
    // Segment in the high word and offset in the low one: 0x12345678 is printed as 1234:5678, four
    // hex digits to either side.
    uint32_t Place;
    const char* Line;
};
// Its name in GoogleTest's output, instead of the case's raw bytes.
[[maybe_unused]] static void PrintTo(const ReportCase& c, std::ostream* os) { *os << "code " << c.Code << ": " << c.Line; }

// Builds on ScriptTest directly, as the report needs no files.
class IoCheckTest : public ScriptTest, public ::testing::WithParamInterface<ReportCase> {};

TEST_P(IoCheckTest, ReportAndExitCode) {
    // Set before ScriptRun, so the run has to start without clearing it.
    IoStatus = GetParam().Code;
    uint32_t place = GetParam().Place;
    int code = ScriptRun([place] { IoCheck(place); });
    // ScriptRun gives -1 when the function returns without ending the program, which is what
    // IoCheck does on code 0. Otherwise the exit code is the error code itself.
    EXPECT_EQ(code, GetParam().Code ? GetParam().Code : -1);
    EXPECT_EQ(ScriptStdout(), GetParam().Line);
}

INSTANTIATE_TEST_SUITE_P(Reports, IoCheckTest, ::testing::Values(
    ReportCase{5, 0x12345678, "Runtime error 005 at 1234:5678.\r\n"},
    ReportCase{101, 0x0000ABCD, "Runtime error 101 at 0000:ABCD.\r\n"},
    ReportCase{150, 0xFFFF0001, "Runtime error 150 at FFFF:0001.\r\n"},
    ReportCase{0, 0x1, ""}));

TEST_F(ScriptTest, ExitProgramEndsWithItsCode) {
    // Ending with code 0 must be told apart from returning normally, which would give -1.
    EXPECT_EQ(ScriptRun([] { ExitProgram(0); }), 0);
    EXPECT_EQ(ScriptRun([] { ExitProgram(42); }), 42);
}

// --- Countdown faults -----------------------------------------------------------------------

TEST_F(FilesTest, TheNthWriteFailsOnceOrFromThenOn) {
    RecordFile file;
    AssignFile(file, T("OUT"));
    CreateNewFile(file, 1);
    // The countdown starts here: the second write from now fails with 5, and the fault is then
    // used up, which gives 0, 5, 0.
    ScriptFault(CALL_WRITE, 2, 5);
    std::vector<uint16_t> once;
    for (int k = 0; k < 3; k++) {
        WriteBlock(file, "x", 1);
        once.push_back(IoStatus);
    }
    EXPECT_EQ(once, (std::vector<uint16_t>{0, 5, 0}));
    // The last argument makes the fault stay from the first hit on, until the next ScriptFault for
    // writes replaces it.
    ScriptFault(CALL_WRITE, 1, 152, true);
    for (int k = 0; k < 3; k++) {
        WriteBlock(file, "x", 1);
        EXPECT_EQ(IoStatus, 152);
    }
    // The call itself succeeds but moves too few bytes; it is WriteBlock that notices the shortage
    // and turns it into 101.
    ScriptFault(CALL_WRITE, 1, FAULT_SHORT);
    WriteBlock(file, "x", 1);
    EXPECT_EQ(IoStatus, 101) << "a short write";
    CloseFile(file);
    // Seven writes were tried and two arrived, the first and the third: a failed one adds nothing,
    // and neither does a short write of a single byte.
    EXPECT_EQ(Read("OUT"), "xx");
}

TEST_F(FilesTest, FaultsReachEveryCall) {
    Write("f", "abc");
    ScriptFault(CALL_OPEN, 1, 4);
    RecordFile file;
    AssignFile(file, T("F"));
    OpenFile(file, 1);
    EXPECT_EQ(IoStatus, 4);
    OpenFile(file, 1);
    ASSERT_EQ(IoStatus, 0);
    ScriptFault(CALL_READ, 1, FAULT_SHORT);
    uint8_t buffer[3];
    ReadBlock(file, buffer, 3, nullptr);
    EXPECT_EQ(IoStatus, 100);
    ScriptFault(CALL_SEEK, 1, 25);
    // FileLength finds the size by seeking, so a fault in the seek comes out as its IoStatus.
    FileLength(file);
    EXPECT_EQ(IoStatus, 25);
    CloseFile(file);
    ScriptFault(CALL_MAKE_DIR, 1, 5);
    MakeDir(T("NEW"));
    EXPECT_EQ(IoStatus, 5);
    // The fault takes the place of the real call, so no folder may appear on the host.
    EXPECT_FALSE(Exists("NEW"));
}

// --- A real disk-full: the file-size limit in a child process --------------------------------

TEST_F(FilesTest, FileSizeLimitIsAShortWriteReported101) {
    std::string root = Root;
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set in the child because the limit holds for the whole process, and without privileges a
        // lowered hard limit cannot be raised again.
        struct rlimit limit = {3000, 3000};
        setrlimit(RLIMIT_FSIZE, &limit);
        int code = ScriptRun([] {
            static uint8_t chunk[2048];
            RecordFile file;
            AssignFile(file, T("FULL.DAT"));
            CreateNewFile(file, 1);
            IoCheck(1);
            WriteBlock(file, chunk, 2048);
            IoCheck(2);
            // 2048 bytes are in the file, so 3000 - 2048 = 952 more fit, and the write comes back
            // short. The different places passed to IoCheck show which step failed; only the last
            // one may report.
            WriteBlock(file, chunk, 2048);
            IoCheck(0x00020003);
        });
        bool reported = ScriptStdout() == "Runtime error 101 at 0002:0003.\r\n";
        _exit(reported ? code : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // A further write at the limit raises SIGXFSZ, which by default kills the process, so trying
    // again for the remaining bytes could end here.
    ASSERT_TRUE(WIFEXITED(status)) << "the child was killed (SIGXFSZ?)";
    EXPECT_EQ(WEXITSTATUS(status), 101);
    EXPECT_EQ(Read("FULL.DAT").size(), 3000u) << "the bytes that fitted stay";
}

// Names with bytes 80h and up: code page 437 on the DOS side, UTF-8 on the host's. A
// DOS name that is valid UTF-8 already is a host name passed through and stays.
TEST(HostNamesTest, CodePage437AndUtf8) {
    struct {
        const char *Dos, *Host;
    } cases[] = {
        {"PLAIN.TXT", "PLAIN.TXT"},
        {"CAF\x90.TXT", "CAF\xc3\x89.TXT"},           // É
        {"R\x82SUM\xe9", "R\xc3\xa9SUM\xce\x98"},      // é, Θ
        {"\xb0\xdb", "\xe2\x96\x91\xe2\x96\x88"},      // ░█
    };
    for (const auto& c : cases) {
        // Checked in both directions, so that a name listed from the host can be handed back and
        // leads to the same file.
        EXPECT_EQ(HostFromDos(c.Dos), c.Host) << c.Dos;
        EXPECT_EQ(DosFromHost(c.Host), c.Dos) << c.Host;
    }
    // Read as code page 437, these two bytes would be two separate characters and be converted
    // again, so the check for valid UTF-8 has to come first.
    EXPECT_EQ(HostFromDos("caf\xc3\xa9"), "caf\xc3\xa9") << "valid UTF-8 stays";
    EXPECT_EQ(DosFromHost("\xe4\xb8\xad"), "\xe4\xb8\xad") << "no byte in code page 437: as it is";
    EXPECT_EQ(DosFromHost("bad\xff"), "bad\xff") << "not UTF-8: as it is";
}

// A name made from code page 437 is made as its UTF-8, found again by its DOS name, and
// listed in DOS form.
TEST_F(FilesTest, ACodePage437NameIsMadeAsItsUtf8) {
    uint16_t handle;
    ASSERT_EQ(DosCreate("WORK\\CAF\x90.TXT", &handle), 0);
    ASSERT_EQ(DosClose(handle), 0);
    EXPECT_TRUE(std::filesystem::exists(Host("work/CAF\xc3\x89.TXT")));
    ASSERT_EQ(DosOpen("WORK\\CAF\x90.TXT", 0, &handle), 0);
    EXPECT_EQ(DosClose(handle), 0);
    DosFound found;
    // Patterns are matched against the DOS form, where the accented letter is one byte; the host's
    // name has two bytes there.
    ASSERT_EQ(DosFindFirst("WORK\\CAF*.*", 0, &found), 0);
    EXPECT_STREQ(found.Name, "CAF\x90.TXT");
    ASSERT_EQ(DosMakeDir("WORK\\R\x82SUM"), 0);
    ASSERT_EQ(DosChangeDir("WORK\\R\x82SUM"), 0);
    char current[256];
    // The result has neither drive nor leading backslash, unlike the one from CurrentDir.
    ASSERT_EQ(DosCurrentDirOf(0, current), 0);
    EXPECT_STREQ(current, "WORK\\R\x82SUM");
}
