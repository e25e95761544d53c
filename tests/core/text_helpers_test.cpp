// Text helpers: upper-casing, padding, decimal numbers, cursor shapes and the colours
// of messages with bright word initials.
#include "installer_fixture.h"

namespace {

TEST(TextHelpers, UpperTextChangesOnlyAsciiLetters) {
    EXPECT_EQ(S(UpperText(T("c:\\games\\x-1.zip \x84"))), "C:\\GAMES\\X-1.ZIP \x84");
    EXPECT_EQ(S(UpperText(T(""))), "");
}

// The length is that of the result, whether the text is cut or filled, so 0 gives an empty text.
TEST(TextHelpers, PadTextCutsAndFills) {
    struct { std::string in; int16_t length; std::string out; } cases[] = {
        {"abc", 3, "abc"}, {"abcdef", 4, "abcd"}, {"", 3, "..."}, {"ab", 5, "ab..."},
        {"ab", 0, ""}};
    for (auto& c : cases) EXPECT_EQ(S(PadText(T(c.in), '.', c.length)), c.out) << c.in;
}

// A text is full at 255 characters. The refused one changes neither the length nor the last
// character, which is at index 254 as Chars counts from 0.
TEST(TextHelpers, AppendCharSaysWhenItDrops) {
    Text text;
    text.Length = 0;
    for (int k = 0; k < 255; k++) ASSERT_TRUE(AppendChar(text, 'a'));
    EXPECT_FALSE(AppendChar(text, 'b'));
    EXPECT_EQ(text.Length, 255);
    EXPECT_EQ(text.Chars[254], 'a');
}

TEST(TextHelpers, IntTextIsPlainDecimal) {
    // The lowest value has no positive counterpart in 32 bits, so a conversion that negates first
    // would overflow on it.
    struct { int32_t n; const char* out; } cases[] = {
        {0, "0"}, {4, "4"}, {68, "68"}, {100, "100"}, {-7, "-7"},
        {2147483647, "2147483647"}, {-2147483647 - 1, "-2147483648"}};
    for (auto& c : cases) EXPECT_EQ(S(IntText(c.n)), c.out);
}

TEST_F(InstallerTest, CursorShapesSetTheirScanLines) {
    // Bit 5 of the start line, 0x20, switches the VGA cursor off.
    struct { uint8_t shape, start, end; } cases[] = {
        {CURSOR_BLOCK, 0, 7}, {CURSOR_UNDERLINE, 6, 7}, {CURSOR_HIDDEN, 0x20, 0},
        {CURSOR_HALF, 4, 7}};
    for (auto& c : cases) {
        SetCursorShape(c.shape);
        ScriptSnapshot now = ScriptSnapshotNow();
        EXPECT_EQ(now.CursorStart, c.start);
        EXPECT_EQ(now.CursorEnd, c.end);
    }
}

// Attribute of each written character, and the foreground left behind.
TEST_F(InstallerTest, WriteInitialCapsBrightensWordStarts) {
    // A character is bright, colour + 8, at the start and after a space, and a space there is
    // bright as well. A character that is not a space puts the plain colour back, so in "a  b" the
    // first space is plain and the second bright.
    struct { std::string text; uint16_t colour; std::string attrs; uint8_t after; } cases[] = {
        {"ab cd", 2, "\x0A\x02\x02\x0A\x02", 0x02},
        {" a", 2, "\x0A\x0A", 0x02},     // a leading space is written bright
        {"a  b", 2, "\x0A\x02\x0A\x0A", 0x02},
        {"a ", 2, "\x0A\x02", 0x02},
        {"a  ", 2, "\x0A\x02\x0A", 0x0A},  // ends in a bright space: bright stays set
        {" ", 2, "\x0A", 0x0A},
        {"", 2, "", 0x02},
        {"ab", 12, "\x84\x0C", 0x0C},    // 12 + 8 = 20: colour 4, blinking
    };
    for (auto& c : cases) {
        MoveCursor(1, 1);
        // 0x07 matches none of the expected values, so the empty text shows that the colour is set
        // even when nothing is written.
        TextAttr = 0x07;
        SetBackground(0);
        WriteInitialCaps(T(c.text), c.colour);
        std::string attrs;
        for (size_t k = 0; k < c.text.size(); k++) attrs += (char)Attr(1 + (int)k, 1);
        EXPECT_EQ(attrs, c.attrs) << "'" << c.text << "'";
        EXPECT_EQ(TextAttr, c.after) << "'" << c.text << "'";
        EXPECT_EQ(Row(1, 1, (int)c.text.size()), c.text.empty() ? Row(1, 1, 0) : c.text);
    }
}

}  // namespace
