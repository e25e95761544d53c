// relpack as a tool that is safe with what it reads: an output that is one of the
// command's inputs, control characters in a list file, the web folder's listing of what
// it wrote; and the host package's --list beside relpack list for a word-coded entry.
#include <sys/stat.h>

#include "fixture.h"

namespace {

std::string FileText(const fs::path& p) {
    auto b = ReadBytes(p);
    return std::string(b.begin(), b.end());
}

// Runs a shell command line, its standard output in `out`; the exit code.
int Shell(const std::string& command, std::string* out = nullptr) {
    std::string line = command + " >" + (fs::temp_directory_path() / ("tool-test." + std::to_string(getpid()))).string();
    int status = std::system(line.c_str());
    fs::path o = fs::temp_directory_path() / ("tool-test." + std::to_string(getpid()));
    if (out) *out = FileText(o);
    fs::remove(o);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

class OwnInputs : public Scratch {};

TEST_F(OwnInputs, AnOutputThatIsAnInputIsRefusedWithBothNamed) {
    WriteText(dir / "rel" / "A.TXT", "a\n");
    WriteText(dir / "rel" / "notes.txt", "mine\n");
    WriteText(dir / "pkg.lst", "file A.TXT rel/A.TXT\n");
    fs::create_hard_link(dir / "pkg.lst", dir / "link.lst");
    fs::path stub = MakeStub();
    fs::copy_file(SourceDir() / "demo" / "picture.ans", dir / "pic.ans");
    std::string s = " --stub " + stub.string() + " --releaser X";
    ASSERT_EQ(RunRelpack("build " + (dir / "pkg.lst").string() + " -o " + (dir / "PKG").string() + s), 0);
    fs::create_directories(dir / "out");
    fs::copy_file(dir / "PKG", dir / "out" / "A.TXT");
    auto p = [&](const char* name) { return (dir / name).string(); };
    struct Case {
        const char* what;
        std::string args;
        std::string output, input;  // as the line names them
        std::string inputWhat;
    };
    const Case cases[] = {
        {"build -o the list file", "build " + p("pkg.lst") + " -o " + p("pkg.lst") + s, p("pkg.lst"), p("pkg.lst"),
         "the list file"},
        {"build -o a hard link of the list file", "build " + p("pkg.lst") + " -o " + p("link.lst") + s, p("link.lst"),
         p("pkg.lst"), "the list file"},
        {"build -o the stub", "build " + p("pkg.lst") + " -o " + stub.string() + s, stub.string(), stub.string(),
         "the stub"},
        {"build -o the picture", "build " + p("pkg.lst") + " -o " + p("pic.ans") + " --picture " + p("pic.ans") + s,
         p("pic.ans"), p("pic.ans"), "the --picture file"},
        {"build -o a file in the source folder", "build " + p("rel") + " -o " + p("rel/notes.txt") + s,
         p("rel/notes.txt"), p("rel"), "a file inside the source folder"},
        {"preview -o its input", "preview " + p("PKG") + " -o " + p("PKG"), p("PKG"), p("PKG"), "the input"},
        {"picture fit -o its art", "picture fit " + p("pic.ans") + " -o " + p("pic.ans"), p("pic.ans"), p("pic.ans"),
         "the art"},
        {"extract over the package", "extract " + p("out/A.TXT") + " " + p("out"), p("out/A.TXT"), p("out/A.TXT"),
         "the package"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto before = ReadBytes(c.input == p("rel") ? fs::path(p("rel/notes.txt")) : fs::path(c.input));
        std::string err;
        EXPECT_EQ(RunRelpack(c.args, nullptr, &err), 1) << err;
        EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
        EXPECT_NE(err.find(c.output + " is " + c.inputWhat + (c.input == c.output && c.inputWhat != "the list file"
                                                                   ? " " + c.input
                                                                   : std::string())),
                  std::string::npos)
            << err;
        EXPECT_NE(err.find(c.input), std::string::npos) << err;
        EXPECT_EQ(ReadBytes(c.input == p("rel") ? fs::path(p("rel/notes.txt")) : fs::path(c.input)), before);
    }
    EXPECT_EQ(Leftovers(dir / "out", {"A.TXT"}), std::vector<std::string>{});
    // A new name in the source folder is no input, and the package built there is skipped
    // and replaced by the next build.
    for (int run = 0; run < 2; ++run) EXPECT_EQ(RunRelpack("build " + p("rel") + " -o " + p("rel/PKG") + s + " -q"), 0);
    EXPECT_EQ(FileText(dir / "rel" / "notes.txt"), "mine\n");
}

class ListControlCharacters : public Scratch {};

TEST_F(ListControlCharacters, AreRefusedWithTheLineNumber) {
    WriteText(dir / "a", "a\n");
    WriteText(dir / "a\x01" "b", "never packed\n");
    struct Case {
        const char* what;
        std::string line;
        std::string shown;
    };
    const Case cases[] = {
        {"NUL in a source", std::string("file A.TXT a\0b", 14), "\\x00"},
        {"SOH in a source", "file A.TXT a\x01" "b", "\\x01"},
        {"ESC in a name", "dir S\x1b", "\\x1B"},
        {"DEL in a word line", "word T.EX_ a\x7f", "\\x7F"},
        {"CR inside a line", "file A.TXT a\rb", "\\x0D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WriteText(dir / "x.lst", "# first\nfile B.TXT a\n" + c.line + "\n");
        std::string err;
        EXPECT_EQ(RunRelpack("build " + (dir / "x.lst").string() + " -o " + (dir / "PKG").string() + " --stub " +
                                 MakeStub().string() + " --releaser X",
                             nullptr, &err),
                  1);
        EXPECT_NE(err.find("line 3 of x.lst: the line holds the control character " + c.shown), std::string::npos)
            << err;
        EXPECT_FALSE(fs::exists(dir / "PKG"));
    }
    // Tabs separate words, and a CR ends a line as written on DOS.
    WriteText(dir / "x.lst", "file\tB.TXT\ta\r\nfile C.TXT a\r\n");
    EXPECT_EQ(RunRelpack("build " + (dir / "x.lst").string() + " -o " + (dir / "PKG").string() + " --stub " +
                         MakeStub().string() + " --releaser X -q"),
              0);
}

class WebListing : public Scratch {
protected:
    fs::path package, site;
    void SetUp() override {
        Scratch::SetUp();
        if (!fs::exists(BuildDir() / "web-deps" / "node_modules" / "emulators" / "package.json") ||
            !fs::exists(BuildDir() / "relinst.exe"))
            GTEST_SKIP() << "no emulator in build/web-deps or no DOS stub";
        WriteText(dir / "rel" / "A.TXT", "a\n");
        package = dir / "PKG.EXE";
        ASSERT_EQ(RunRelpack("build " + (dir / "rel").string() + " -o " + package.string() + " --releaser X -q"), 0);
        site = dir / "site";
    }
    int Web(const std::string& more, std::string* err = nullptr) {
        return RunRelpack("web " + package.string() + " " + site.string() + " -q " + more, nullptr, err);
    }
};

TEST_F(WebListing, RecordsTheHashesOfWhatItWroteAndRemovesNothingElse) {
    ASSERT_EQ(Web("--core dosbox-x"), 0);
    // The listing is sha256sum's: coreutils checks every file against it.
    EXPECT_EQ(Shell("cd " + site.string() + " && sha256sum --quiet -c .relpack-web"), 0);
    EXPECT_NE(FileText(site / ".relpack-web").find("  wdosbox-x.wasm\n"), std::string::npos);

    // A file the listing names but relpack did not write as it stands: a planted name
    // without a hash or with another file's, and one of its own files changed since.
    WriteText(site / "notes.txt", "mine\n");
    std::string listing = FileText(site / ".relpack-web");
    WriteText(site / ".relpack-web", listing + "notes.txt\n" + std::string(64, '0') + "  notes.txt\n");
    WriteText(site / "wdosbox-x.js", "edited\n");
    std::string err;
    EXPECT_EQ(Web("", &err), 1);
    EXPECT_NE(err.find("holds files that relpack web did not write (notes.txt, wdosbox-x.js)"), std::string::npos)
        << err;
    // Forced onto the other core, it removes the earlier core's files that are still as
    // written (the .wasm) and neither the planted one nor the changed one.
    EXPECT_EQ(Web("--force"), 0);
    EXPECT_EQ(FileText(site / "notes.txt"), "mine\n");
    EXPECT_EQ(FileText(site / "wdosbox-x.js"), "edited\n");
    EXPECT_FALSE(fs::exists(site / "wdosbox-x.wasm"));
    EXPECT_TRUE(fs::exists(site / "wdosbox.wasm"));
    EXPECT_EQ(FileText(site / ".relpack-web").find("notes.txt"), std::string::npos);
    EXPECT_EQ(Web("", &err), 1) << "still someone else's files there";
}

class HostList : public Scratch {};

TEST_F(HostList, ShowsAWordCodedEntrysInstalledNameAsRelpackListDoes) {
    WriteText(dir / "a", "some text\n");
    WriteText(dir / "x.lst", "file README.TXT a\ndir SUB\nword TOOL.EX_ a\n");
    ASSERT_EQ(RunRelpack("build " + (dir / "x.lst").string() + " -o " + (dir / "PKG").string() + " --stub " +
                         (BuildDir() / "relinst").string() + " --releaser X -q"),
              0);
    std::string own, listed;
    ASSERT_EQ(Shell((dir / "PKG").string() + " --list", &own), 0);
    ASSERT_EQ(RunRelpack("list " + (dir / "PKG").string(), &listed), 0);
    // The row: the entry, where it lands, its date and mode, the name it installs as.
    std::string row = "   3  file         20  stored         TOOL.EX_      SUB           ";
    size_t at = own.find(row);
    ASSERT_NE(at, std::string::npos) << own;
    std::string line = own.substr(at, own.find('\n', at) - at);
    EXPECT_EQ(line.substr(line.size() - 39), "  -  (word-coded, installs as TOOL.EXC)") << line;
    EXPECT_EQ(own.substr(own.find(" No.")), listed.substr(listed.find(" No."))) << own << listed;
}
