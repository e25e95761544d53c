// The relpack binary: exit codes, one-line messages, help, and the demo package built
// from the real host stub.
#include "fixture.h"

// Drives relpack from its command line through RunRelpack and checks the exit code, stdout and
// stderr of each run. Packages are built in the scratch directory, then verified, listed or
// extracted by later runs, so a build has to succeed before the checks that follow it mean
// anything. The expected codes are 0 for success, 1 for a refused source, 2 for a usage error, 3
// for an unsound package and 4 for a missing one. A table of command lines covers help and usage
// texts; the demo tests use the real host stub and the demo's own files.
class Cli : public Scratch {};

TEST_F(Cli, VerifyExitCodesAndMessages) {
    WriteBytes(dir / "r" / "ONE", Pattern(100, 1));
    fs::path stub = MakeStub();
    std::string build = "build " + (dir / "r").string() + " -o " + (dir / "PKG").string() + " --stub " +
                        stub.string() + " --releaser X --date 31-08-97 --time 00:14";
    ASSERT_EQ(RunRelpack(build), 0);
    std::string out, err;
    EXPECT_EQ(RunRelpack("verify " + (dir / "PKG").string(), &out, &err), 0);
    // The payload equals the file's 100 bytes because this body is stored; one that deflated would
    // give a smaller number.
    EXPECT_NE(out.find("sound: 1 entries, 100 payload bytes"), std::string::npos) << out;

    // The payload comes last in the package, so this cuts ONE's body to 99 bytes and leaves the
    // image whole; the message must therefore name the entry.
    fs::resize_file(dir / "PKG", fs::file_size(dir / "PKG") - 1);
    EXPECT_EQ(RunRelpack("verify " + (dir / "PKG").string(), &out, &err), 3);
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_NE(err.find("entry 1 \"ONE\" is incomplete"), std::string::npos) << err;

    EXPECT_EQ(RunRelpack("verify " + stub.string(), &out, &err), 3);  // never stamped: no sound block
    EXPECT_EQ(RunRelpack("verify " + (dir / "missing").string(), &out, &err), 4);
}

TEST_F(Cli, RefusalsAndUsageErrors) {
    // The list names itself as the source file, so the file exists and only the entry's name,
    // A.TXT, is left to refuse.
    WriteText(dir / "pkg.lst", "word A.TXT pkg.lst\n");
    std::string err;
    EXPECT_EQ(RunRelpack("build " + (dir / "pkg.lst").string() + " -o " + (dir / "PKG").string() + " --stub " +
                             MakeStub().string() + " --releaser X",
                         nullptr, &err),
              1);
    EXPECT_NE(err.find("a word-coded entry's name must end in"), std::string::npos) << err;
    // A refused build must leave no output file.
    EXPECT_FALSE(fs::exists(dir / "PKG"));
    EXPECT_EQ(RunRelpack("build " + (dir / "pkg.lst").string() + " --releaser X"), 2);  // no -o
    // The test creates no x, so code 2 also shows that the target is refused before the source
    // matters.
    EXPECT_EQ(RunRelpack("build x -o y --releaser X --target amiga"), 2);
    EXPECT_EQ(RunRelpack("frobnicate"), 2);
}

struct Usage {
    // Also becomes the test's name, so it must be unique and hold only letters and digits.
    const char* what;
    const char* args;
    int code;
    const char* out;  // part of stdout, or ""
    const char* err;  // part of stderr, or ""
};
// Its name in GoogleTest's output, instead of the case's raw bytes.
[[maybe_unused]] static void PrintTo(const Usage& c, std::ostream* os) { *os << c.what; }

class CommandLine : public Scratch, public ::testing::WithParamInterface<Usage> {};

TEST_P(CommandLine, AnswersWithItsCodeAndText) {
    const Usage& u = GetParam();
    std::string out, err;
    EXPECT_EQ(RunRelpack(u.args, &out, &err), u.code) << out << err;
    if (*u.out) {
        EXPECT_NE(out.find(u.out), std::string::npos) << "stdout: " << out;
    }
    // A row expects text on one stream only: with err set stdout must be empty, otherwise stderr
    // must be. A row that set both could not pass.
    if (*u.err) {
        EXPECT_NE(err.find(u.err), std::string::npos) << "stderr: " << err;
        EXPECT_EQ(out, "");
    } else {
        EXPECT_EQ(err, "");
    }
}

// A macro, so that it joins the neighbouring string literals in the rows below.
#define COMMANDS "the commands are build, list, verify, extract, preview, picture, web, help (relpack help COMMAND shows one)"
// Texts are matched as substrings. Those ending in "(" also pin the end of the list: "missing
// --output (" fails if anything else is reported missing after it.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLine,
    ::testing::Values(
        Usage{"Help", "help", 0, "Usage: relpack [OPTIONS] SUBCOMMAND", ""},
        Usage{"HelpOfACommandShowsItAndRunsNothing", "help build", 0, "Usage: relpack build [OPTIONS] SOURCE", ""},
        Usage{"HelpOfACommandsOwnCommand", "help picture fit", 0, "Usage: relpack picture fit [OPTIONS] ART", ""},
        Usage{"HelpOfAnUnknownCommandsOwnCommand", "help picture fot", 2, "",
              "relpack: picture has no command \"fot\"; its commands are fit\n"},
        Usage{"HelpOfAnUnknownCommand", "help bulid", 2, "", "unknown command \"bulid\"; " COMMANDS},
        Usage{"UnknownCommand", "bulid x -o y", 2, "", "relpack: unknown command \"bulid\"; " COMMANDS},
        Usage{"NoCommandShowsTheCommands", "", 2, "", "Subcommands:\n  build "},
        Usage{"EveryMissingOptionAtOnce", "build", 2, "",
              "relpack build: missing SOURCE, --output, --releaser (relpack help build shows the options)\n"},
        Usage{"TheRestMissing", "build rel --releaser X", 2, "", "relpack build: missing --output ("},
        Usage{"MissingArguments", "extract", 2, "", "relpack extract: missing PACKAGE, DIR ("}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Cli, VersionIsTheProjectVersion) {
    std::string out;
    ASSERT_EQ(RunRelpack("--version", &out), 0);
    EXPECT_EQ(out, "relpack " RELPACK_VERSION "\n");
}

TEST_F(Cli, HelpListsTheUserCommandsAndHidesTheBuildOnes) {
    std::string out;
    EXPECT_EQ(RunRelpack("--help", &out), 0);
    for (const char* c : {"build", "list", "verify", "extract", "preview", "picture"}) EXPECT_NE(out.find(c), std::string::npos) << c;
    // Matches anywhere in the help, so even a word containing "stamp" in a description would fail
    // here.
    EXPECT_EQ(out.find("stamp"), std::string::npos);
    EXPECT_EQ(out.find("picture-inc"), std::string::npos);
    // The hidden commands still have to answer --help.
    for (const char* c : {"build", "list", "verify", "extract", "preview", "picture", "picture fit", "stamp", "picture-inc"}) {
        EXPECT_EQ(RunRelpack(std::string(c) + " --help", &out), 0) << c;
        EXPECT_NE(out.find("Usage"), std::string::npos) << c;
    }
}

TEST_F(Cli, DemoPackageFromTheHostStubInstallsTheDemoRelease) {
    fs::path stub = BuildDir() / "relinst";
    ASSERT_TRUE(fs::exists(stub)) << stub;
    ASSERT_EQ(RunRelpack("build " + (SourceDir() / "demo" / "demo.lst").string() + " -o " + (dir / "DEMO").string() +
                         " --stub " + stub.string() + " --releaser DEMOCREW --date 31-08-97 --time 00:14"),
              0);
    std::string out;
    EXPECT_EQ(RunRelpack("verify " + (dir / "DEMO").string(), &out), 0) << out;
    EXPECT_EQ(RunRelpack("list " + (dir / "DEMO").string(), &out), 0);
    // The image is the stub padded to whole 4 KiB blocks.
    std::string image = std::to_string((fs::file_size(stub) + 4095) / 4096 * 4096);
    // The payload starts where the padded image ends: a stub of 10000 bytes would give 14095 /
    // 4096 = 3 blocks, 12288.
    EXPECT_NE(out.find("payload offset  " + image), std::string::npos) << out;
    // The stub's built-in picture is the one relpack knows as the default.
    EXPECT_NE(out.find("target          Linux ELF\nimage           " + image +
                       " bytes\npicture         default\n"),
              std::string::npos) << out;
    EXPECT_NE(out.find("   7  dir           0  -              EXTRAS        ."), std::string::npos) << out;
    EXPECT_NE(out.find("  17  file          5  stored         SETUP.CFG     EXTRAS"), std::string::npos) << out;
    ASSERT_EQ(RunRelpack("extract " + (dir / "DEMO").string() + " " + (dir / "out").string()), 0);
    // Walks the source tree, so a lost or changed file fails, but an extra extracted file or a
    // missing empty directory does not.
    for (auto& e : fs::recursive_directory_iterator(SourceDir() / "demo" / "release")) {
        if (!e.is_regular_file()) continue;
        fs::path rel = fs::relative(e.path(), SourceDir() / "demo" / "release");
        EXPECT_EQ(ReadBytes(dir / "out" / rel), ReadBytes(e.path())) << rel;
    }
}

TEST_F(Cli, PreviewOfTheDefaultPictureIsA720x400Png) {
    fs::path png = dir / "pic.png";
    ASSERT_EQ(RunRelpack("preview " + (SourceDir() / "demo" / "picture.ans").string() + " -o " + png.string()), 0);
    auto bytes = ReadBytes(png);
    // The height read below ends at byte 23.
    ASSERT_GT(bytes.size(), 24u);
    EXPECT_EQ(0, std::memcmp(bytes.data(), "\x89PNG\r\n\x1a\n", 8));
    // PNG numbers are big-endian. The width follows the 8-byte signature and the first chunk's
    // 4-byte length and 4-byte type, hence offset 16; 00 00 02 D0 there reads as 720.
    auto be32 = [&](size_t at) { return uint32_t(bytes[at] << 24 | bytes[at + 1] << 16 | bytes[at + 2] << 8 | bytes[at + 3]); };
    EXPECT_EQ(be32(16), 720u);  // 80 columns of the 9-pixel VGA font
    EXPECT_EQ(be32(20), 400u);  // 25 rows of 16
}
