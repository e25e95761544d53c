// The terminal front end: its key decoding and frame rendering. The real stub in a
// terminal is run end to end by tests/e2e/e2e.py.
#include <string>
#include <vector>

#include "script_fixture.h"
#include "terminal_io.h"

// --- Keys ----------------------------------------------------------------------------------

struct DecodeCase {
    // The suite's name generator returns this as the test name, so it has to be unique in the
    // table and keep to letters, digits and underscores.
    const char* Name;
    // Built from a plain literal, so it would end at the first zero byte; a case with one inside
    // needs an explicit length.
    std::string Bytes;
    // True when no more input is to be waited for: a lone escape then becomes the Esc key and an
    // unfinished sequence is dropped, where false keeps both for the next call.
    bool TimedOut;
    // BIOS style key words, scan code in the high byte and character in the low one: 'a' is
    // 0x1E61, and the up arrow, having no character, is 0x4800.
    std::vector<uint16_t> Keys;
    size_t Left;  // bytes kept for later
};
// Its name in GoogleTest's output, instead of the case's raw bytes.
[[maybe_unused]] static void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.Name; }

// Stands on GoogleTest's own base instead of ScriptTest, because decoding works on its arguments
// alone and needs no machine or drive folder.
class DecodeKeysTest : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeKeysTest, Keys) {
    // A copy, since the decoder removes what it has used from the string and the parameter is
    // const; the size left over is checked below.
    std::string input = GetParam().Bytes;
    std::vector<uint16_t> keys;
    DecodeTerminalKeys(input, GetParam().TimedOut, keys);
    EXPECT_EQ(keys, GetParam().Keys);
    EXPECT_EQ(input.size(), GetParam().Left);
}

// A literal is split where a hex escape is followed by a character that is itself a hex digit:
// unsplit, "\x1b" and "1" would be read as one longer escape. In CutSequenceWaits the 'a' is
// delivered at once and the three bytes of the unfinished sequence stay. The huge number ending in
// 3 must not pass for the 3~ of Delete, so only the q behind it comes out.
INSTANTIATE_TEST_SUITE_P(Sequences, DecodeKeysTest, ::testing::Values(
    DecodeCase{"Letters", "aZ1", false, {0x1E61, 0x2C5A, 0x0231}, 0},
    DecodeCase{"Enter", "\r", false, {0x1C0D}, 0},
    DecodeCase{"Backspace127", "\x7f", false, {0x0E08}, 0},
    DecodeCase{"CtrlCIsTheBreak", "\x03", false, {TERMINAL_BREAK}, 0},
    DecodeCase{"HeartGlyphIsCharacter3", "\xe2\x99\xa5", false, {0x2E03}, 0},
    DecodeCase{"Arrows", "\x1b[A\x1b[B\x1b[C\x1b[D", false, {0x4800, 0x5000, 0x4D00, 0x4B00}, 0},
    DecodeCase{"ApplicationArrows", "\x1bOA\x1bOD", false, {0x4800, 0x4B00}, 0},
    DecodeCase{"ModifiedArrow", "\x1b[1;5C", false, {0x4D00}, 0},
    DecodeCase{"HomeEnd", "\x1b[H\x1b[F\x1b[1~\x1b[4~", false, {0x4700, 0x4F00, 0x4700, 0x4F00}, 0},
    DecodeCase{"InsDelPages", "\x1b[2~\x1b[3~\x1b[5~\x1b[6~", false,
               {0x5200, 0x5300, 0x4900, 0x5100}, 0},
    DecodeCase{"F1F4", "\x1bOP\x1bOS", false, {0x3B00, 0x3E00}, 0},
    DecodeCase{"F5F10F12", "\x1b[15~\x1b[21~\x1b[24~", false, {0x3F00, 0x4400, 0x8600}, 0},
    DecodeCase{"LinuxConsoleF1", "\x1b[[A", false, {0x3B00}, 0},
    DecodeCase{"LoneEscapeWaits", "\x1b", false, {}, 1},
    DecodeCase{"LoneEscapeAfterTimeout", "\x1b", true, {0x011B}, 0},
    DecodeCase{"AltLetterDigitShifted", "\x1bx\x1b" "1\x1bQ", false, {0x2D00, 0x0200, 0x1000}, 0},
    DecodeCase{"EscapeThenEnterOrEscape", "\x1b\r\x1b\x1b", true, {0x011B, 0x1C0D, 0x011B, 0x011B}, 0},
    DecodeCase{"CutSequenceWaits", "a\x1b[1", false, {0x1E61}, 3},
    DecodeCase{"CutSequenceDropped", "\x1b[1", true, {}, 0},
    DecodeCase{"UnknownSequenceIgnored", "\x1b[99~q", false, {0x1071}, 0},
    DecodeCase{"ModifiedTildeKey", "\x1b[3;5~", false, {0x5300}, 0},
    DecodeCase{"HugeTildeNumberIgnored", "\x1b[99999999999999999999999999999993~q", false, {0x1071}, 0},
    DecodeCase{"Utf8ToCp437", "\xc3\xa9\xe2\x96\x91", false, {0x0082, 0x00B0}, 0},
    DecodeCase{"Utf8WithoutCp437Ignored", "\xe2\x82\xac" "a", false, {0x1E61}, 0},
    DecodeCase{"Utf8CutWaits", "\xe2\x96", false, {}, 2}),
    [](const auto& info) { return std::string(info.param.Name); });

// --- Frames --------------------------------------------------------------------------------

class FrameTest : public ScriptTest {};

TEST_F(FrameTest, CellsTakeGlyphAndDacColours) {
    // The low byte is the character, the high byte the attribute: 0x1E is foreground 14 on
    // background 1. Colour 14 goes through DAC entry 62, whose 63, 63, 21 widen from six bits to
    // FF, FF, 55.
    MachineWriteCell(0, 0x01 | 0x1E << 8);   // smiley, yellow on blue
    // Bit 7 of the attribute is blink and not a bright background, so 0x8C is colour 12 on black.
    MachineWriteCell(1, 0xB0 | 0x8C << 8);   // light shade, blinking light red
    MachineWriteCell(2, 0x00 | 0x06 << 8);   // character 0, brown
    TerminalFrame on, off;
    // The flag is the blink phase; both frames come from the same cells, so they may differ only
    // where an attribute has bit 7 set.
    BuildTerminalFrame(Pc, true, on);
    BuildTerminalFrame(Pc, false, off);
    EXPECT_EQ(on.Cells[0].Glyph, 0x263Au);
    EXPECT_EQ(on.Cells[0].Foreground, 0xFFFF55u);
    EXPECT_EQ(on.Cells[0].Background, 0x0000AAu);
    EXPECT_EQ(on.Cells[1].Glyph, 0x2591u);
    EXPECT_EQ(on.Cells[1].Foreground, 0xFF5555u);
    EXPECT_EQ(off.Cells[1].Glyph, 0x2591u) << "blink never replaces the glyph";
    EXPECT_EQ(off.Cells[1].Foreground, 0x000000u) << "drawn in its background colour";
    EXPECT_EQ(off.Cells[0].Foreground, 0xFFFF55u);
    EXPECT_EQ(on.Cells[2].Glyph, (uint32_t)' ');
    EXPECT_EQ(on.Cells[2].Foreground, 0xAA5500u) << "colour 6 through DAC entry 20";
    // A fade step shows: the colour follows the DAC.
    Pc.Dac[20 * 3] = 0;
    // Entry 20 begins at byte 60 with its red, so clearing that byte turns AA5500 into 005500.
    // Colours are worked out while a frame is built, hence the new build.
    BuildTerminalFrame(Pc, true, on);
    EXPECT_EQ(on.Cells[2].Foreground, 0x005500u);
}

TEST_F(FrameTest, CursorShapeFromScanLines) {
    struct {
        uint8_t Start, End;
        // Bit 5 of the start line hides the cursor whatever the other bits say: 0x26 with end 7 is
        // hidden, though 6 to 7 is a visible underline.
        bool Visible, Block;
    } cases[] = {{6, 7, true, false}, {0, 7, true, true}, {4, 7, true, true},
                 {0x20, 0, false, false}, {0x26, 7, false, false}};
    for (const auto& c : cases) {
        MachineSetCursorLines(c.Start, c.End);
        TerminalFrame frame;
        BuildTerminalFrame(Pc, true, frame);
        EXPECT_EQ(frame.CursorVisible, c.Visible) << (int)c.Start;
        // The shape of a hidden cursor is left open, so it is compared only for visible ones.
        if (c.Visible) {
            EXPECT_EQ(frame.CursorBlock, c.Block) << (int)c.Start;
        }
    }
}

TEST_F(FrameTest, OnlyChangedCellsAreSent) {
    TerminalFrame first, second;
    BuildTerminalFrame(Pc, true, first);
    std::string full;
    // Without a previous frame there is nothing to compare with, so the whole screen is sent,
    // starting at the top left with grey on black.
    RenderTerminalFrame(nullptr, first, full);
    EXPECT_NE(full.find("\x1b[1;1H\x1b[38;2;170;170;170;48;2;0;0;0m "), std::string::npos);

    std::string nothing;
    // Equal frames must give no bytes at all, not even the hiding and showing of the cursor.
    RenderTerminalFrame(&first, first, nothing);
    EXPECT_EQ(nothing, "");

    // Cells count from 0 along rows of 80, terminal positions from 1: cell 169 is row 3, column
    // 10. The cursor position set next also counts from 0, so (10, 2) becomes 3;11.
    MachineWriteCell(2 * 80 + 9, 'X' | 0x4F << 8);  // column 10, row 3
    MachineSetCursorPos(10, 2);
    BuildTerminalFrame(Pc, true, second);
    std::string diff;
    RenderTerminalFrame(&first, second, diff);
    // The full string pins the order: hide the cursor, move, set colours, draw, put the cursor in
    // its place, show it. The last move is sent although drawing the X already leaves the terminal
    // there.
    EXPECT_EQ(diff, "\x1b[?25l\x1b[3;10H\x1b[38;2;255;255;255;48;2;170;0;0mX\x1b[3;11H\x1b[?25h");
}

TEST_F(FrameTest, CursorHiddenAndShownAroundChanges) {
    TerminalFrame first, second;
    BuildTerminalFrame(Pc, true, first);
    MachineWriteCell(0, 'A' | 0x07 << 8);
    BuildTerminalFrame(Pc, true, second);
    std::string diff;
    RenderTerminalFrame(&first, second, diff);
    // Searching backwards from position 0 can match only at the start, so this tests that hiding
    // comes first.
    EXPECT_EQ(diff.rfind("\x1b[?25l", 0), 0u);
    EXPECT_NE(diff.find("A\x1b[1;1H\x1b[?25h"), std::string::npos);
    MachineSetCursorLines(0x20, 0);
    BuildTerminalFrame(Pc, true, first);
    diff.clear();
    // The roles are swapped: first now holds the newer frame. Its cells equal those of second and
    // only the cursor went away, so hiding it is the entire output.
    RenderTerminalFrame(&second, first, diff);
    EXPECT_EQ(diff, "\x1b[?25l");
}

// --- Means of colour -------------------------------------------------------------------------

TEST(TerminalColoursTest, FromWhatTheTerminalSays) {
    // The cases also fix the precedence: a non-empty NO_COLOR and a "dumb" terminal each win over
    // "truecolor", and COLORTERM wins over what TERM suggests.
    struct {
        const char *Colorterm, *Term, *NoColor;
        TerminalColours Expected;
    } cases[] = {
        {"truecolor", "xterm-256color", nullptr, COLOURS_24BIT},
        {"24bit", "xterm", nullptr, COLOURS_24BIT},
        {nullptr, "xterm-256color", nullptr, COLOURS_256},
        {nullptr, "tmux-256color", nullptr, COLOURS_256},
        {nullptr, "xterm", nullptr, COLOURS_16},
        {nullptr, "linux", nullptr, COLOURS_16},
        {nullptr, nullptr, nullptr, COLOURS_16},
        {"truecolor", "xterm-256color", "1", COLOURS_NONE},
        {"truecolor", "dumb", nullptr, COLOURS_NONE},
        {"truecolor", "xterm", "", COLOURS_24BIT},  // an empty NO_COLOR says nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TerminalColoursFrom(c.Colorterm, c.Term, c.NoColor), c.Expected)
            << (c.Colorterm ? c.Colorterm : "-") << " " << (c.Term ? c.Term : "-");
    }
}

// One cell of each kind the picture has in each means of colour: the stage mark while it
// runs (blinking light red), when it is done (light red), the input field (white on red)
// and plain grey; without colour, the mark in bold, blanked in its off phase, and the
// field in reverse video.
TEST_F(FrameTest, EachMeansOfColourDrawsTheCellsApart) {
    // Colours are sent only when they change, so B needs no sequence while A shows the same ones,
    // but gets its own once A is in its off phase. With 256 colours the nearest palette entry is
    // taken: FF5555 becomes 203, which is 16 + 36*5 + 6*1 + 1. With 16, the PC's red, 4, has to
    // become the terminal's red, 1, giving 41 as background.
    struct {
        TerminalColours Colours;
        bool BlinkOn;
        const char *Active, *Done, *Field, *Grey;
    } cases[] = {
        {COLOURS_24BIT, true, "\x1b[38;2;255;85;85;48;2;0;0;0mA", "B", "\x1b[38;2;255;255;255;48;2;170;0;0mC",
         "\x1b[38;2;170;170;170;48;2;0;0;0mD"},
        {COLOURS_256, true, "\x1b[38;5;203;48;5;16mA", "B", "\x1b[38;5;231;48;5;124mC",
         "\x1b[38;5;248;48;5;16mD"},
        {COLOURS_16, true, "\x1b[0;91;40mA", "B", "\x1b[0;97;41mC", "\x1b[0;37;40mD"},
        {COLOURS_16, false, "\x1b[0;30;40mA", "\x1b[0;91;40mB", "\x1b[0;97;41mC", "\x1b[0;37;40mD"},
        {COLOURS_NONE, true, "\x1b[0;1mA", "B", "\x1b[0;1;7mC", "\x1b[0mD"},
        {COLOURS_NONE, false, "\x1b[0m ", "\x1b[0;1mB", "\x1b[0;1;7mC", "\x1b[0mD"},
    };
    MachineWriteCell(0, 'A' | 0x8C << 8);
    // The same colours as A without the blink bit, so the two differ only in the off phase.
    MachineWriteCell(1, 'B' | 0x0C << 8);
    MachineWriteCell(2, 'C' | 0x4F << 8);
    MachineWriteCell(3, 'D' | 0x07 << 8);
    for (const auto& c : cases) {
        TerminalFrame frame;
        BuildTerminalFrame(Pc, c.BlinkOn, frame);
        std::string out;
        RenderTerminalFrame(nullptr, frame, out, c.Colours);
        std::string expected = std::string("\x1b[1;1H") + c.Active + c.Done + c.Field + c.Grey;
        // Only the beginning is compared, because the rest of the screen follows these four cells.
        EXPECT_EQ(out.substr(0, expected.size()), expected) << (int)c.Colours << c.BlinkOn;
    }
}

// On a terminal of 24 rows row 25 is left out, the cursor kept on the last row shown.
TEST_F(FrameTest, TwentyFourRowsLeaveRowTwentyFiveOut) {
    // Cell 1920 is the first of row 25, and the cursor is put on it too, so both would show if
    // that row were not left out.
    MachineWriteCell(24 * 80, 'Z' | 0x07 << 8);
    MachineSetCursorPos(0, 24);
    TerminalFrame frame;
    BuildTerminalFrame(Pc, true, frame);
    std::string out24, out25;
    RenderTerminalFrame(nullptr, frame, out24, COLOURS_24BIT, 24);
    RenderTerminalFrame(nullptr, frame, out25, COLOURS_24BIT, 25);
    // Covers text and cursor alike, since either would need a move to row 25.
    EXPECT_EQ(out24.find("\x1b[25;"), std::string::npos);
    EXPECT_NE(out24.find("\x1b[24;1H"), std::string::npos);
    EXPECT_NE(out25.find("\x1b[25;1H"), std::string::npos);
    // The same frame with 25 rows does contain the Z, which shows that its absence from the
    // shorter output comes from the row limit.
    EXPECT_NE(out25.find('Z'), std::string::npos);
    EXPECT_EQ(out24.find('Z'), std::string::npos);
}
