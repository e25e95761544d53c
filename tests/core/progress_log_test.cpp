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
    static void Restart() {
        ProgressCursor = {43, 8};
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
        for (int c = 43; c <= 67; c++) cells += Char(c, 8) == 176;
        return cells;
    }
    static std::string Log(int row) {
        std::string line = Row(row, 47, 78);
        return line.substr(0, line.find_last_not_of(' ') + 1);
    }
};

TEST_F(ProgressTest, FrameIsBlankBarAndBracketedPercent) {
    EXPECT_EQ(Row(8, 43, 73), std::string(25, ' ') + "[...%]");
    EXPECT_EQ(Attr(43, 8), 0x40);
    EXPECT_EQ(Attr(67, 8), 0x40);
    EXPECT_EQ(Attr(68, 8), 0x04);
    EXPECT_EQ(Attr(73, 8), 0x04);
}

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
        EXPECT_EQ(Row(8, 69, 71), c.percent);
        EXPECT_EQ(Attr(69, 8), 0x0C);
        EXPECT_EQ(Attr(43, 8), 0x40);
        EXPECT_EQ(ProgressCursor.Column, 43 + c.entries);
        for (int k = 0; k < 5; k++) EXPECT_EQ(Log(14 + k), c.log[k]) << c.entries;
        EXPECT_EQ(Attr(47, 14), 0x0F);
    }
}

TEST_F(ProgressTest, FinishFillsTheBarAndMovesTheLogUp) {
    Entries(17);
    ProgressFinish();
    LogFinish(T("done!  press any key to exit! "));
    EXPECT_EQ(BarCells(), 25);
    EXPECT_EQ(Row(8, 69, 71), "100");
    EXPECT_EQ(Row(8, 68, 73), "[100%]");
    EXPECT_EQ(Log(14), "ENTRY15");
    EXPECT_EQ(Log(15), "ENTRY16");
    EXPECT_EQ(Log(16), "ENTRY17");
    EXPECT_EQ(Log(17), "");
    EXPECT_EQ(Log(18), "done!  press any key to exit!");
}

TEST_F(ProgressTest, ThreeEntriesShowFourPercentEach) {
    std::vector<std::string> shown;
    for (int n = 1; n <= 3; n++) {
        ProgressStep((int16_t)n);
        shown.push_back(Row(8, 69, 71));
    }
    ProgressFinish();
    shown.push_back(Row(8, 69, 71));
    EXPECT_EQ(shown, (std::vector<std::string>{"..4", "..8", ".12", "100"}));
    LogAdd(T("ONLY"));
    LogFinish(T("bye"));
    EXPECT_EQ(Log(14), "");  // the first line leaves even when there was room
    EXPECT_EQ(Log(18), "bye");
}

TEST_F(ProgressTest, LongLinesAreCutToTheWindow) {
    std::string line(90, 'L');
    LogAdd(T(line));
    EXPECT_EQ(Row(14, 47, 78), std::string(32, 'L'));
    EXPECT_EQ(Char(79, 14), ' ');
    EXPECT_EQ(ActivityLog.Line[1].Length, 78);
}

TEST_F(ProgressTest, A26thEntryOverrunsTheFrameAndFinishAddsNothing) {
    for (int n = 1; n <= 26; n++) ProgressStep((int16_t)n);
    EXPECT_EQ(Char(68, 8), 176);
    EXPECT_EQ(Row(8, 69, 71), "104");
    ProgressFinish();
    EXPECT_EQ(Row(8, 69, 71), "100");
    EXPECT_EQ(Char(69 + 3, 8), '%');
}

}  // namespace
