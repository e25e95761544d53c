// Progress meter and activity log: cells, colours and percentages after given entries,
// the log's scroll and cut, and the finish.
#include "installer_fixture.h"
#include "ui/progress_log.h"

namespace {

class ProgressTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        Restart();
    }
    // ProgressStep moves ProgressCursor on by one cell per entry, so it has to go back to the
    // first bar cell here. A test with several cases calls this before each one, or the next bar
    // would start where the last one ended.
    static void Restart() {
        ProgressCursor = {BAR_COLUMN, BAR_ROW};
        ProgressFrame();
        LogReset();
        LogBlank();
    }
    void Entries(int count) {
        for (int n = 1; n <= count; n++) {
            LogAdd(T("ENTRY" + std::to_string(n)));
            ProgressStep((int16_t)n);
        }
    }
    static int BarCells() {
        int cells = 0;
        for (int c = BAR_COLUMN; c < BAR_COLUMN + BAR_CELLS; c++) cells += Char(c, BAR_ROW) == 176;
        return cells;
    }
    // Line k (from 0) of the log window without its trailing blanks.
    static std::string Log(int k) {
        std::string line = LogRow(k);
        // A line of blanks finds nothing, and npos + 1 wraps to 0, so the result is an empty
        // string.
        return line.substr(0, line.find_last_not_of(' ') + 1);
    }
    static std::string Percent() { return Row(BAR_ROW, PERCENT_COLUMN, PERCENT_COLUMN + 2); }
    static std::string Frame() { return Row(BAR_ROW, PERCENT_FRAME_COLUMN, PERCENT_FRAME_COLUMN + 5); }
};

TEST_F(ProgressTest, FrameIsBlankBarAndBracketedPercent) {
    EXPECT_EQ(Row(BAR_ROW, BAR_COLUMN, BAR_COLUMN + BAR_CELLS - 1), std::string(BAR_CELLS, ' '));
    EXPECT_EQ(Frame(), "[...%]");
    EXPECT_EQ(Attr(BAR_COLUMN, BAR_ROW), 0x40);
    EXPECT_EQ(Attr(BAR_COLUMN + BAR_CELLS - 1, BAR_ROW), 0x40);
    EXPECT_EQ(Attr(PERCENT_FRAME_COLUMN, BAR_ROW), 0x04);
    EXPECT_EQ(Attr(PERCENT_FRAME_COLUMN + 5, BAR_ROW), 0x04);
}

// Each entry is worth one bar cell and four percent, so 17 entries give 17 cells and 68. The log
// holds five lines: from the sixth entry on the oldest leaves at the top, and after 17 it shows 13
// to 17.
TEST_F(ProgressTest, MeterAndLogAfterEntries) {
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
        for (int k = 0; k < LOG_LINES; k++) EXPECT_EQ(Log(k), c.log[k]) << c.entries;
        EXPECT_EQ(Attr(LOG_COLUMN, LOG_FIRST_ROW), 0x0F);
    }
}

// The finish draws the 8 cells that 17 entries left open. The log goes up by two lines, so 13 and
// 14 leave, the fourth line is blank and the message takes the fifth.
TEST_F(ProgressTest, FinishFillsTheBarAndMovesTheLogUp) {
    Entries(17);
    ProgressFinish();
    LogFinish(T("done!  press any key to exit! "));
    EXPECT_EQ(BarCells(), 25);
    EXPECT_EQ(Frame(), "[100%]");
    EXPECT_EQ(Log(0), "ENTRY15");
    EXPECT_EQ(Log(1), "ENTRY16");
    EXPECT_EQ(Log(2), "ENTRY17");
    EXPECT_EQ(Log(3), "");
    EXPECT_EQ(Log(4), "done!  press any key to exit!");
}

// The step is four percent however few entries there are, so three of them reach 12 and
// ProgressFinish jumps to 100.
TEST_F(ProgressTest, ThreeEntriesShowFourPercentEach) {
    std::vector<std::string> shown;
    for (int n = 1; n <= 3; n++) {
        ProgressStep((int16_t)n);
        shown.push_back(Percent());
    }
    ProgressFinish();
    shown.push_back(Percent());
    EXPECT_EQ(shown, (std::vector<std::string>{"..4", "..8", ".12", "100"}));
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
    // Line counts from 1 where LogRow counts from 0, so this is the same line. The stored text is
    // cut as well, from 90 characters to 78.
    EXPECT_EQ(ActivityLog.Line[1].Length, 78);
}

// Cell 26 falls on the opening bracket right behind the bar's 25, and 26 * 4 gives 104.
// ProgressFinish then writes 100 over it, with the percent sign still in its place.
TEST_F(ProgressTest, A26thEntryOverrunsTheFrameAndFinishAddsNothing) {
    for (int n = 1; n <= 26; n++) ProgressStep((int16_t)n);
    EXPECT_EQ(Char(PERCENT_FRAME_COLUMN, BAR_ROW), 176);
    EXPECT_EQ(Percent(), "104");
    ProgressFinish();
    EXPECT_EQ(Percent(), "100");
    EXPECT_EQ(Char(PERCENT_COLUMN + 3, BAR_ROW), '%');
}

}  // namespace
