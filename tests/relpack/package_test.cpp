// Building, verifying and extracting packages: round trips from folders and list files,
// damaged packages, the validation table, stamping and extract's refusals.
#include <sys/stat.h>

#include <sstream>

#include "block.h"
#include "builder.h"
#include "platform/crc32.h"
#include "error.h"
#include "fixture.h"
#include "reader.h"
#include "ui/screen_layout.h"
#include "wordcode.h"

using namespace relpack;

namespace {

// Fills in valid values for the releaser, date and time, so a test case has to change just the
// field it is about. The picture is not set here; tests that need one assign it afterwards.
BuildOptions Options(const fs::path& source, const fs::path& output, const fs::path& stub) {
    BuildOptions o;
    o.source = source;
    o.output = output;
    o.stub = stub;
    o.releaser = "TESTERS";
    o.date = "31-08-97";
    o.time = "00:14";
    return o;
}

// The message of the Failure that `f` throws, or "" when it throws none.
template <typename F>
std::string FailureOf(F f, int* code = nullptr) {
    // Just a Failure is turned into text. An exception of another type passes through to
    // GoogleTest and fails the test, so an unexpected error cannot pass for a refusal.
    try {
        f();
    } catch (const Failure& e) {
        // `code` is written just when a Failure arrives, which is why callers set it to 0 first: a
        // run that throws nothing then fails the comparison with the expected exit code.
        if (code) *code = e.code;
        return e.what();
    }
    return "";
}

// Every regular file below `root` with its bytes, by relative path.
std::map<std::string, std::vector<uint8_t>> Tree(const fs::path& root) {
    // Directories are walked through but get no key of their own, so a comparison of two trees
    // does not notice an empty directory that is missing or extra.
    std::map<std::string, std::vector<uint8_t>> tree;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) tree[fs::relative(e.path(), root).string()] = ReadBytes(e.path());
    return tree;
}

// Inverts the bits set in `mask` in the byte at offset `at`; the default changes just the lowest
// bit. A mask of old ^ new turns a known byte into a chosen one. An offset past the end throws
// std::out_of_range instead of growing the file.
void FlipByte(const fs::path& p, size_t at, uint8_t mask = 0x01) {
    auto bytes = ReadBytes(p);
    bytes.at(at) ^= mask;
    WriteBytes(p, bytes);
}

}  // namespace

// Gives the tests their suite name, and is the common base of the two parameterized fixtures
// below, which take the scratch folder and MakeStub through it.
class Package : public Scratch {};

// The source names mix upper and lower case on purpose: the package must carry b.dat as B.DAT and
// extras as EXTRAS, while the bytes of each file stay the same.
TEST_F(Package, FolderRoundTripIsByteIdentical) {
    fs::path src = dir / "release";
    WriteBytes(src / "b.dat", Pattern(5000, 1));
    WriteBytes(src / "A.TXT", Pattern(17, 2));
    WriteBytes(src / "EMPTY", {});
    WriteBytes(src / "extras" / "GAME.EXE", Pattern(70000, 3));  // more than one read chunk
    WriteBytes(src / "extras" / "cfg", Pattern(3, 4));
    BuildPackage(Options(src, dir / "PKG", MakeStub()));

    // Five files give six entries because the folder EXTRAS takes an entry of its own.
    EXPECT_NE(VerifyPackage(dir / "PKG").find("sound: 6 entries"), std::string::npos);
    std::ostringstream notes;
    ExtractPackage(dir / "PKG", dir / "out", notes);
    EXPECT_EQ(notes.str(), "");
    std::map<std::string, std::vector<uint8_t>> expected = {
        {"A.TXT", ReadBytes(src / "A.TXT")},
        {"B.DAT", ReadBytes(src / "b.dat")},
        {"EMPTY", {}},
        {"EXTRAS/CFG", ReadBytes(src / "extras" / "cfg")},
        {"EXTRAS/GAME.EXE", ReadBytes(src / "extras" / "GAME.EXE")},
    };
    EXPECT_EQ(Tree(dir / "out"), expected);

    // Folder order: files first, by upper-cased name, then each folder with its files.
    std::ostringstream list;
    // The positions compared below are first occurrences in the listing, so for EXTRAS it is the
    // first mention that must come before the two files inside it.
    ListPackage(dir / "PKG", list);
    std::string text = list.str();
    size_t a = text.find("A.TXT"), b = text.find("B.DAT"), e = text.find("EMPTY"), x = text.find("EXTRAS"),
           c = text.find("CFG"), g = text.find("GAME.EXE");
    EXPECT_TRUE(a < b && b < e && e < x && x < c && c < g) << text;
    EXPECT_NE(text.find("releaser        TESTERS"), std::string::npos);
    EXPECT_NE(text.find("matches"), std::string::npos);
}

TEST_F(Package, ListFileRoundTripWith25EntriesWordCodingAndEmptyFile) {
    std::string list = "# a comment, then a blank line\n\n";
    std::map<std::string, std::vector<uint8_t>> expected;
    // Sizes run from 37 to 740 bytes, and each file has its own seed, so a body stored under the
    // wrong name or cut at the wrong offset shows up in the tree comparison.
    for (int i = 1; i <= 20; ++i) {
        std::string name = "F" + std::to_string(i) + ".BIN";
        WriteBytes(dir / "src" / ("file " + std::to_string(i)), Pattern(size_t(i * 37), uint32_t(i)));
        // The run of blanks before SOURCE and the two at the line's end must be dropped, yet the
        // single space inside "file 1" must stay, or the source is not found.
        list += "file " + name + "   src/file " + std::to_string(i) + "  \n";  // a SOURCE with a space
        expected[name] = ReadBytes(dir / "src" / ("file " + std::to_string(i)));
    }
    // Ends in CR LF, so the carriage return must not become part of the name. The entries after
    // this line belong to SUB, as the expected paths show.
    list += "dir sub\r\n";
    WriteBytes(dir / "src" / "table", Pattern(4099, 99));  // every byte value, odd length
    // A word-coded entry is listed with a final "_" and installs with a "C" in its place:
    // TABLE.BI_ becomes TABLE.BIC. Extracting must undo the coding, so the expected bytes are
    // those of the plain source.
    list += "word TABLE.BI_ src/table\n";
    expected["SUB/TABLE.BIC"] = ReadBytes(dir / "src" / "table");
    WriteBytes(dir / "NOTHING", {});
    list += "file NOTHING\n";  // SOURCE defaults to NAME beside the list
    expected["SUB/NOTHING"] = {};
    WriteBytes(dir / "src" / "last", {'o', 'k'});
    // Tabs must work as separators and as indentation, just like blanks.
    list += "\tfile\tLAST.TXT\tsrc/last\n";
    expected["SUB/LAST.TXT"] = {'o', 'k'};
    // Two entries may share one source file; it is the installed names that have to differ.
    list += "file ONE.TXT src/last\n";
    expected["SUB/ONE.TXT"] = {'o', 'k'};
    WriteText(dir / "pkg.lst", list);

    BuildPackage(Options(dir / "pkg.lst", dir / "PKG", MakeStub()));
    // The count is 20 numbered files, the directory SUB, and the four entries in it: TABLE.BI_,
    // NOTHING, LAST.TXT and ONE.TXT.
    EXPECT_NE(VerifyPackage(dir / "PKG").find("sound: 25 entries"), std::string::npos);
    std::ostringstream notes;
    ExtractPackage(dir / "PKG", dir / "out", notes);
    EXPECT_EQ(Tree(dir / "out"), expected);

    // The word entry is coded as twice as many bytes, one word per content byte, and
    // those words deflated.
    std::ostringstream shown;
    ListPackage(dir / "PKG", shown);
    // 5416 is the stored size and 66% its share of the word-coded size: 5416 / 8198 = 0.66. The
    // exact figure depends on the deflate output, so a change to the compressor or its settings
    // makes this line fail.
    EXPECT_NE(shown.str().find("5416  deflated  66%  TABLE.BI_     SUB  "), std::string::npos) << shown.str();
    EXPECT_NE(shown.str().find("  (word-coded, installs as TABLE.BIC)"), std::string::npos)
        << shown.str();
    std::vector<uint8_t> package = ReadBytes(dir / "PKG");
    PackageData b = ReadBlockAt(package.data(), SignaturePositions(package.data(), package.size())[0]);
    // Indexes count from 0: 0 to 19 are the numbered files, 20 is the directory SUB, and 21 is the
    // table.
    EXPECT_EQ(b.FileIndex[21].Kind, KIND_DEFLATED);
    // 4099 content bytes become 4099 words of two bytes, which makes 8198. DecodedSize is thus the
    // size after inflating, not the size of the installed file.
    EXPECT_EQ(b.DecodedSize[21], 8198);
}

// list reads the releaser by the installer's rule: a 0 inside the name is shown, only the
// fill at its end is dropped.
TEST_F(Package, ListShowsTheReleaserAsTheInstallerDoes) {
    WriteBytes(dir / "r" / "ONE", Pattern(10, 1));
    BuildPackage(Options(dir / "r", dir / "PKG", MakeStub()));
    auto bytes = ReadBytes(dir / "PKG");
    size_t position = SignaturePositions(bytes.data(), bytes.size()).at(0);
    PackageData block = ReadBlockAt(bytes.data(), position);
    // The bytes are A, B, 0, C, D. The loop below stores them with ReleaserShift added and fills
    // the other five places with a shifted 0. ReleaserName[0] is the length byte and keeps the
    // value the builder gave it.
    const uint8_t stored[5] = {0x41, 0x42, 0x00, 0x43, 0x44};
    for (size_t k = 0; k < 10; ++k) block.ReleaserName[1 + k] = uint8_t((k < 5 ? stored[k] : 0) + ReleaserShift);
    // Just the bytes before PayloadOffset belong to the image. Changing the block changes the
    // image's CRC, so the image is sealed again first, and the block is copied into the package
    // after that.
    std::vector<uint8_t> image(bytes.begin(), bytes.begin() + block.PayloadOffset);
    SealImage(image, position, block);
    std::memcpy(bytes.data() + position, &block, sizeof block);
    WriteBytes(dir / "PKG", bytes);
    std::ostringstream list;
    ListPackage(dir / "PKG", list);
    // The 0 between B and C is printed as \x00, while the five at the end vanish: the line break
    // must follow the D directly.
    EXPECT_NE(list.str().find("releaser        AB\\x00CD\n"), std::string::npos) << list.str();
}

TEST_F(Package, BlockHoldsTheIndexReleaseDataAndCrcs) {
    fs::path stub = MakeStub(300, 123);
    WriteBytes(dir / "r" / "ONE", Pattern(10, 1));
    WriteBytes(dir / "r" / "TWO", Pattern(20, 2));
    BuildOptions o = Options(dir / "r", dir / "PKG", stub);
    o.releaser = "ACiD";
    BuildPackage(o);
    auto bytes = ReadBytes(dir / "PKG");
    // The payload is the two bodies, 10 + 20 bytes, placed directly behind the stub with nothing
    // between them.
    ASSERT_EQ(bytes.size(), fs::file_size(stub) + 30);
    PackageData b = ReadBlockAt(bytes.data(), 300);
    EXPECT_EQ(b.PayloadOffset, int32_t(fs::file_size(stub)));
    EXPECT_EQ(b.EntryCount, 2);
    // Offsets count from the start of the payload, not of the file: ONE takes bytes 0 to 9, so TWO
    // starts at 10.
    EXPECT_EQ(b.FileIndex[1].Offset, 10);
    EXPECT_EQ(b.FileIndex[1].Size, 20);
    EXPECT_EQ(b.FileIndex[1].Kind, KIND_FILE);
    EXPECT_EQ(EntryName(b.FileIndex[1]), "TWO");
    // The first byte is the length of the whole field, 10, and not that of the name. Each
    // character is stored with 0x5A added, so 'A' (0x41) becomes 0x9B, and the six unused places
    // hold 0 + 0x5A.
    const uint8_t releaser[11] = {10, 'A' + 0x5A, 'C' + 0x5A, 'i' + 0x5A, 'D' + 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A, 0x5A};
    EXPECT_EQ(0, std::memcmp(b.ReleaserName, releaser, 11));
    // The date and time are stored plain behind a length byte, 8 and 5. The literal is split after
    // \x08 because a hex escape would otherwise take the digits that follow as part of itself.
    EXPECT_EQ(0, std::memcmp(b.ReleaseDate, "\x08" "31-08-97", 9));
    EXPECT_EQ(0, std::memcmp(b.ReleaseTime, "\x05" "00:14", 6));
    auto two = Pattern(20, 2);
    // The body CRC covers the bytes of that one entry and starts from 0, so each entry can be
    // checked by itself.
    EXPECT_EQ(b.BodyCrc[1], FoldCrc(0, two.data(), CopyCount(two.size())));
    // The CRC is taken over the whole image, block included, and must come out as the constant
    // IMAGE_CRC. Code that changes a byte of the image has to seal it again to keep this true.
    EXPECT_EQ(FoldCrc(0, bytes.data(), CopyCount(fs::file_size(stub))), IMAGE_CRC);
    // The stub's own bytes around the block are untouched; the executable bit is set.
    auto stubBytes = ReadBytes(stub);
    EXPECT_TRUE(std::equal(stubBytes.begin(), stubBytes.begin() + 300, bytes.begin()));
    EXPECT_TRUE(std::equal(stubBytes.end() - 123, stubBytes.end(), bytes.begin() + long(stubBytes.size()) - 123));
    EXPECT_NE(fs::status(dir / "PKG").permissions() & fs::perms::owner_exec, fs::perms::none);
}

// One way to spoil a sound package. `apply` changes the file in place and gets the offset of the
// data block; `message` is a part of the text verify must then give. The lambdas capture nothing,
// since they must convert to plain function pointers.
struct Damage {
    const char* what;
    void (*apply)(const fs::path& package, size_t blockAt);
    const char* message;
};
// Its name in GoogleTest's output, instead of the case's raw bytes.
[[maybe_unused]] static void PrintTo(const Damage& c, std::ostream* os) { *os << c.what; }

class DamagedPackage : public Package, public ::testing::WithParamInterface<Damage> {};

TEST_P(DamagedPackage, FailsVerifyNamingTheFault) {
    WriteBytes(dir / "r" / "FIRST", Pattern(100, 1));
    WriteBytes(dir / "r" / "LAST", Pattern(50, 2));
    // With no bytes after the block, the image ends where the block ends. The payload is the last
    // 150 bytes of the file: 100 of FIRST, then 50 of LAST.
    BuildPackage(Options(dir / "r", dir / "PKG", MakeStub(300, 0)));
    GetParam().apply(dir / "PKG", 300);
    int code = 0;
    std::string message = FailureOf([&] { VerifyPackage(dir / "PKG"); }, &code);
    EXPECT_NE(message.find(GetParam().message), std::string::npos) << message;
    EXPECT_EQ(code, EXIT_DAMAGED);
}

// Offsets from the end pick the body: size - 60 lies in FIRST, since LAST takes just the final 50
// bytes, and size - 1 is the last byte of LAST. Offset 22 in the block is the first letter of the
// first entry's name, so the mask '/' ^ 'F' turns FIRST into /IRST.
INSTANTIATE_TEST_SUITE_P(
    Faults, DamagedPackage,
    ::testing::Values(
        Damage{"TruncatedByOneByte",
               [](const fs::path& p, size_t) { fs::resize_file(p, fs::file_size(p) - 1); },
               "the payload is cut short: it holds 149 bytes, the index declares 150; entry 2 \"LAST\" is incomplete"},
        Damage{"BodyByteFlipped", [](const fs::path& p, size_t) { FlipByte(p, fs::file_size(p) - 60); },
               "entry 1 \"FIRST\": its body does not match its CRC-32"},
        Damage{"LastBodyByteFlipped", [](const fs::path& p, size_t) { FlipByte(p, fs::file_size(p) - 1); },
               "entry 2 \"LAST\": its body does not match its CRC-32"},
        Damage{"BlockNameChanged", [](const fs::path& p, size_t at) { FlipByte(p, at + 22); },
               "the installer's own image is damaged"},
        Damage{"BlockPictureChanged",
               [](const fs::path& p, size_t at) { FlipByte(p, at + offsetof(PackageData, BackgroundScreen) + 77); },
               "the installer's own image is damaged"},
        Damage{"StubCodeChanged", [](const fs::path& p, size_t) { FlipByte(p, 5); },
               "the installer's own image is damaged"},
        // The index lies in the image, whose CRC is named first, as the installer names it.
        Damage{"NameMadeAPath", [](const fs::path& p, size_t at) { FlipByte(p, at + 22, '/' ^ 'F'); },
               "the installer's own image is damaged: its CRC-32 is"}),
    [](const auto& info) { return std::string(info.param.what); });

// A Linux stub's image is padded to whole 4 KiB blocks, so that the payload can be cloned
// rather than copied; a DOS image is never padded (the test above: offset = stub size).
TEST_F(Package, HostImageEndsOnA4KiBBoundary) {
    // Two stub sizes give two different amounts of padding. With 4032 bytes in front, the block
    // starts 64 bytes before a 4 KiB boundary and runs across it.
    for (size_t before : {300u, 4096u - 64u}) {
        fs::path stub = MakeStub(before, 123);
        auto stubBytes = ReadBytes(stub);
        // These four bytes mark an ELF file. They replace pattern bytes at the start, well before
        // the block. The literal is split because E is a hex digit and would be read as part of
        // the \x7F escape.
        std::memcpy(stubBytes.data(), "\x7F" "ELF", 4);
        WriteBytes(stub, stubBytes);
        WriteBytes(dir / "r" / "ONE", Pattern(5000, 1));
        BuildPackage(Options(dir / "r", dir / "PKG", stub));
        auto bytes = ReadBytes(dir / "PKG");
        PackageData b = ReadBlockAt(bytes.data(), before);
        // An ASSERT rather than an EXPECT, because the checks below use PayloadOffset as a size
        // and as a loop bound.
        ASSERT_EQ(b.PayloadOffset % 4096, 0) << before;
        ASSERT_GE(size_t(b.PayloadOffset), stubBytes.size());
        // The padding stays below one full block, so an image that already ends on a boundary must
        // gain nothing.
        EXPECT_LT(size_t(b.PayloadOffset), stubBytes.size() + 4096);
        EXPECT_EQ(bytes.size(), size_t(b.PayloadOffset) + 5000);
        for (size_t i = stubBytes.size(); i < size_t(b.PayloadOffset); ++i) ASSERT_EQ(bytes[i], 0);
        EXPECT_NE(VerifyPackage(dir / "PKG").find("sound: 1 entries"), std::string::npos);
    }
}

TEST_F(Package, BytesBehindThePayloadAreNotedNotRefused) {
    WriteBytes(dir / "r" / "ONE", Pattern(100, 1));
    BuildPackage(Options(dir / "r", dir / "PKG", MakeStub()));
    auto bytes = ReadBytes(dir / "PKG");
    bytes.insert(bytes.end(), {1, 2, 3});
    WriteBytes(dir / "PKG", bytes);
    // Verify must return its report here: a Failure would escape the expression and fail the test.
    // The index still accounts for the 100 payload bytes, and the 3 beyond them are just
    // mentioned.
    EXPECT_NE(VerifyPackage(dir / "PKG").find("note: 3 bytes behind the payload"), std::string::npos);
}

// --- Validation: each case gives its message and leaves no output file behind -------------

struct Invalid {
    const char* what;
    const char* list;      // package list file; "" builds from the folder "tree" instead
    const char* message;   // part of the expected message
    // Null when the list alone is at fault. Otherwise it may add files, replace the stub or change
    // the options.
    void (*setup)(const fs::path& dir, BuildOptions& o);
};
// Its name in GoogleTest's output, instead of the case's raw bytes.
[[maybe_unused]] static void PrintTo(const Invalid& c, std::ostream* os) { *os << c.what; }

class InvalidBuild : public Package, public ::testing::WithParamInterface<Invalid> {};

TEST_P(InvalidBuild, IsRefusedWithItsMessageAndNoOutput) {
    const Invalid& c = GetParam();
    WriteBytes(dir / "data", Pattern(10, 1));
    // A body of a single byte, which the OneBytePayload case needs to reach a payload total of 1.
    WriteBytes(dir / "one", {7});
    fs::path stub = MakeStub();
    BuildOptions o = Options(dir / "pkg.lst", dir / "PKG", stub);
    if (*c.list) WriteText(dir / "pkg.lst", c.list);
    else o.source = dir / "tree";
    // Runs after the stub, the list and the options are in place, so that a case can overwrite
    // what was prepared, and before the build reads them.
    if (c.setup) c.setup(dir, o);
    int code = 0;
    std::string message = FailureOf([&] { BuildPackage(o); }, &code);
    EXPECT_NE(message.find(c.message), std::string::npos) << "got: " << message;
    EXPECT_EQ(code, EXIT_REFUSED);
    EXPECT_FALSE(fs::exists(dir / "PKG"));
    // The list joins the input names of all the cases. A name outside it, such as a temporary file
    // the builder did not remove, is reported as a leftover.
    EXPECT_EQ(Leftovers(dir, {"data", "one", "stub", "pkg.lst", "tree", "pic.bin", "big", "big2"}),
              std::vector<std::string>{});
}

namespace {

// The file must exist before resize_file can extend it, hence the empty write. On file systems
// with sparse files the added range takes almost no disk space, which makes bodies of gigabytes
// affordable in a test.
void SparseFile(const fs::path& p, uint64_t size) {
    WriteBytes(p, {});
    fs::resize_file(p, size);
}

Screen PictureOf(const fs::path& source) { return LoadPicture(source / "demo" / "picture.ans"); }

// Starts from the demo picture, which is valid, so that the cell altered by `change` is the one
// fault in it. The result is written as a .bin file, the raw cells of the screen.
void WritePicture(const fs::path& dir, BuildOptions& o, void (*change)(Screen&)) {
    Screen s = PictureOf(SourceDir());
    change(s);
    WriteBytes(dir / "pic.bin", std::vector<uint8_t>(s.begin(), s.end()));
    o.picture = dir / "pic.bin";
}

}  // namespace

// A case with an empty list builds from the folder "tree", which its setup fills. Apart from
// OneBytePayload, bodies hold at least two bytes wherever the payload total could otherwise be the
// reason for the refusal.
INSTANTIATE_TEST_SUITE_P(
    Cases, InvalidBuild,
    ::testing::Values(
        Invalid{"SpaceInName", "", "read me.txt: \"READ ME.TXT\" is not a legal DOS 8.3 name: character ' ' is not allowed",
                [](const fs::path& d, BuildOptions&) { WriteBytes(d / "tree" / "read me.txt", {1, 2}); }},
        Invalid{"BadCharacter", "file A+B data\n", "\"A+B\" is not a legal DOS 8.3 name: character '+' is not allowed", nullptr},
        Invalid{"LongName", "file ABCDEFGHI data\n", "longer than 8 characters", nullptr},
        Invalid{"LongExtension", "file A.TEXT data\n", "extension is longer than 3 characters", nullptr},
        Invalid{"TwoDots", "file A.B.C data\n", "more than one dot", nullptr},
        Invalid{"Path", "file SUB\\A.TXT data\n", "\"SUB\\x5CA.TXT\" is not a legal DOS 8.3 name: it holds a path", nullptr},
        Invalid{"Drive", "file C:A.TXT data\n", "it holds a drive", nullptr},
        Invalid{"DeviceName", "file CON.TXT data\n", "it is the name of a DOS device", nullptr},
        Invalid{"TempPayloadName", "file tempinst.zov data\n",
                "line 1 of pkg.lst: \"TEMPINST.ZOV\" is not a legal DOS 8.3 name: it is the name of one of the installer's temporary files",
                nullptr},
        Invalid{"NumberedTempName", "file A data\nfile TEMPINS7.ZOV data\n", "line 2 of pkg.lst: \"TEMPINS7.ZOV\"", nullptr},
        Invalid{"DecoderTempName", "dir SUB\nfile TEMPUNP.TMP data\n", "\"TEMPUNP.TMP\" is not a legal DOS 8.3 name: it is the name of one of the installer's temporary files", nullptr},
        Invalid{"NumberedDecoderTempName", "file TEMPUNP9.TMP data\n", "one of the installer's temporary files", nullptr},
        Invalid{"Duplicate", "file A.TXT data\nfile a.txt one\n",
                "line 2 of pkg.lst: \"A.TXT\" installs as \"A.TXT\", a name already used in the same directory by line 1", nullptr},
        Invalid{"DuplicateByDecodedName", "file A.TXC data\nword A.TX_ data\n",
                "\"A.TX_\" installs as \"A.TXC\", a name already used", nullptr},
        Invalid{"DirectoryNamedTwice", "dir SUB\nfile A data\ndir SUB\n", "directory \"SUB\" is named twice", nullptr},
        Invalid{"DirectoryNameOfAFile", "file SUB data\ndir SUB\nfile A one\n",
                "directory \"SUB\" has the name of a file in the same place (line 1", nullptr},
        Invalid{"WordNameWithoutUnderscore", "word A.TXT data\n", "a word-coded entry's name must end in \"_\"", nullptr},
        Invalid{"NoEntries", "# nothing\n", "the package would hold 0 entries; a package holds 1 to 65535", nullptr},
        Invalid{"OneBytePayload", "file A one\ndir SUB\n", "the payload would hold 1 bytes in all", nullptr},
        Invalid{"BodyOf2GiB", "file A big\n", "would be 2147483648 bytes; a body must be below 2 GiB",
                [](const fs::path& d, BuildOptions&) { SparseFile(d / "big", uint64_t(1) << 31); }},
        Invalid{"PackagePastTheCounters", "file A big\nfile B big2\n", "the installer's 32-bit counters hold at most 2147483647",
                [](const fs::path& d, BuildOptions&) {
                    // Each body is below 2 GiB and passes by itself: 1073741825 and 1073741824
                    // bytes. Their sum, 2147483649, is past the limit of 2147483647, so it is the
                    // total that must be refused.
                    SparseFile(d / "big", (uint64_t(1) << 30) + 1);
                    SparseFile(d / "big2", uint64_t(1) << 30);
                }},
        Invalid{"UnknownKeyword", "fiel A data\n", "line 1 of pkg.lst: unknown keyword \"fiel\"", nullptr},
        Invalid{"MissingSource", "file A gone\n", "line 1 of pkg.lst: ", nullptr},
        Invalid{"WordWithoutSource", "word A_\n", "\"word\" needs a SOURCE", nullptr},
        Invalid{"FolderTooDeep", "", "is 34 characters deep; DOS keeps 64",
                [](const fs::path& d, BuildOptions&) {
                    // The path ABCDEFGH\ABCDEFGH\ABCDEFGH\ABCDEFG has 8 + 8 + 8 + 7 letters and
                    // three separators, which makes the 34 in the message. The file's own name is
                    // not counted.
                    WriteBytes(d / "tree" / "ABCDEFGH" / "ABCDEFGH" / "ABCDEFGH" / "ABCDEFG" / "A", {1, 2});
                }},
        Invalid{"DirectoryOutOfItsParent", "dir A\\B\nfile A data\n", "lies in a folder that no earlier line makes", nullptr},
        Invalid{"DirectoryPathLeavesTheDestination", "dir A\ndir A\\..\nfile A data\n", "is not a legal DOS 8.3 name", nullptr},
        Invalid{"EmptyReleaser", "file A data\n", "it must be 1 to 10 characters, this one has 0",
                [](const fs::path&, BuildOptions& o) { o.releaser = ""; }},
        Invalid{"LongReleaser", "file A data\n", "this one has 11",
                [](const fs::path&, BuildOptions& o) { o.releaser = "ABCDEFGHIJK"; }},
        Invalid{"ReleaserControlCharacter", "file A data\n", "character 9 is not a printable character",
                [](const fs::path&, BuildOptions& o) { o.releaser = "A\tB"; }},
        Invalid{"DateForm", "file A data\n", "date \"1-8-97\": write it as DD-MM-YY",
                [](const fs::path&, BuildOptions& o) { o.date = "1-8-97"; }},
        Invalid{"DateDay", "file A data\n", "month 2 has no day 30",
                [](const fs::path&, BuildOptions& o) { o.date = "30-02-97"; }},
        Invalid{"TimeOfDay", "file A data\n", "time \"24:00\" is not a time of day",
                [](const fs::path&, BuildOptions& o) { o.time = "24:00"; }},
        Invalid{"PictureBulletMoved", "file A data\n",
                "cell (column 40, row 10): expected character 254 in 04h (stage bullet), found a blank in 0Fh",
                [](const fs::path& d, BuildOptions& o) {
                    WritePicture(d, o, [](Screen& s) {
                        // CellAt gives the offset of a cell's character, and the byte after it is
                        // the colour. Both are changed here, so the message must name the blank as
                        // well as 0Fh.
                        size_t bullet = CellAt(STAGE_COLUMN[STAGE_USER_INPUT], STAGE_ROW[STAGE_USER_INPUT]);
                        s[bullet] = ' ';
                        s[bullet + 1] = 0x0F;
                    });
                }},
        Invalid{"PictureLabelColour", "file A data\n",
                "cell (column 62, row 12): expected 'd' in 05h (label \"done!\"), found 'd' in 0Dh",
                [](const fs::path& d, BuildOptions& o) {
                    // Changes the colour byte alone, from 05h to 0Dh: a right letter in the wrong
                    // colour must be refused too.
                    WritePicture(d, o, [](Screen& s) { s[CellAt(62, 12) + 1] = 0x0D; });
                }},
        Invalid{"PictureRegionNotBlank", "file A data\n",
                "cell (column 50, row 16): expected a blank in 0Fh (log window region), found 'x' in 0Fh",
                [](const fs::path& d, BuildOptions& o) { WritePicture(d, o, [](Screen& s) { s[CellAt(50, 16)] = 'x'; }); }},
        Invalid{"PictureBinSize", "file A data\n", "a .bin picture is exactly 4000 bytes, this one has 3999",
                [](const fs::path& d, BuildOptions& o) {
                    // One byte short of a full screen: 80 columns x 25 rows x 2 bytes = 4000.
                    WriteBytes(d / "pic.bin", std::vector<uint8_t>(3999, 0x20));
                    o.picture = d / "pic.bin";
                }},
        Invalid{"StubWithoutBlock", "file A data\n", "the package data signature occurs 0 times",
                [](const fs::path& d, BuildOptions& o) { o.stub = d / "data"; }},
        Invalid{"StubWithTwoBlocks", "file A data\n", "occurs 2 times",
                [](const fs::path& d, BuildOptions&) {
                    auto s = ReadBytes(d / "stub");
                    // The copy is needed because a vector must not be given its own range to
                    // insert: growing it may move the storage and leave the iterators dangling.
                    auto copy = s;
                    s.insert(s.end(), copy.begin(), copy.end());
                    WriteBytes(d / "stub", s);
                }},
        Invalid{"MzImageShorterThanFile", "file A data\n", "its MZ header declares an image of 512 bytes",
                [](const fs::path& d, BuildOptions&) {
                    auto s = ReadBytes(d / "stub");
                    // In an MZ header, bytes 4 and 5 count the 512-byte pages and bytes 2 and 3
                    // give the bytes used in the last one, where 0 means a full page. One full
                    // page declares 512 bytes, far less than the stub holds.
                    s[0] = 'M', s[1] = 'Z', s[2] = 0, s[3] = 0, s[4] = 1, s[5] = 0;
                    WriteBytes(d / "stub", s);
                }}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(Package, ShownPictureListsTheFirstDifferingCells) {
    Screen s = LoadPicture(SourceDir() / "demo" / "picture.ans");
    // All 80 characters of row 14 change but their colours stay, so the message shows 'X' still in
    // 04h. Just 33 of these cells count as differences; the others are free for the artist.
    for (int c = 1; c <= 80; ++c) s[CellAt(c, 14)] = 'X';  // also covers the prompt at 45
    std::string message = FailureOf([&] { CheckPicture(s, "pic", false); });
    EXPECT_NE(message.find("differs from what the installer relies on in 33 cell(s)"), std::string::npos) << message;
    EXPECT_NE(message.find("cell (column 45, row 14): expected '>' in 04h (log prompt), found 'X' in 04h"),
              std::string::npos) << message;
    // Of the 33 differing cells, the 25 after the first eight appear just in the count on the
    // first line.
    EXPECT_EQ(std::count(message.begin(), message.end(), '\n'), 9);  // the first eight cells and the way out
    EXPECT_NE(message.find("\n`relpack picture fit ART -o PICTURE.ans` makes any 80-column art a valid picture"),
              std::string::npos) << message;
}

TEST_F(Package, PictureGoesIntoTheBlock) {
    WriteBytes(dir / "r" / "ONE", Pattern(10, 1));
    BuildOptions o = Options(dir / "r", dir / "PKG", MakeStub());
    o.picture = SourceDir() / "demo" / "picture.ans";
    BuildPackage(o);
    // The .ans file is loaded the same way as for a build, so the comparison is between screen
    // cells and not between file formats.
    Screen expected = LoadPicture(*o.picture);
    EXPECT_EQ(PackagePicture(dir / "PKG"), expected);
}

// --- Stamping and extracting --------------------------------------------------------------

TEST_F(Package, StampMakesTheStubAnEmptyPackage) {
    fs::path stub = MakeStub(100, 50);
    StampStub(stub);
    auto bytes = ReadBytes(stub);
    PackageData b = ReadBlockAt(bytes.data(), 100);
    // The payload offset equals the file's size: the payload would begin where the file ends, so
    // there is none.
    EXPECT_EQ(b.PayloadOffset, int32_t(bytes.size()));
    EXPECT_EQ(FoldCrc(0, bytes.data(), CopyCount(bytes.size())), IMAGE_CRC);
    // Stamping rewrites the block in place and adds no bytes: 100 in front, the block, 50 behind.
    EXPECT_EQ(bytes.size(), 100 + sizeof(PackageData) + 50);
}

TEST_F(Package, ExtractRefusesNamesThatLeaveTheFolder) {
    for (const char* bad : {"../ESCAPE", "..", "A/B", "C:X"}) {
        WriteBytes(dir / "r" / "ONE", Pattern(10, 1));
        // Built afresh for each name, because the pass before left a patched package behind.
        BuildPackage(Options(dir / "r", dir / "PKG", MakeStub()));
        // A foreign builder could write any name: patch one in, with a sound CRC.
        auto bytes = ReadBytes(dir / "PKG");
        PackageData b = ReadBlockAt(bytes.data(), 300);
        // The length must change along with the characters: memcpy replaces just the first bytes
        // of the field, and for ".." the E of ONE is still there behind them.
        b.FileIndex[0].NameLength = uint8_t(std::strlen(bad));
        std::memcpy(b.FileIndex[0].Name, bad, std::strlen(bad));
        // Leaves off the payload, the 10 bytes of ONE, since the seal covers just the image.
        std::vector<uint8_t> image(bytes.begin(), bytes.end() - 10);
        SealImage(image, 300, b);
        std::memcpy(bytes.data() + 300, &b, sizeof b);
        WriteBytes(dir / "PKG", bytes);
        std::ostringstream notes;
        std::string message = FailureOf([&] { ExtractPackage(dir / "PKG", dir / "out", notes); });
        EXPECT_NE(message.find("the file index is damaged"), std::string::npos) << bad << ": " << message;
        // From the folder "out", "../ESCAPE" would land exactly here.
        EXPECT_FALSE(fs::exists(dir / "ESCAPE"));
        EXPECT_TRUE(!fs::exists(dir / "out") || fs::is_empty(dir / "out"));
    }
}

// What stands where extract writes: only an absent name or a regular file is written,
// and a regular file is replaced, so a hard link elsewhere keeps its bytes; anything
// else is refused at once (a FIFO would block an open forever) and nothing outside the
// folder changes.
TEST_F(Package, ExtractWritesOnlyIntoAbsentNamesOrRegularFiles) {
    WriteText(dir / "pkg.lst", "file A data\ndir SUB\nfile B data\n");
    WriteBytes(dir / "data", Pattern(10, 1));
    BuildPackage(Options(dir / "pkg.lst", dir / "PKG", MakeStub()));
    struct Case {
        const char* what;
        const char* name;  // in the folder
        // `at` is the path extract is going to write; `victim` is a file outside the folder that
        // must keep its bytes.
        void (*place)(const fs::path& at, const fs::path& victim);
        const char* refusal;  // "" when extract writes
    };
    const Case cases[] = {
        {"FIFO", "A", [](const fs::path& at, const fs::path&) { ASSERT_EQ(::mkfifo(at.c_str(), 0600), 0); },
         "is a FIFO; extract writes only where nothing is or a regular file"},
        {"LinkToAFile", "A", [](const fs::path& at, const fs::path& v) { fs::create_symlink(v, at); }, "is a symbolic link"},
        {"DanglingLink", "A", [](const fs::path& at, const fs::path& v) { fs::create_symlink(v.string() + ".new", at); },
         "is a symbolic link"},
        {"LinkToAFolder", "SUB", [](const fs::path& at, const fs::path& v) { fs::create_directory_symlink(v.parent_path(), at); },
         "is a symbolic link; extract makes or enters only a directory there"},
        {"FileWhereADirectoryGoes", "SUB", [](const fs::path& at, const fs::path&) { WriteText(at, "x"); },
         "is a file; extract makes or enters only a directory there"},
        {"HardLink", "A", [](const fs::path& at, const fs::path& v) { fs::create_hard_link(v, at); }, ""},
        {"RegularFile", "SUB/B", [](const fs::path& at, const fs::path&) { WriteText(at, "older and longer"); }, ""},
    };
    for (const Case& c : cases) {
        fs::remove_all(dir / "out");
        fs::remove_all(dir / "elsewhere");
        fs::create_directories(dir / "out" / "SUB");
        // The cases that put something at SUB need the name free; the others keep the directory,
        // which also shows that extract enters one that already exists.
        if (std::string(c.name) == "SUB") fs::remove(dir / "out" / "SUB");
        fs::path victim = dir / "elsewhere" / "VICTIM";
        WriteText(victim, "keep me");
        c.place(dir / "out" / c.name, victim);
        std::ostringstream notes;
        std::string message = FailureOf([&] { ExtractPackage(dir / "PKG", dir / "out", notes); });
        if (*c.refusal) {
            EXPECT_NE(message.find(c.refusal), std::string::npos) << c.what << ": " << message;
        } else {
            EXPECT_EQ(message, "") << c.what;
            // The older text in SUB/B has 16 bytes and the body 10, so a write over it without
            // replacing the file would leave a tail and fail here.
            EXPECT_EQ(ReadBytes(dir / "out" / c.name), Pattern(10, 1)) << c.what;
        }
        // For the hard link this is the proof of replacement: writing into the existing file would
        // have changed the victim through its other name.
        EXPECT_EQ(ReadBytes(victim), std::vector<uint8_t>({'k', 'e', 'e', 'p', ' ', 'm', 'e'})) << c.what;
        // A followed link would show here as a new file: VICTIM.new for the dangling link, B for
        // the link to the folder.
        EXPECT_EQ(Leftovers(dir / "elsewhere", {"VICTIM"}), std::vector<std::string>{}) << c.what;
    }
}

// A body that fails its CRC is found while the bodies are copied: nothing takes its name,
// what stood in the folder stays, and the directories extract made go again.
TEST_F(Package, ExtractOfABadBodyLeavesTheFolderAsItWas) {
    WriteText(dir / "pkg.lst", "file A data\ndir SUB\nfile B data\n");
    WriteBytes(dir / "data", Pattern(10, 1));
    BuildPackage(Options(dir / "pkg.lst", dir / "PKG", MakeStub()));
    // The last byte of the package belongs to B, the last body, so the fault comes after A and the
    // directory SUB have had their turn.
    FlipByte(dir / "PKG", fs::file_size(dir / "PKG") - 1);
    WriteText(dir / "out" / "A", "older");
    std::ostringstream notes;
    std::string message = FailureOf([&] { ExtractPackage(dir / "PKG", dir / "out", notes); });
    // Entries are numbered from 1 and directories count: A is 1, SUB is 2, B is 3.
    EXPECT_NE(message.find("entry 3 \"B\": its body does not match its CRC-32"), std::string::npos) << message;
    // Covers both the directory SUB, which must be removed again, and temporary files, which would
    // appear under some other name.
    EXPECT_EQ(Leftovers(dir / "out", {"A"}), std::vector<std::string>{});
    EXPECT_EQ(ReadBytes(dir / "out" / "A"), std::vector<uint8_t>({'o', 'l', 'd', 'e', 'r'}));
}

TEST_F(Package, ExtractRefusesWhatTheInstallerRefusesAndWritesNothing) {
    WriteBytes(dir / "r" / "ONE", Pattern(10, 1));
    BuildPackage(Options(dir / "r", dir / "PKG", MakeStub()));
    // A size past the end of the file: once 1.8 GB of memory and of output.
    auto bytes = ReadBytes(dir / "PKG");
    PackageData b = ReadBlockAt(bytes.data(), 300);
    // 0x70000000 is 1879048192, still positive in a signed 32-bit field. The size is therefore
    // refused for reaching past the end of the file and not for being negative.
    b.FileIndex[0].Size = 0x70000000;
    std::vector<uint8_t> image(bytes.begin(), bytes.end() - 10);
    // Sealed again so that the image's CRC holds and the check of the sizes is the one that
    // refuses.
    SealImage(image, 300, b);
    std::memcpy(bytes.data() + 300, &b, sizeof b);
    WriteBytes(dir / "PKG", bytes);
    std::ostringstream notes;
    std::string message = FailureOf([&] { ExtractPackage(dir / "PKG", dir / "out", notes); });
    EXPECT_NE(message.find("the payload is cut short"), std::string::npos) << message;
    // Not even the destination folder may exist, so the sizes have to be checked before extract
    // creates anything.
    EXPECT_FALSE(fs::exists(dir / "out"));
}

