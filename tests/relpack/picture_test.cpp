// The .ans and .bin readers (colours, cursor moves, wrapping, SAUCE), the default picture,
// the region-only check of custom pictures, and `picture fit` from tall art to a picture
// that build takes.
#include "picture.h"

#include "default_picture.h"
#include "error.h"
#include "fixture.h"
#include "reader.h"
#include "ui/screen_layout.h"

using namespace relpack;

namespace {

std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// A SAUCE record with one comment line, as ANSI editors append it.
std::vector<uint8_t> WithSauce(std::vector<uint8_t> art) {
    art.push_back(0x1A);
    std::string comment = "COMNT" + std::string(64, 'c');
    art.insert(art.end(), comment.begin(), comment.end());
    std::vector<uint8_t> sauce(128, ' ');
    std::memcpy(sauce.data(), "SAUCE00", 7);
    sauce[94] = 1;      // character data
    sauce[95] = 1;      // ANSI
    sauce[96] = 80;     // width
    sauce[98] = 25;     // height
    sauce[104] = 1;     // one comment line
    art.insert(art.end(), sauce.begin(), sauce.end());
    return art;
}

std::pair<uint8_t, uint8_t> At(const Screen& s, int column, int row) {
    return {s[CellAt(column, row)], s[CellAt(column, row) + 1]};
}

std::string RefusalOf(const std::vector<uint8_t>& bytes) {
    try {
        ReadAnsi(bytes, "t.ans");
    } catch (const Failure& f) {
        return f.what();
    }
    return "";
}

}  // namespace

TEST(AnsiReader, SauceRecordImportsToTheExpectedCells) {
    std::string art =
        "\x1b[0m\x1b[2J"
        "A\x1b[1;31mB\x1b[44mC\x1b[0m\r\n"          // row 1: A in 07h, B in 0Ch, C in 1Ch
        "\x1b[3;10H\x1b[35m\xfe"                    // (10,3): 254 in 05h
        "\x1b[2C\x1b[1;37m>"                        // two to the right: (13,3) in 0Fh
        "\x1b[s\x1b[25;80H\x1b[0;33;42mZ\x1b[u!"    // (80,25) in 26h, then back to (14,3)
        "\x1b[0m\x1b[5;1H\x1b[32;43m\x1b[K"         // row 5 erased in 62h
        "\x1b[6;1H\x1b[0;7m\x1b[34mR";              // reverse video 70h, then a blue foreground
    Screen s = ReadAnsi(WithSauce(Bytes(art)), "t.ans");
    EXPECT_EQ(At(s, 1, 1), std::make_pair(uint8_t('A'), uint8_t(0x07)));
    EXPECT_EQ(At(s, 2, 1), std::make_pair(uint8_t('B'), uint8_t(0x0C)));
    EXPECT_EQ(At(s, 3, 1), std::make_pair(uint8_t('C'), uint8_t(0x1C)));
    EXPECT_EQ(At(s, 10, 3), std::make_pair(uint8_t(254), uint8_t(0x05)));
    EXPECT_EQ(At(s, 13, 3), std::make_pair(uint8_t('>'), uint8_t(0x0F)));
    EXPECT_EQ(At(s, 80, 25), std::make_pair(uint8_t('Z'), uint8_t(0x26)));
    EXPECT_EQ(At(s, 14, 3), std::make_pair(uint8_t('!'), uint8_t(0x26)));
    EXPECT_EQ(At(s, 40, 5), std::make_pair(uint8_t(' '), uint8_t(0x62)));
    EXPECT_EQ(At(s, 1, 6), std::make_pair(uint8_t('R'), uint8_t(0x71)));
    EXPECT_EQ(At(s, 4, 1), std::make_pair(uint8_t(' '), uint8_t(0x07)));  // untouched: blank in 07h
    // Nothing of the SAUCE record or its comment reaches the screen.
    for (size_t i = 0; i < s.size(); i += 2) EXPECT_NE(s[i], 'c');
}

TEST(AnsiReader, FullRowsWrapOnceWithOrWithoutALineBreak) {
    std::string row(80, 'x');
    Screen withBreak = ReadAnsi(Bytes(row + "\r\n" + "y"), "t.ans");
    Screen without = ReadAnsi(Bytes(row + "y"), "t.ans");
    EXPECT_EQ(At(withBreak, 1, 2).first, 'y');
    EXPECT_EQ(withBreak, without);
}

TEST(AnsiReader, RefusesWhatDoesNotFitOrEnds) {
    std::string rows;
    for (int i = 0; i < 25; ++i) rows += "r\r\n";
    EXPECT_NE(RefusalOf(Bytes(rows + "x")).find("t.ans: the picture runs past row 25"), std::string::npos);
    EXPECT_EQ(RefusalOf(Bytes(rows)), "");  // a line break after row 25 shows nothing
    EXPECT_NE(RefusalOf(Bytes("ab\x1b[1;3")).find("cut off by the end of the file"), std::string::npos);
}

TEST(DefaultPicture, HoldsEveryFixedElementAndTheBlankArea) {
    Screen s = LoadPicture(SourceDir() / "demo" / "picture.ans");
    EXPECT_EQ(PictureProblems(s, true), std::vector<std::string>{});
    EXPECT_EQ(At(s, STAGE_COLUMN[STAGE_DONE], STAGE_ROW[STAGE_DONE]), std::make_pair(uint8_t(254), uint8_t(0x04)));
    EXPECT_EQ(At(s, STAGE_COLUMN[STAGE_UNPACKING] + STAGE_LABEL_OFFSET, STAGE_ROW[STAGE_UNPACKING]),
              std::make_pair(uint8_t('u'), uint8_t(0x05)));
    EXPECT_EQ(At(s, LOG_PROMPT_COLUMN, LOG_FIRST_ROW + LOG_LINES - 1), std::make_pair(uint8_t('>'), uint8_t(0x04)));
    EXPECT_EQ(At(s, FIELD_COLUMN + FIELD_LENGTH - 1, FIELD_ROW), std::make_pair(uint8_t(' '), uint8_t(0x0F)));
}

TEST(DefaultPicture, StrictCheckCoversTheLargerBlankArea) {
    Screen s = LoadPicture(SourceDir() / "demo" / "picture.ans");
    s[CellAt(80, 9)] = '*';     // blank area, not a written region
    s[CellAt(30, 25) + 1] = 0x40;  // row 25 with a red background
    EXPECT_EQ(PictureProblems(s, false), std::vector<std::string>{});
    auto strict = PictureProblems(s, true);
    ASSERT_EQ(strict.size(), 2u);
    EXPECT_EQ(strict[0], "cell (column 80, row 9): expected a blank on black (blank area), found '*' in 07h");
    EXPECT_EQ(strict[1], "cell (column 30, row 25): expected a blank on black (blank area), found a blank in 40h");
}

TEST(DefaultPicture, InitializerListHolds4000Bytes) {
    Screen s = LoadPicture(SourceDir() / "demo" / "picture.ans");
    std::string list = InitializerList(s);
    EXPECT_EQ(std::count(list.begin(), list.end(), ','), 4000);
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), 250);
    char first[32];
    std::snprintf(first, sizeof first, "0x%02X, 0x%02X,", s[0], s[1]);
    EXPECT_EQ(list.rfind(first, 0), 0u);
}

// --- Custom pictures and fitting art -----------------------------------------------------

namespace {

// 30 rows with SAUCE; row r begins with its number, row 3 has a blinking '*' at column 3
// and character 254 at column 4 (tests/relpack/fixtures/make_tall_art.py).
fs::path TallArt() { return SourceDir() / "tests" / "relpack" / "fixtures" / "tall_art.ans"; }

std::string RowMark(const Screen& s, int row) { return {char(s[CellAt(1, row)]), char(s[CellAt(2, row)])}; }

template <typename F>
std::string FailureText(F f) {
    try {
        f();
    } catch (const Failure& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(CustomPicture, CellsOutsideTheInstallersRegionsAreFree) {
    Screen s = DefaultPicture();
    s[1] = 0x84;                              // blinking cell
    s[CellAt(3, 20)] = 254;                   // a square away from the bullets
    s[CellAt(41, 10)] = 'x';                  // between a bullet and its label
    s[CellAt(46, 14) + 1] = 0x40;             // between a prompt and the log window
    s[CellAt(80, 8)] = 0xDB;                  // just right of the field
    s[CellAt(52, 7)] = 0xB1;                  // just right of the field label
    s[CellAt(20, 13)] = 254;
    s[CellAt(20, 13) + 1] = 0x04;             // looks like a bullet, but is not one
    EXPECT_EQ(PictureProblems(s, false), std::vector<std::string>{});
    // The shipped picture keeps the stricter rules.
    auto strict = PictureProblems(s, true);
    EXPECT_NE(std::find(strict.begin(), strict.end(), "cell (column 1, row 1): the blink bit is set (attribute 84h)"),
              strict.end());
    EXPECT_NE(std::find(strict.begin(), strict.end(),
                        "cell (column 3, row 20): character 254 appears outside the six stage bullets"),
              strict.end());
}

TEST(ArtReader, TallAnsiAndBinaryTextKeepEveryRow) {
    Art ans = LoadArt(TallArt());
    ASSERT_EQ(ans.rows, 30);
    EXPECT_EQ(ans.cells.size(), size_t(30 * 160));
    EXPECT_EQ(ans.cells[size_t(29 * 160)], '3');  // row 30 begins "30"
    EXPECT_NE(FailureText([] { LoadPicture(TallArt()); }).find("`relpack picture fit"), std::string::npos);

    // Binary text 40 columns wide by its SAUCE record, 1Ah bytes in the data kept.
    std::vector<uint8_t> bin;
    for (int i = 0; i < 40 * 3; ++i) bin.push_back(uint8_t(i % 40 == 0 ? 0x1A : 'a' + i / 40)), bin.push_back(0x1E);
    bin.push_back(0x1A);
    std::vector<uint8_t> sauce(128, 0);
    std::memcpy(sauce.data(), "SAUCE00", 7);
    sauce[94] = 5;   // binary text
    sauce[95] = 20;  // half the width
    bin.insert(bin.end(), sauce.begin(), sauce.end());
    Art b = ReadArt(bin, true, "t.bin");
    ASSERT_EQ(b.rows, 3);
    auto cell = [&](int column, int row) { return std::make_pair(b.cells[size_t((row - 1) * 80 + column - 1) * 2],
                                                                 b.cells[size_t((row - 1) * 80 + column - 1) * 2 + 1]); };
    EXPECT_EQ(cell(1, 2), std::make_pair(uint8_t(0x1A), uint8_t(0x1E)));
    EXPECT_EQ(cell(40, 3), std::make_pair(uint8_t('c'), uint8_t(0x1E)));
    EXPECT_EQ(cell(41, 3), std::make_pair(uint8_t(' '), uint8_t(0x07)));  // padded to 80 columns
}

struct Fit {
    const char* what;
    int rows;           // --rows, 0 for none
    const char* first;  // the number of the art row on screen row 1
    int lastArtRow;     // the screen row that shows art row 30, or 0
    const char* line;   // part of the summary
};
// Its name in GoogleTest's output, instead of the case's raw bytes.
[[maybe_unused]] static void PrintTo(const Fit& c, std::ostream* os) { *os << c.what; }

class FitArt : public Scratch, public ::testing::WithParamInterface<Fit> {};

TEST_P(FitArt, MakesAPictureThatBuildTakes) {
    const Fit& f = GetParam();
    const Screen& layout = DefaultPicture();
    std::string line = FitPicture(TallArt(), dir / "pic.ans", f.rows, layout);
    EXPECT_NE(line.find(f.line), std::string::npos) << line;
    Screen s = LoadPicture(dir / "pic.ans");  // build's reader
    EXPECT_EQ(PictureProblems(s, false), std::vector<std::string>{});
    EXPECT_EQ(RowMark(s, 1), f.first);
    if (f.lastArtRow) {
        EXPECT_EQ(RowMark(s, f.lastArtRow), "30");
        for (int row = f.lastArtRow + 1; row <= SCREEN_ROWS; ++row)
            EXPECT_EQ(At(s, 1, row), std::make_pair(uint8_t(' '), uint8_t(0x07))) << row;
    }
    // Painted from the default picture: the gap beside a bullet and beside a prompt.
    EXPECT_EQ(At(s, 41, 11), At(layout, 41, 11));
    EXPECT_EQ(At(s, 46, 16), At(layout, 46, 16));
    // Art stays around the regions: the cell right of the field and the one left of a bullet.
    Screen crop = CropArt(LoadArt(TallArt()), f.rows ? f.rows : 1);
    for (auto [column, row] : {std::pair{80, 8}, std::pair{39, 10}, std::pair{44, 14}})
        EXPECT_EQ(At(s, column, row), At(crop, column, row)) << column << "," << row;
    EXPECT_NE(At(s, 80, 8), std::make_pair(uint8_t(' '), uint8_t(0x0F)));

    // A .bin picture holds the same screen.
    FitPicture(TallArt(), dir / "pic.bin", f.rows, layout);
    EXPECT_EQ(LoadPicture(dir / "pic.bin"), s);
}

INSTANTIATE_TEST_SUITE_P(Cases, FitArt,
                         ::testing::Values(Fit{"FirstRowsByDefault", 0, "01", 0, "rows 1-25 of 30 from"},
                                           Fit{"LastRowsChosen", 6, "06", 25, "rows 6-30 of 30"},
                                           Fit{"PaddedBelowTheEnd", 20, "20", 11, "rows 20-30 of 30 from"}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(FitArt, KeepsBlinkAnd254InFreeCellsAndRefusesRowsPastTheEnd) {
    Screen s = PaintRegions(CropArt(LoadArt(TallArt()), 1), DefaultPicture());
    EXPECT_EQ(At(s, 3, 3), std::make_pair(uint8_t('*'), uint8_t(0x96)));
    EXPECT_EQ(At(s, 4, 3), std::make_pair(uint8_t(254), uint8_t(0x16)));
    EXPECT_EQ(FailureText([] { CropArt(LoadArt(TallArt()), 31); }), "--rows 31: the art has rows 1 to 30");
}

TEST(AnsiText, ReadsBackCellForCellWithLookAlikesForControls) {
    Screen s{};
    for (size_t i = 0; i < s.size(); i += 2) s[i] = uint8_t(i / 2), s[i + 1] = uint8_t(i / 2 * 7);
    int replaced = -1;
    std::string text = AnsiText(s, &replaced);
    Screen back = ReadAnsi(std::vector<uint8_t>(text.begin(), text.end()), "t.ans");
    int differ = 0;
    for (size_t i = 0; i < s.size(); i += 2) {
        EXPECT_EQ(back[i + 1], s[i + 1]) << i / 2;
        if (back[i] == s[i]) continue;
        ++differ;
        EXPECT_TRUE(s[i] == 0x07 || s[i] == 0x08 || s[i] == 0x09 || s[i] == 0x0A || s[i] == 0x0D || s[i] == 0x1A ||
                    s[i] == 0x1B)
            << "cell " << i / 2 << " changed from " << int(s[i]);
    }
    EXPECT_EQ(differ, replaced);
    EXPECT_EQ(replaced, 7 * 8);  // each of the seven controls once in each 256 cells, 2000 cells
}

class FitCommand : public Scratch {};

TEST_F(FitCommand, TallArtGoesThroughFitBuildAndPreview) {
    std::string out, err;
    std::string picture = (dir / "PIC.ANS").string();
    // build refuses the art and names the way out; preview shows it but warns.
    WriteBytes(dir / "r" / "ONE", Pattern(10, 1));
    std::string build = "build " + (dir / "r").string() + " -o " + (dir / "PKG").string() + " --stub " +
                        MakeStub().string() + " --releaser X --date 31-08-97 --time 00:14 --picture ";
    EXPECT_EQ(RunRelpack(build + TallArt().string(), &out, &err), 1);
    EXPECT_NE(err.find("runs past row 25"), std::string::npos) << err;
    EXPECT_NE(err.find("`relpack picture fit ART -o PICTURE.ans`"), std::string::npos) << err;
    EXPECT_EQ(RunRelpack("preview " + TallArt().string() + " -o " + (dir / "a.png").string(), &out, &err), 0);
    EXPECT_NE(err.find("relpack: warning: build --picture would refuse it: "), std::string::npos) << err;
    EXPECT_TRUE(fs::exists(dir / "a.png"));

    ASSERT_EQ(RunRelpack("picture fit " + TallArt().string() + " -o " + picture + " --rows 3", &out, &err), 0) << err;
    EXPECT_EQ(out, "wrote " + picture + ": rows 3-27 of 30 from " + TallArt().string() +
                       ", the installer's regions painted over it\n");
    EXPECT_EQ(RunRelpack("preview " + picture + " -o " + (dir / "b.png").string(), &out, &err), 0);
    EXPECT_EQ(err, "");
    ASSERT_EQ(RunRelpack(build + picture, &out, &err), 0) << err;
    EXPECT_EQ(PackagePicture(dir / "PKG"), LoadPicture(picture));

    // A picture that clashes with the installer's cells: preview warns with build's reasons.
    Screen clash = LoadPicture(picture);
    clash[CellAt(50, 15)] = 'x';
    WriteBytes(dir / "clash.bin", std::vector<uint8_t>(clash.begin(), clash.end()));
    EXPECT_EQ(RunRelpack("preview " + (dir / "clash.bin").string() + " -o " + (dir / "c.png").string(), &out, &err), 0);
    EXPECT_NE(err.find("would refuse it: " + (dir / "clash.bin").string() +
                       ": the picture differs from what the installer relies on in 1 cell(s); the first:\n"
                       "  cell (column 50, row 15): expected a blank in 0Fh (log window region), found 'x' in 0Fh"),
              std::string::npos) << err;
}

TEST_F(FitCommand, UsageAndRefusals) {
    std::string out, err;
    EXPECT_EQ(RunRelpack("picture fit " + TallArt().string(), &out, &err), 2);
    EXPECT_NE(err.find("relpack picture fit: missing --output"), std::string::npos) << err;
    EXPECT_EQ(RunRelpack("picture fit " + TallArt().string() + " -o " + (dir / "p.txt").string(), &out, &err), 1);
    EXPECT_NE(err.find("the fitted picture is named .ans or .bin"), std::string::npos) << err;
    EXPECT_EQ(RunRelpack("picture fit " + TallArt().string() + " -o " + (dir / "p.ans").string() + " --rows 31",
                         &out, &err), 1);
    EXPECT_NE(err.find("--rows 31: the art has rows 1 to 30"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(dir / "p.ans"));
}
