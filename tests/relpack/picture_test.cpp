// The .ans reader (colours, cursor moves, wrapping, SAUCE) and the default picture.
#include "picture.h"

#include "error.h"
#include "fixture.h"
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
