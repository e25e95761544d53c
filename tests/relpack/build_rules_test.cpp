// relpack build's rules, through the real binary: the platform a package is for and the
// names it may have, what a source folder leaves out, the messages that name a fix, the
// summary line, what list and verify say about the platform and picture, and dates.
#include "block.h"
#include "error.h"
#include "fixture.h"

namespace {

// Turns the synthetic stub into one of the given kind by its first bytes: "MZ" with a
// header declaring the whole file as the image, an ELF magic, or for any other kind left as
// it is (its random first bytes are neither).
fs::path Kinded(const fs::path& stub, const std::string& kind) {
    auto bytes = ReadBytes(stub);
    if (kind == "mz") {
        // The header holds the bytes used in the last 512-byte page, then the number of pages,
        // both low byte first. For a stub of 6,899 bytes that is 243 and 14, as 13 full pages and
        // 243 bytes make 6,899.
        uint32_t n = uint32_t(bytes.size());
        uint8_t header[6] = {'M', 'Z', uint8_t(n % 512), uint8_t((n % 512) >> 8), uint8_t((n + 511) / 512),
                             uint8_t(((n + 511) / 512) >> 8)};
        std::copy(header, header + 6, bytes.begin());
    } else if (kind == "elf") {
        // The literal is split because E is a hex digit and would otherwise be read as part of the
        // escape.
        std::copy_n("\x7F" "ELF", 4, bytes.begin());
    }
    // The result is a copy named after its kind, such as stub.elf, and the plain stub stays beside
    // it. The list of permitted leftovers in BuildRules relies on these names.
    fs::path out = stub.string() + "." + kind;
    WriteBytes(out, bytes);
    return out;
}

struct Rule {
    const char* what;
    const char* stub;     // "mz", "elf" or "" (no --stub)
    const char* args;     // after "build SRC"; {DIR} stands for the scratch folder
    int code;
    const char* expected; // part of stdout (code 0) or stderr
};
// Its name in GoogleTest's output, instead of the case's raw bytes.
[[maybe_unused]] static void PrintTo(const Rule& c, std::ostream* os) { *os << c.what; }

// Replaces every {DIR}, five characters long, searching from the start again each time. The
// folder's own path must not contain {DIR}, or the loop would never end.
std::string Expand(std::string s, const fs::path& dir) {
    for (size_t at; (at = s.find("{DIR}")) != std::string::npos;) s.replace(at, 5, dir.string());
    return s;
}

}  // namespace

class Release : public Scratch {
protected:
    // A release folder of two files, 11,150 bytes in all, plus a list file beside it.
    void SetUp() override {
        // The base class has to go first, since it provides the scratch folder that dir names.
        Scratch::SetUp();
        WriteBytes(dir / "src" / "GAME.EXE", Pattern(11000, 1));
        WriteBytes(dir / "src" / "README.TXT", Pattern(150, 2));
        WriteText(dir / "pkg.lst", "file GAME.EXE src/GAME.EXE\n");
    }
    // Returns the command line without running it, though it does write the stub files it names.
    // Releaser, date and time are fixed, so that two builds of the same source can be compared
    // byte for byte.
    std::string Build(const std::string& source, const std::string& stubKind, const std::string& args) {
        std::string line = "build " + source + " --releaser X --time 00:14 " + Expand(args, dir);
        // A case that tests dates passes its own --date, and then the default one must not be
        // added as well.
        if (args.find("--date") == std::string::npos) line += " --date 31-08-97";
        // An empty kind leaves --stub out, so relpack has to find a stub by its default target.
        if (!stubKind.empty()) line += " --stub " + Kinded(MakeStub(), stubKind).string();
        return line;
    }
};

// The size in the HostSummary case is the image plus the payload. The stub of 6,899 bytes is
// padded to 8,192, and 8,192 + 11,150 = 19,342.
class BuildRules : public Release, public ::testing::WithParamInterface<Rule> {};

TEST_P(BuildRules, AnswersWithItsCodeAndMessage) {
    const Rule& r = GetParam();
    std::string out, err;
    EXPECT_EQ(RunRelpack(Build((dir / "src").string(), r.stub, r.args), &out, &err), r.code) << out << err;
    // A rule gives a single text to look for: in stdout when the build is meant to succeed, in
    // stderr when it is meant to be refused.
    const std::string& shown = r.code == 0 ? out : err;
    EXPECT_NE(shown.find(Expand(r.expected, dir)), std::string::npos) << "got: " << shown;
    if (r.code != 0) {
        // A refused build must leave neither a package nor a temporary file. The names listed are
        // those the fixture and Kinded may have made.
        EXPECT_EQ(Leftovers(dir, {"src", "pkg.lst", "stub", "stub.mz", "stub.elf", "stub.x"}), std::vector<std::string>{});
    }
}

// The synthetic stub is 300 + 6376 (the block) + 123 = 6,899 bytes.
INSTANTIATE_TEST_SUITE_P(
    Cases, BuildRules,
    ::testing::Values(
        Rule{"HostNamedExe", "elf", "-o {DIR}/FORGOT.EXE", 1,
             "FORGOT.EXE: a name ending in .EXE is for a DOS program, but the stub is Linux ELF (a host "
             "package), which DOS cannot run; build with --target dos"},
        Rule{"HostNamedCom", "elf", "-o {DIR}/forgot.com", 1, "a name ending in .COM is for a DOS program"},
        Rule{"OtherStubNamedExe", "x", "-o {DIR}/P.EXE", 1, "the stub is neither DOS MZ nor Linux ELF"},
        Rule{"HostSummary", "elf", "-o {DIR}/PKG", 0,
             "wrote {DIR}/PKG: host, 2 entries, 11,150 payload bytes, 19,342 bytes\n"},
        Rule{"DosSummary", "mz", "-o {DIR}/P.EXE", 0, "wrote {DIR}/P.EXE: dos, 2 entries"},
        Rule{"TargetFitsStub", "elf", "-o {DIR}/PKG --target host", 0, "host, 2 entries"},
        Rule{"DosTargetHostStub", "elf", "-o {DIR}/P.EXE --target dos", 1,
             "is Linux ELF, not a dos stub (DOS MZ); drop --target"},
        Rule{"HostTargetDosStub", "mz", "-o {DIR}/PKG --target host", 1, "is DOS MZ, not a host stub"},
        Rule{"PictureMissing", "elf", "-o {DIR}/PKG --picture {DIR}/nope.ans", 1,
             "picture {DIR}/nope.ans does not exist; --picture takes a 4000-byte .bin screen or an .ans file"},
        Rule{"PictureIsAFolder", "elf", "-o {DIR}/PKG --picture {DIR}/src", 1, "is not a file; --picture takes"},
        Rule{"LeapDay", "elf", "-o {DIR}/PKG --date 29-02-01", 1,
             "date \"29-02-01\": 2001 is not a leap year, so February has 28 days"}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Release, QuietPrintsNothing) {
    std::string out, err;
    ASSERT_EQ(RunRelpack(Build((dir / "src").string(), "elf", "-o " + (dir / "PKG").string() + " --quiet"), &out, &err), 0);
    // Joining both streams checks them together: neither the summary nor a warning may appear.
    EXPECT_EQ(out + err, "");
}

TEST_F(Release, TargetDefaultsToDos) {
    std::string out, err;
    int code = RunRelpack(Build((dir / "src").string(), "", "-o " + (dir / "P.EXE").string()), &out, &err);
    if (fs::exists(BuildDir() / "relinst.exe")) {
        EXPECT_EQ(code, 0) << err;
        EXPECT_NE(out.find(": dos, 2 entries"), std::string::npos) << out;
        ASSERT_EQ(RunRelpack("list " + (dir / "P.EXE").string(), &out), 0);
        // The image packed (its length the payload offset) and unpacked (as linked).
        size_t at = out.find("payload offset  ");
        ASSERT_NE(at, std::string::npos) << out;
        std::string offset = out.substr(at + 16, out.find('\n', at) - at - 16);
        EXPECT_NE(out.find("target          DOS MZ\nimage           " + offset + " bytes packed, " +
                           std::to_string(fs::file_size(BuildDir() / "relinst-unpacked.exe")) + " unpacked\n"
                           "picture         default\n"),
                  std::string::npos) << out;
        EXPECT_LT(std::stoul(offset), fs::file_size(BuildDir() / "relinst-unpacked.exe"));
    } else {  // a build without the DOS stub: the default still looks for it
        EXPECT_EQ(code, 4);
        EXPECT_NE(err.find("the dos stub is missing (looked for " + (BuildDir() / "relinst.exe").string() + " and "),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find("); build it, name a stub with --stub"), std::string::npos) << err;
    }
    EXPECT_EQ(RunRelpack("build --help", &out), 0);
    EXPECT_NE(out.find("--target TEXT:{host,dos}=dos"), std::string::npos) << out;
    EXPECT_NE(out.find("YY 80-99 is 1980-1999, 00-79 is 2000-2079"), std::string::npos) << out;
}

TEST_F(Release, ListAndVerifyNameThePlatformImageAndPicture) {
    fs::path pkg = dir / "PKG", painted = dir / "PAINTED";
    // Both packages use the synthetic ELF stub and differ in the picture: the first keeps the
    // stub's own, the second is given the demo picture.
    ASSERT_EQ(RunRelpack(Build((dir / "src").string(), "elf", "-q -o " + pkg.string())), 0);
    ASSERT_EQ(RunRelpack(Build((dir / "src").string(), "elf",
                               "-q -o " + painted.string() + " --picture " + (SourceDir() / "demo" / "picture.ans").string())),
              0);
    std::string out;
    ASSERT_EQ(RunRelpack("list " + pkg.string(), &out), 0);
    EXPECT_NE(out.find("target          Linux ELF\nimage           8192 bytes\npicture         custom\n"),
              std::string::npos) << out;  // the synthetic stub's picture is all zero bytes
    ASSERT_EQ(RunRelpack("verify " + pkg.string(), &out), 0);
    EXPECT_NE(out.find("sound: 2 entries, 11,150 payload bytes; Linux ELF, image 8,192 bytes, custom picture"),
              std::string::npos) << out;
    ASSERT_EQ(RunRelpack("verify " + painted.string(), &out), 0);
    // The picture was passed with --picture and still counts as the default. What decides is what
    // the picture holds, not whether the option was used.
    EXPECT_NE(out.find(", default picture"), std::string::npos) << out;
}

TEST_F(Release, ASourceFolderLeavesOutDotFilesAndTheOutputItself) {
    WriteText(dir / "src" / ".hidden", "x");
    // The whole folder is skipped and counted once, so the config file in it does not add to the
    // number of dot-files.
    WriteText(dir / "src" / ".git" / "config", "x");
    WriteText(dir / "src" / "SUB" / "A.TXT", "a");
    WriteText(dir / "src" / "SUB" / ".A.TXT.swp", "x");
    fs::path pkg = dir / "src" / "PKG";
    std::string out, err;
    ASSERT_EQ(RunRelpack(Build((dir / "src").string(), "elf", "-o " + pkg.string()), &out, &err), 0) << err;
    // The four entries are GAME.EXE, README.TXT, the folder SUB and SUB/A.TXT. The one byte of
    // A.TXT makes the payload 11,150 + 1 = 11,151, and with the image of 8,192 the package has
    // 19,343 bytes.
    EXPECT_NE(out.find(": host, 4 entries, 11,151 payload bytes, 19,343 bytes; skipped 2 dot-files and 1 dot-folder\n"),
              std::string::npos) << out;
    auto first = ReadBytes(pkg);
    // Rebuilding into the same place must not pack the package it replaces.
    ASSERT_EQ(RunRelpack(Build((dir / "src").string(), "elf", "-o " + pkg.string()), &out, &err), 0) << err;
    EXPECT_NE(out.find(": host, 4 entries, 11,151 payload bytes, 19,343 bytes; skipped 2 dot-files, 1 dot-folder and the previous output\n"),
              std::string::npos) << out;
    // With the date and time fixed, the second package must match the first exactly. A difference
    // would mean that the earlier output had found its way into the new one.
    EXPECT_EQ(ReadBytes(pkg), first);
    ASSERT_EQ(RunRelpack("list " + pkg.string(), &out), 0);
    EXPECT_EQ(out.find("PKG "), std::string::npos) << out;
    // Packaged names are in upper case, so a .git folder packed by mistake would be listed as
    // .GIT.
    EXPECT_EQ(out.find(".GIT"), std::string::npos) << out;
}

struct SourceCase {
    const char* what;
    const char* list;      // the list file's text; "" builds from the folder src
    const char* file;      // a file to add below the scratch folder, or ""
    const char* expected;
    // Counted as newlines in stderr, so the last line has to end in one as well.
    int lines;             // of the message: the problems, then the fixes
};
// Its name in GoogleTest's output, instead of the case's raw bytes.
[[maybe_unused]] static void PrintTo(const SourceCase& c, std::ostream* os) { *os << c.what; }

class SourceMessages : public Release, public ::testing::WithParamInterface<SourceCase> {};

TEST_P(SourceMessages, NameTheFix) {
    const SourceCase& c = GetParam();
    if (*c.file) WriteText(dir / c.file, "x");
    std::string source = (dir / "src").string();
    // A list text replaces the pkg.lst that the fixture wrote and becomes the source. Its relative
    // paths, such as src/GAME.EXE, start from the folder that holds the list.
    if (*c.list) {
        WriteText(dir / "pkg.lst", c.list);
        source = (dir / "pkg.lst").string();
    }
    std::string err;
    // The output lies inside src on purpose, so that a list can name src/PKG as a source and meet
    // the package being written.
    EXPECT_EQ(RunRelpack(Build(source, "elf", "-o " + (dir / "src" / "PKG").string()), nullptr, &err), 1);
    EXPECT_NE(err.find(c.expected), std::string::npos) << "got: " << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), c.lines) << err;
    // Nothing written: no package, or the one already there left as it was.
    if (std::string(c.file) == "src/PKG") {
        // The old file held the single byte x, and a refused build must not have truncated or
        // replaced it.
        EXPECT_EQ(ReadBytes(dir / "src" / "PKG"), std::vector<uint8_t>{'x'});
    } else {
        EXPECT_FALSE(fs::exists(dir / "src" / "PKG"));
    }
}

// A long name gives two lines, the problem and then the fix. The other cases put both on a single
// line. The names in the first two have 16 characters: 12, the dot and 3.
INSTANTIATE_TEST_SUITE_P(
    Cases, SourceMessages,
    ::testing::Values(
        SourceCase{"LongNameInFolder", "", "src/LONGFILENAME.TXT",
                   "\"LONGFILENAME.TXT\" is not a legal DOS 8.3 name: it has 16 characters; a DOS name has at "
                   "most 8, a dot and 3\nrename such files and folders, or build from a package list file, whose "
                   "lines give each file a packaged name of its own (\"file NAME SOURCE\")\n",
                   2},
        SourceCase{"LongNameInList", "file LONGFILENAME.TXT src/GAME.EXE\n", "",
                   "line 1 of pkg.lst: \"LONGFILENAME.TXT\" is not a legal DOS 8.3 name: it has 16 characters; "
                   "a DOS name has at most 8, a dot and 3\ngive such lines a legal NAME",
                   2},
        SourceCase{"BinaryFileAsSource", "MZ\x01\x02\x03 binary\n", "",
                   "pkg.lst is a file but not a package list file (it holds binary data); to pack a file, give "
                   "the folder that holds it",
                   1},
        SourceCase{"TextFileAsSource", "Welcome to our release\n", "",
                   "line 1 of pkg.lst: unknown keyword \"Welcome\" (use file, dir or word); if pkg.lst is not a "
                   "package list file but a file to pack, give the folder that holds it",
                   1},
        SourceCase{"ListPacksTheOutput", "file GAME.EXE src/GAME.EXE\nfile OLD.EXE src/PKG\n", "src/PKG",
                   "src/PKG is the package being written; it cannot hold itself", 1}),
    [](const auto& info) { return std::string(info.param.what); });

// Every entry the installer would refuse is named in one run, one line each, and the fixes
// once, on the last line.
TEST_F(Release, EveryBadEntryIsNamedAtOnce) {
    WriteText(dir / "src" / "read me.txt", "x");
    WriteText(dir / "src" / "CON.TXT", "x");
    WriteText(dir / "src" / "SUB" / "LONGNAME12.TXT", "x");
    WriteText(dir / "src" / "SUB" / "DEEP" / "A", "x");
    WriteText(dir / "src" / "SUB" / "README.TX_", "x");  // installed as it is: no problem
    WriteText(dir / "src" / "AAAAAAAA" / "BBBBBBBB" / "CCCCCCCC" / "DDDDDDDD" / "E", "x");
    std::string err;
    ASSERT_EQ(RunRelpack(Build((dir / "src").string(), "elf", "-o " + (dir / "PKG").string()), nullptr, &err), 1);
    std::string src = (dir / "src").string();
    std::vector<std::string> lines = {
        "relpack: folder " + src + "/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD: folder \"AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\" is 35 "
        "characters deep; DOS keeps 64 characters of a directory's path, so it would leave less than 30 for the "
        "destination",
        "file " + src + "/CON.TXT: \"CON.TXT\" is not a legal DOS 8.3 name: it is the name of a DOS device",
        "file " + src + "/read me.txt: \"READ ME.TXT\" is not a legal DOS 8.3 name: character ' ' is not allowed",
        "file " + src + "/SUB/LONGNAME12.TXT: \"LONGNAME12.TXT\" is not a legal DOS 8.3 name: it has 14 characters; a "
        "DOS name has at most 8, a dot and 3",
        "move such folders up, at most 33 characters below the destination; rename such files and folders, or build "
        "from a package list file, whose lines give each file a packaged name of its own (\"file NAME SOURCE\")",
    };
    std::string expected;
    for (const auto& line : lines) expected += line + "\n";
    EXPECT_EQ(err, expected);
    EXPECT_FALSE(fs::exists(dir / "PKG"));
}

// A link inside the source folder is followed and counted; one that leads out of it is
// refused unless --follow-links.
TEST_F(Release, LinksAreCountedAndLinksOutNeedFollowLinks) {
    WriteText(dir / "outside" / "EXTRA.TXT", "outside");
    // This link stays within src, so it is not among the refusals below, even without
    // --follow-links.
    fs::create_symlink(dir / "src" / "GAME.EXE", dir / "src" / "COPY.EXE");
    fs::create_symlink(dir / "outside" / "EXTRA.TXT", dir / "src" / "EXTRA.TXT");
    fs::create_directory_symlink(dir / "outside", dir / "src" / "MORE");
    std::string out, err;
    // The line is kept and used twice, so both runs have the same stub and differ only in
    // --follow-links.
    std::string build = Build((dir / "src").string(), "elf", "-o " + (dir / "PKG").string());
    ASSERT_EQ(RunRelpack(build, &out, &err), 1);
    // Both outward links are named in the same run, the one to a file and the one to a folder, and
    // the option that permits them comes once at the end.
    EXPECT_EQ(err, "relpack: " + (dir / "src" / "EXTRA.TXT").string() + " is a symbolic link to " +
                       (dir / "outside" / "EXTRA.TXT").string() + ", outside the source folder\n" +
                       (dir / "src" / "MORE").string() + " is a symbolic link to " + (dir / "outside").string() +
                       ", outside the source folder\n--follow-links packs what such links point to\n");
    EXPECT_FALSE(fs::exists(dir / "PKG"));
    ASSERT_EQ(RunRelpack(build + " --follow-links", &out, &err), 0) << err;
    // The six entries are GAME.EXE, README.TXT, COPY.EXE, EXTRA.TXT, the folder MORE and
    // MORE/EXTRA.TXT. Their payload is 11,150 + 11,000 + 7 + 7 = 22,164 bytes, and the image of
    // 8,192 brings the package to 30,356.
    EXPECT_NE(out.find(": host, 6 entries, 22,164 payload bytes, 30,356 bytes; followed 3 symbolic links\n"),
              std::string::npos) << out;
    ASSERT_EQ(RunRelpack("extract " + (dir / "PKG").string() + " " + (dir / "out").string(), &out, &err), 0) << err;
    // The package holds what the links point to, so extracting gives the contents of the targets.
    EXPECT_EQ(ReadBytes(dir / "out" / "COPY.EXE"), ReadBytes(dir / "src" / "GAME.EXE"));
    EXPECT_EQ(ReadBytes(dir / "out" / "MORE" / "EXTRA.TXT"), ReadBytes(dir / "outside" / "EXTRA.TXT"));
}

TEST(Dates, AreDaysOfTheCalendarWithYears80To99In1900s) {
    struct Case {
        const char* date;
        const char* refusal;  // "" when the date is accepted
    };
    // The pairs around the turn of the window matter most: 80 is 1980, a leap year, while 79 is
    // 2079, which is not. A day or month of 0 is refused like one that is too high.
    const Case cases[] = {
        {"29-02-00", ""},  // 2000 is a leap year
        {"29-02-96", ""},
        {"29-02-80", ""},
        {"28-02-01", ""},
        {"31-12-79", ""},
        {"29-02-01", "2001 is not a leap year"},
        {"29-02-81", "1981 is not a leap year"},
        {"29-02-79", "2079 is not a leap year"},
        {"31-04-97", "month 4 has no day 31"},
        {"30-02-96", "month 2 has no day 30"},
        {"00-01-97", "month 1 has no day 0"},
        {"01-13-97", "there is no month 13"},
        {"01-00-97", "there is no month 0"},
    };
    for (const Case& c : cases) {
        // Stays empty when CheckDate does not throw, which is how an accepted date is told from a
        // refused one.
        std::string message;
        try {
            relpack::CheckDate(c.date);
        } catch (const relpack::Failure& f) {
            message = f.what();
        }
        if (*c.refusal) EXPECT_NE(message.find(c.refusal), std::string::npos) << c.date << ": " << message;
        else EXPECT_EQ(message, "") << c.date;
    }
}
