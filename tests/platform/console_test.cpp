// The console and keyboard through the script backend: control codes, wrap and scroll,
// colour bits, start-up, the extended-key protocol, key bursts, Ctrl-Break, snapshots.
#include "script_fixture.h"

// Each test sets up the script machine (cells, cursor, mode or queued key bursts), calls one
// console routine and compares the cells, cursor and TextAttr it leaves. Console columns and rows
// count from 1, while machine cursor positions and snapshots count from 0; a cell's index is (row
// - 1) * 80 + column - 1, with the character in its low byte and the attribute in its high byte.
// Tests that arrange the state ConsoleInit reads derive from ScriptTest directly, as this fixture
// has already run it. Keys must be queued before they are read, since running out throws
// ScriptOutOfKeys.
class ConsoleTest : public ScriptTest {
protected:
    // The base goes first: ConsoleInit takes TextAttr and the cursor from the machine, so the
    // machine must be fresh by then.
    void SetUp() override {
        ScriptTest::SetUp();
        ConsoleInit();
    }
};

// --- PutChar: control codes, wrap and scroll -------------------------------------------

struct PutCase {
    // The start position, counted from 1, and the byte handed to PutChar there.
    uint8_t Column, Row, Character;
    uint8_t WantColumn, WantRow;
    bool Writes;     // the character lands at the start cell
    bool Scrolls;    // the screen moved up one line
    uint32_t Bells;
};
// Its name in GoogleTest's output, instead of the case's raw bytes.
[[maybe_unused]] static void PrintTo(const PutCase& c, std::ostream* os) { *os << "character " << int(c.Character) << " at column " << int(c.Column) << ", row " << int(c.Row); }

class PutCharTest : public ConsoleTest, public ::testing::WithParamInterface<PutCase> {};

// Runs one character from a known cell on a blank screen in 07h. TextAttr is set to 1Eh, so a cell
// that was written can be told from one that was not by its attribute too.
TEST_P(PutCharTest, MovesWritesAndScrolls) {
    const PutCase& c = GetParam();
    MachineWriteCell(0, 'T' | 0x07 << 8);  // row 1 marker: gone when the screen scrolls
    TextAttr = 0x1E;
    MoveCursor(c.Column, c.Row);
    PutChar(c.Character);
    EXPECT_EQ(CursorColumn(), c.WantColumn);
    EXPECT_EQ(CursorRow(), c.WantRow);
    uint8_t column, row;
    MachineGetCursorPos(&column, &row);
    // The machine counts from 0, so 1 is added before comparing with the console's position.
    EXPECT_EQ(column + 1, c.WantColumn) << "hardware cursor follows";
    EXPECT_EQ(row + 1, c.WantRow);
    EXPECT_EQ(ScriptBells(), c.Bells);
    // After a scroll the start cell's content stands one row higher: 'Z' put at column 80, row 25
    // is looked for at row 24.
    int landedRow = c.Scrolls ? c.Row - 1 : c.Row;
    if (c.Writes) {
        EXPECT_EQ(CharAt(c.Column, landedRow), c.Character);
        EXPECT_EQ(AttrAt(c.Column, landedRow), 0x1E);
    } else if (c.Row != 1 || c.Column != 1) {
        // Nothing written means the blank in 07h from the fresh screen is still there. The
        // condition above leaves out column 1, row 1, where the marker stands.
        EXPECT_EQ(CharAt(c.Column, landedRow), ' ');
        EXPECT_EQ(AttrAt(c.Column, landedRow), 0x07);
    }
    // A scroll replaces row 1 with the blank row 2, so the marker tells a scroll from a plain
    // cursor move.
    EXPECT_EQ(CharAt(1, 1), c.Scrolls ? ' ' : 'T');
}

INSTANTIATE_TEST_SUITE_P(ControlCodes, PutCharTest, ::testing::Values(
    PutCase{5, 3, 'A', 6, 3, true, false, 0},
    PutCase{5, 3, 0, 6, 3, true, false, 0},       // 0 is a glyph like any other
    PutCase{5, 3, 7, 5, 3, false, false, 1},      // bell writes nothing
    PutCase{5, 3, 8, 4, 3, false, false, 0},      // backspace erases nothing
    PutCase{1, 3, 8, 1, 3, false, false, 0},      // never past column 1
    PutCase{5, 3, 13, 1, 3, false, false, 0},
    PutCase{5, 3, 10, 5, 4, false, false, 0},     // same column, next row
    PutCase{80, 3, 'Z', 1, 4, true, false, 0},    // wrap after column 80
    PutCase{80, 25, 'Z', 1, 25, true, true, 0},   // wrap from the last cell scrolls
    PutCase{5, 25, 10, 5, 25, false, true, 0},
    PutCase{5, 25, 13, 1, 25, false, false, 0}));

TEST_F(ConsoleTest, ScrollMovesRowsUpAndBlanksTheBottomInTextAttr) {
    for (int c = 1; c <= 80; c++) {
        // Cell 80 is row 2, column 1, and cell 1920 (24 * 80) is row 25, column 1. Each row has
        // its own letter and attribute, so a move that loses the attributes shows.
        MachineWriteCell((uint16_t)(80 + c - 1), 'B' | 0x4F << 8);   // row 2
        MachineWriteCell((uint16_t)(1920 + c - 1), 'Y' | 0x2A << 8);  // row 25
    }
    // Differs from both rows' attributes: the new bottom row must take 5Ch, not the 2Ah that stood
    // there before.
    TextAttr = 0x5C;
    MoveCursor(1, 25);
    NewLine();
    EXPECT_EQ(RowText(1, 1, 80), std::string(80, 'B'));
    EXPECT_EQ(AttrAt(80, 1), 0x4F);
    EXPECT_EQ(RowText(24, 1, 80), std::string(80, 'Y'));
    EXPECT_EQ(RowText(25, 1, 80), std::string(80, ' '));
    for (int c = 1; c <= 80; c++) ASSERT_EQ(AttrAt(c, 25), 0x5C) << c;
}

TEST_F(ConsoleTest, PutTextWritesInTextAttrAndClearScreenBlanksAll) {
    TextAttr = 0x17;
    MoveCursor(10, 2);
    PutText(T("Hi!"));
    EXPECT_EQ(RowText(2, 10, 3), "Hi!");
    EXPECT_EQ(AttrAt(11, 2), 0x17);
    EXPECT_EQ(CursorColumn(), 13);
    TextAttr = 0x30;
    ClearScreen();
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
    // Blanks carry the TextAttr set just before the clear, so the word is 3020h in all 2000 cells,
    // the "Hi!" included.
    for (uint16_t i = 0; i < 2000; i++) ASSERT_EQ(MachineReadCell(i), ' ' | 0x30 << 8) << i;
}

TEST_F(ConsoleTest, MoveCursorOutsideTheScreenStays) {
    MoveCursor(7, 8);
    // One step beyond each edge. The whole move must be dropped: for 81,5 the valid row 5 may not
    // be taken on its own, so the cursor is still at 7,8.
    for (auto [c, r] : {std::pair{0, 5}, {81, 5}, {5, 0}, {5, 26}}) {
        MoveCursor((uint8_t)c, (uint8_t)r);
        EXPECT_EQ(CursorColumn(), 7);
        EXPECT_EQ(CursorRow(), 8);
    }
}

TEST_F(ConsoleTest, ShowScreenImageCopiesCellsAndLeavesCursorAndAttr) {
    uint8_t image[4000];
    // A row is 160 bytes and 160 * 7 leaves 96 modulo 256, so a copy one row off differs in every
    // byte. Codes 0, 8 and 10 turn up as characters, which must be copied as cells and not acted
    // on.
    for (int i = 0; i < 4000; i++) image[i] = (uint8_t)(i * 7);
    MoveCursor(3, 4);
    TextAttr = 0x1F;
    ShowScreenImage(image);
    EXPECT_EQ(memcmp(ScriptSnapshotNow().Screen.data(), image, 4000), 0);
    EXPECT_EQ(CursorColumn(), 3);
    EXPECT_EQ(CursorRow(), 4);
    EXPECT_EQ(TextAttr, 0x1F);
}

// --- Colours ----------------------------------------------------------------------------

struct ColourCase {
    uint8_t Before, Colour, After;
};
// Its name in GoogleTest's output, instead of the case's raw bytes.
[[maybe_unused]] static void PrintTo(const ColourCase& c, std::ostream* os) { *os << "attribute " << int(c.Before) << " with colour " << int(c.Colour); }

class ForegroundTest : public ConsoleTest, public ::testing::WithParamInterface<ColourCase> {};
// Expected bits: the colour's low four become the foreground, its bit 4 becomes the blink bit 7,
// and the old background bits 4 to 6 stay.
TEST_P(ForegroundTest, Bits) {
    TextAttr = GetParam().Before;
    SetForeground(GetParam().Colour);
    EXPECT_EQ(TextAttr, GetParam().After);
}
// Colour 28 is 1Ch: Ch is the foreground and bit 4 sets 80h, so 07h becomes 8Ch and 17h, with
// background 1, becomes 9Ch. Colour 255 keeps just its low five bits.
INSTANTIATE_TEST_SUITE_P(Colours, ForegroundTest, ::testing::Values(
    ColourCase{0x07, 28, 0x8C},   // MARK_ACTIVE: light red, blinking
    ColourCase{0x17, 28, 0x9C},
    ColourCase{0x8F, 4, 0x04},    // blink cleared
    ColourCase{0xF1, 2, 0x72},    // background kept
    ColourCase{0x70, 16, 0xF0},
    ColourCase{0x12, 255, 0x9F}));

class BackgroundTest : public ConsoleTest, public ::testing::WithParamInterface<ColourCase> {};
// Expected bits: the colour's low three go to bits 4 to 6, while foreground and blink stay. Colour
// 9 thus counts as 1 and turns 07h into 17h.
TEST_P(BackgroundTest, Bits) {
    TextAttr = GetParam().Before;
    SetBackground(GetParam().Colour);
    EXPECT_EQ(TextAttr, GetParam().After);
}
INSTANTIATE_TEST_SUITE_P(Colours, BackgroundTest, ::testing::Values(
    ColourCase{0x8F, 1, 0x9F},   // blink stays
    ColourCase{0x07, 9, 0x17},   // only the low three bits
    ColourCase{0x7F, 0, 0x0F}));

// --- Start-up ---------------------------------------------------------------------------

struct InitCase {
    uint8_t Mode;
    uint8_t Rows;
    uint8_t WantMode;
    uint8_t WantAttr;  // from the cell under the cursor, blink cleared
    uint8_t WantColumn, WantRow;
};
// Its name in GoogleTest's output, instead of the case's raw bytes.
[[maybe_unused]] static void PrintTo(const InitCase& c, std::ostream* os) { *os << "mode " << int(c.Mode) << " with " << int(c.Rows) << " rows"; }

class ConsoleInitTest : public ScriptTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(ConsoleInitTest, ModeAndAttribute) {
    const InitCase& c = GetParam();
    // Mode, rows, cursor and cell are all set before ConsoleInit, which decides from them whether
    // to keep the screen.
    Pc.VideoMode = c.Mode;
    Pc.TextRows = c.Rows;
    MachineSetCursorPos(9, 4);
    // Row 4, column 9 from 0 is the cell under the cursor. Its 9Eh has the blink bit set, so a
    // kept screen gives TextAttr 1Eh.
    MachineWriteCell(4 * 80 + 9, 'x' | 0x9E << 8);
    ConsoleInit();
    EXPECT_EQ(MachineVideoMode(), c.WantMode);
    EXPECT_EQ(MachineTextRows(), 25);
    EXPECT_EQ(TextAttr, c.WantAttr);
    EXPECT_EQ(CursorColumn(), c.WantColumn);
    EXPECT_EQ(CursorRow(), c.WantRow);
}

// The first three cases keep screen and cursor, so 9,4 is reported as 10,5. In the others a wrong
// mode, or 50 rows in mode 3 alone, is enough to force mode 3 afresh.
INSTANTIATE_TEST_SUITE_P(Modes, ConsoleInitTest, ::testing::Values(
    InitCase{3, 25, 3, 0x1E, 10, 5},
    InitCase{2, 25, 2, 0x1E, 10, 5},
    InitCase{0x83, 25, 0x83, 0x1E, 10, 5},  // bit 7: the last mode set kept the screen
    InitCase{3, 50, 3, 0x07, 1, 1},   // mode set: screen blank in 07h, cursor home
    InitCase{0, 25, 3, 0x07, 1, 1},   // 40 columns
    InitCase{1, 25, 3, 0x07, 1, 1},
    InitCase{7, 25, 3, 0x07, 1, 1},   // monochrome: text memory at B000h
    InitCase{0x13, 25, 3, 0x07, 1, 1},
    InitCase{4, 25, 3, 0x07, 1, 1}));

// Uses ScriptTest so that the machine is seen before ConsoleInit has touched it; the later cases
// rely on this blank state.
TEST_F(ScriptTest, FreshMachineIsBlankModeThreeAtTopLeft) {
    ScriptSnapshot s = ScriptSnapshotNow();
    for (int i = 0; i < 4000; i += 2) {
        ASSERT_EQ(s.Screen[i], ' ');
        ASSERT_EQ(s.Screen[i + 1], 0x07);
    }
    EXPECT_EQ(s.CursorColumn, 0);
    EXPECT_EQ(s.CursorRow, 0);
    EXPECT_EQ(MachineVideoMode(), 3);
    ConsoleInit();
    EXPECT_EQ(TextAttr, 0x07);
}

// --- Keys -------------------------------------------------------------------------------

TEST_F(ConsoleTest, ExtendedKeyGivesZeroThenScanCode) {
    ScriptAddBurst({ScriptExtended(0x48), ScriptChar('a')});
    // An extended key takes two NextKey calls: 0 first, then the scan code, which is held back
    // between them. Three calls here therefore make two BIOS reads.
    EXPECT_EQ(NextKey(), 0);
    EXPECT_TRUE(KeyWaiting()) << "the scan code is pending";
    EXPECT_EQ(NextKey(), 0x48);
    EXPECT_EQ(NextKey(), 'a');
    EXPECT_EQ(ScriptSnapshots().size(), 2u) << "one BIOS key read per key";
}

TEST_F(ConsoleTest, BurstsArriveOnlyAfterAPollFindsNothing) {
    // Each ScriptAddText is a burst of its own: "c" stays away until "ab" is used up and another
    // poll has found nothing.
    ScriptAddText("ab");
    ScriptAddText("c");
    EXPECT_FALSE(KeyWaiting()) << "the person types once the program waits";
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(NextKey(), 'a');
    EXPECT_TRUE(KeyWaiting()) << "type-ahead of the same burst is waiting";
    EXPECT_EQ(NextKey(), 'b');
    EXPECT_FALSE(KeyWaiting());
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(NextKey(), 'c');
    EXPECT_FALSE(KeyWaiting());
    // The empty poll before this one was still answered with false; with no burst left to deliver,
    // the next one throws instead of letting a loop wait forever.
    EXPECT_THROW(KeyWaiting(), ScriptOutOfKeys);
}

TEST_F(ConsoleTest, ReadingWithNothingBufferedTakesTheNextBurstOrStops) {
    ScriptAddBurst({ScriptKey(0x1C, 13)});
    EXPECT_EQ(NextKey(), 13);
    EXPECT_THROW(NextKey(), ScriptOutOfKeys);
}

TEST_F(ConsoleTest, CtrlCIsAnOrdinaryKey) {
    ScriptAddBurst({ScriptChar(3)});
    EXPECT_EQ(ScriptChar(3), 0x2E03);
    // ScriptRun gives -1 when the function returns without ending the program, so character 3 did
    // not act as a break.
    EXPECT_EQ(ScriptRun([] { EXPECT_EQ(NextKey(), 3); }), -1);
}

TEST_F(ConsoleTest, SnapshotAtEachKeyReadShowsTheScreenBeforeIt) {
    ScriptAddText("xy");
    TextAttr = 0x4E;
    PutChar('1');
    NextKey();
    PutChar('2');
    SetCursorLines(0x20, 0);
    NextKey();
    // Each snapshot is taken as its key is read, so the first holds '1' and the old cursor shape,
    // and the second also holds '2' and the new shape.
    const auto& shots = ScriptSnapshots();
    ASSERT_EQ(shots.size(), 2u);
    EXPECT_EQ(shots[0].Character(0, 0), '1');
    EXPECT_EQ(shots[0].Attribute(0, 0), 0x4E);
    EXPECT_EQ(shots[0].Character(1, 0), ' ');
    EXPECT_EQ(shots[0].CursorColumn, 1);
    EXPECT_EQ(shots[0].CursorStart, 6);
    EXPECT_EQ(shots[1].Character(1, 0), '2');
    EXPECT_EQ(shots[1].CursorColumn, 2);
    EXPECT_EQ(shots[1].CursorStart, 0x20);
    // The DAC holds three bytes a colour, so this is the first component of colour 7, on a scale
    // of 0 to 63.
    EXPECT_EQ(shots[1].Dac[7 * 3], 42);
}

// --- Ctrl-Break ---------------------------------------------------------------------------

TEST_F(ConsoleTest, BreakAtKeyReadWritesCaretCAndExits255) {
    TextAttr = 0x1F;
    MoveCursor(4, 6);
    PutText(T("ab"));
    // The 'q' is typed ahead of the break, yet NextKey must end the program rather than return it,
    // and the buffer must be empty afterwards.
    ScriptAddBurst({ScriptChar('q'), SCRIPT_BREAK});
    EXPECT_FALSE(KeyWaiting());
    EXPECT_TRUE(KeyWaiting()) << "a break counts as a waiting key";
    EXPECT_EQ(ScriptRun([] { NextKey(); }), 255);
    EXPECT_EQ(RowText(6, 4, 4), "ab^C");
    EXPECT_EQ(AttrAt(7, 6), 0x1F);
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 7);
    EXPECT_FALSE(MachineKeyReady()) << "the key buffer was emptied";
    // The flag must be cleared with the exit, as a raised flag also ends the program at a screen
    // write.
    EXPECT_FALSE(MachineBreakRaised());
    EXPECT_EQ(ScriptStdout(), "") << "no report";
}

TEST_F(ConsoleTest, BreakDuringAWaitEndsIt) {
    // No poll comes first: NextKey itself takes the burst while it waits and must notice the break
    // there.
    ScriptAddBurst({SCRIPT_BREAK});
    EXPECT_EQ(ScriptRun([] { NextKey(); }), 255);
    EXPECT_EQ(RowText(1, 1, 2), "^C");
}

struct BreakWriteCase {
    const char* Name;
    // A plain function pointer, so the lambdas in the cases may not capture anything.
    void (*Write)();
};
// Its name in GoogleTest's output, instead of the case's raw bytes.
[[maybe_unused]] static void PrintTo(const BreakWriteCase& c, std::ostream* os) { *os << c.Name; }

class BreakAtWriteTest : public ConsoleTest,
                         public ::testing::WithParamInterface<BreakWriteCase> {};

TEST_P(BreakAtWriteTest, EndsBeforeTheWrite) {
    MoveCursor(1, 3);
    // Raises the break without a key, so the write itself has to notice it.
    Pc.BreakFlag = 1;
    EXPECT_EQ(ScriptRun(GetParam().Write), 255);
    // The blank behind "^C" shows that the write did not happen: a clear would have moved the
    // cursor home first, and the image would have left zeros here.
    EXPECT_EQ(RowText(3, 1, 3), "^C ");
    EXPECT_EQ(CursorRow(), 4);
}

INSTANTIATE_TEST_SUITE_P(Writes, BreakAtWriteTest, ::testing::Values(
    BreakWriteCase{"PutChar", [] { PutChar('x'); }},
    BreakWriteCase{"ClearScreen", [] { ClearScreen(); }},
    BreakWriteCase{"ShowScreenImage", [] {
        // Static, so it starts as zeros; character 0 is not a blank, which lets the test notice an
        // image that was shown.
        static uint8_t image[4000];
        ShowScreenImage(image);
    }}),
    [](const auto& info) { return std::string(info.param.Name); });
