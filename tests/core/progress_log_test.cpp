// Progress meter and activity log: cells, colours and percentages after given entries,
// the log's scroll and cut, and the finish.
#include "installer_fixture.h"
#include "ui/progress_log.h"

namespace {

// Drives the meter and the log with made-up entries and reads the result back from the text
// screen, cell by cell. SetUp draws an empty frame and log through Restart; a test then calls
// ProgressStep and LogAdd, by itself or through Entries, and may end with the two finish calls.
// ProgressCursor and ActivityLog are shared with the code under test, so tables that run several
// cases call Restart before each one.
class ProgressTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        Restart();
    }
    // The steps leave ProgressCursor to the right of the last filled cell, so it goes back to the
    // bar's first column before the frame is drawn again.
    static void Restart() {
        ProgressCursor = {BAR_COLUMN, BAR_ROW};
        ProgressFrame();
        LogReset();
        LogBlank();
    }
    void Entries(int count) {
        for (int n = 1; n <= count; n++) {
            LogAdd(T("ENTRY" + std::to_string(n)));
            ProgressStep((uint16_t)n, (uint16_t)count);
        }
    }
    static int BarCells() {
        int cells = 0;
        // Each comparison adds 1 or 0, so this counts the cells that hold 176; a blank bar gives
        // 0.
        for (int c = BAR_COLUMN; c < BAR_COLUMN + BAR_CELLS; c++) cells += Char(c, BAR_ROW) == 176;
        return cells;
    }
    // Line k (from 0) of the log window without its trailing blanks.
    static std::string Log(int k) {
        std::string line = LogRow(k);
        // On a row of blanks find_last_not_of gives npos, and npos + 1 wraps to 0, so the result
        // is an empty string.
        return line.substr(0, line.find_last_not_of(' ') + 1);
    }
    static std::string Percent() { return Row(BAR_ROW, PERCENT_COLUMN, PERCENT_COLUMN + 2); }
    // Six cells: the bracket, the three places that Percent reads, the % sign and the closing
    // bracket.
    static std::string Frame() { return Row(BAR_ROW, PERCENT_FRAME_COLUMN, PERCENT_FRAME_COLUMN + 5); }
};

TEST_F(ProgressTest, FrameIsBlankBarAndBracketedPercent) {
    EXPECT_EQ(Row(BAR_ROW, BAR_COLUMN, BAR_COLUMN + BAR_CELLS - 1), std::string(BAR_CELLS, ' '));
    EXPECT_EQ(Frame(), "[...%]");
    // 40h puts red in the background half of the attribute, so the bar shows even while its cells
    // are blank; 04h below is red text on black.
    EXPECT_EQ(Attr(BAR_COLUMN, BAR_ROW), 0x40);
    EXPECT_EQ(Attr(BAR_COLUMN + BAR_CELLS - 1, BAR_ROW), 0x40);
    EXPECT_EQ(Attr(PERCENT_FRAME_COLUMN, BAR_ROW), 0x04);
    EXPECT_EQ(Attr(PERCENT_FRAME_COLUMN + 5, BAR_ROW), 0x04);
}

TEST_F(ProgressTest, MeterAndLogAfterEntries) {
    // Up to 25 entries each one is worth a cell and 4 percent: 17 entries give 17 cells and 68.
    // The log keeps the last five lines, so the sixth entry pushes ENTRY1 out.
    struct { int entries; std::string percent; std::vector<std::string> log; } cases[] = {
        {1, "..4", {"ENTRY1", "", "", "", ""}},
        {5, ".20", {"ENTRY1", "ENTRY2", "ENTRY3", "ENTRY4", "ENTRY5"}},
        {6, ".24", {"ENTRY2", "ENTRY3", "ENTRY4", "ENTRY5", "ENTRY6"}},
        {17, ".68", {"ENTRY13", "ENTRY14", "ENTRY15", "ENTRY16", "ENTRY17"}},
        {25, "100", {"ENTRY21", "ENTRY22", "ENTRY23", "ENTRY24", "ENTRY25"}},
    };
    for (auto& c : cases) {
        Restart();
        Entries(c.entries);
        EXPECT_EQ(BarCells(), c.entries);
        EXPECT_EQ(Percent(), c.percent);
        EXPECT_EQ(Attr(PERCENT_COLUMN, BAR_ROW), 0x0C);
        EXPECT_EQ(Attr(BAR_COLUMN, BAR_ROW), 0x40);
        EXPECT_EQ(ProgressCursor.Column, BAR_COLUMN + c.entries);
        // c.log[k] is not bounds-checked, so each row of the table needs LOG_LINES strings, empty
        // ones included.
        for (int k = 0; k < LOG_LINES; k++) EXPECT_EQ(Log(k), c.log[k]) << c.entries;
        EXPECT_EQ(Attr(LOG_COLUMN, LOG_FIRST_ROW), 0x0F);
    }
}

TEST_F(ProgressTest, FinishFillsTheBarAndMovesTheLogUp) {
    Entries(17);
    ProgressFinish();
    // The log held ENTRY13 to ENTRY17 and moves up two rows, which leaves a blank row above the
    // closing text. Log() trims that text's last blank, so the expected string has none.
    LogFinish(T("done!  press any key to exit! "));
    EXPECT_EQ(BarCells(), 25);
    EXPECT_EQ(Frame(), "[100%]");
    EXPECT_EQ(Log(0), "ENTRY15");
    EXPECT_EQ(Log(1), "ENTRY16");
    EXPECT_EQ(Log(2), "ENTRY17");
    EXPECT_EQ(Log(3), "");
    EXPECT_EQ(Log(4), "done!  press any key to exit!");
}

TEST_F(ProgressTest, ThreeEntriesShowFourPercentEach) {
    std::vector<std::string> shown;
    for (int n = 1; n <= 3; n++) {
        // A short index does not stretch its steps: three entries reach 12, not 99, and the finish
        // makes the jump to 100.
        ProgressStep((uint16_t)n, 3);
        shown.push_back(Percent());
    }
    ProgressFinish();
    shown.push_back(Percent());
    EXPECT_EQ(shown, (std::vector<std::string>{"..4", "..8", ".12", "100"}));
    // The steps above logged nothing, so this line stands alone on the first row.
    LogAdd(T("ONLY"));
    LogFinish(T("bye"));
    EXPECT_EQ(Log(0), "");  // the first line leaves even when there was room
    EXPECT_EQ(Log(4), "bye");
}

TEST_F(ProgressTest, LongLinesAreCutToTheWindow) {
    std::string line(90, 'L');
    LogAdd(T(line));
    EXPECT_EQ(LogRow(0), std::string(LOG_WIDTH, 'L'));
    EXPECT_EQ(Char(LOG_COLUMN + LOG_WIDTH, LOG_FIRST_ROW), ' ');
    // The stored line is cut as well as the drawn one: 12 of the 90 characters are dropped. Line
    // counts from 1.
    EXPECT_EQ(ActivityLog.Line[1].Length, 78);
}

// Beyond 25 entries, after entry k of N: 25k/N cells and 100k/N percent, rounded down;
// the bar never passes its frame, and the finish writes the 100.
TEST_F(ProgressTest, LongIndexesFillTheBarInProportion) {
    // For entry 2499 of 5000, 25 * 2499 / 5000 is 12 and 100 * 2499 / 5000 is 49. Such products
    // pass 65535, so 16-bit arithmetic would give wrong figures although both arguments are
    // uint16_t.
    struct { int count, entry, cells; std::string percent; } cases[] = {
        {26, 1, 0, "..3"},   {26, 2, 1, "..7"},   {26, 13, 12, ".50"}, {26, 25, 24, ".96"}, {26, 26, 25, "100"},
        {100, 3, 0, "..3"},  {100, 4, 1, "..4"},  {100, 99, 24, ".99"}, {100, 100, 25, "100"},
        {5000, 1, 0, "..0"}, {5000, 200, 1, "..4"}, {5000, 2499, 12, ".49"}, {5000, 4999, 24, ".99"},
        {5000, 5000, 25, "100"},
    };
    for (auto& c : cases) {
        Restart();
        for (int n = 1; n <= c.entry; n++) ProgressStep((uint16_t)n, (uint16_t)c.count);
        EXPECT_EQ(BarCells(), c.cells) << c.count << " " << c.entry;
        EXPECT_EQ(Percent(), c.percent) << c.count << " " << c.entry;
        EXPECT_EQ(ProgressCursor.Column, BAR_COLUMN + c.cells);
        EXPECT_EQ(Frame().substr(0, 1), "[");
    }
    // The last case already ended at 5000 of 5000, so the finish meets a full bar and must leave
    // it at 25 cells and 100.
    ProgressFinish();
    EXPECT_EQ(BarCells(), 25);
    EXPECT_EQ(Frame(), "[100%]");
}

}  // namespace
