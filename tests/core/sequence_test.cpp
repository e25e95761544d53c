// The whole sequence with the demo package's index: the stage marks at every wait, the
// palette given back after each fade, and the farewell's blank grey screen with the
// cursor as it was.
#include "installer/sequence.h"
#include "installer_fixture.h"

namespace {

class SequenceTest : public InstallerTest {
protected:
    void SetUp() override {
        InstallerTest::SetUp();
        // The demo package's index (the stub as built holds one empty file).
        SetIndex({{"{SCREEN}", 32}, {"TITLE.ANS", 45368}, {"CREDITS.ANS", 40560}, {"{VIEWER}", 34},
                  {"VIEW.EXE", 1763}, {"PLAYER.EXE", 12294}, {"EXTRAS", -1}, {"{README}", 41},
                  {"README.TXT", 556}, {"README.ANS", 649}, {"README.BBS", 708}, {"{GAMING}", 32},
                  {"GAME.EXE", 18454}, {"{SETUPS}", 33}, {"SETUP.EXE", 8110}, {"GAME.DAT", 5600},
                  {"SETUP.CFG", 5}});
        int32_t declared = 0;
        const PackageData& block = PackageBlock();
        for (int n = 0; n < block.EntryCount; n++)
            if (block.FileIndex[n].Kind == KIND_FILE) declared += block.FileIndex[n].Size;
        WriteProgram(std::string(declared, 'p'), 64);
        Destination.Length = 0;
    }
    // Attribute of each stage bullet in a snapshot.
    static std::string Marks(const ScriptSnapshot& shot) {
        std::string marks;
        for (int s = 0; s < STAGE_COUNT; s++) marks += (char)MarkAttr(shot, Stage(s));
        return marks;
    }
};

TEST_F(SequenceTest, MarksChangeInTheirOrderAndThePaletteComesBack) {
    std::array<uint8_t, 768> startDac = ScriptSnapshotNow().Dac;
    SetCursorLines(11, 12);  // the command line's own shape, whatever it is
    ScriptAddText("OUT\r");
    ScriptAddText("x");
    ScriptAddText("y");
    EXPECT_EQ(ScriptRun([] { InstallerSequence(); }), 0);
    const std::vector<ScriptSnapshot>& shots = ScriptSnapshots();
    ASSERT_EQ(shots.size(), 6u);  // four keys at the prompt, the release key, the last key
    EXPECT_EQ(Marks(shots[0]), "\x8C\x04\x04\x04\x04\x04");  // user input active
    EXPECT_EQ(Marks(shots[4]), "\x0C\x8C\x04\x04\x04\x04");  // validation active
    EXPECT_EQ(Marks(shots[5]), "\x0C\x0C\x0C\x0C\x0C\x8C");  // done! active, the rest done
    for (const ScriptSnapshot& shot : shots) EXPECT_EQ(shot.Dac, startDac);
    EXPECT_EQ(shots[0].CursorStart, 6);  // underline while the destination is typed
    EXPECT_EQ(shots[4].CursorStart, 0x20);
    // Farewell: every cell a blank in light grey on black for the prompt that follows,
    // the palette as saved and the cursor shape of the start given back.
    ScriptSnapshot end = ScriptSnapshotNow();
    for (int i = 0; i < 2000; i++) {
        ASSERT_EQ(end.Screen[i * 2], ' ');
        ASSERT_EQ(end.Screen[i * 2 + 1], 0x07);
    }
    EXPECT_EQ(TextAttr, 0x07);
    EXPECT_EQ(end.CursorColumn, 0);
    EXPECT_EQ(end.CursorRow, 0);
    EXPECT_EQ(end.Dac, startDac);
    EXPECT_EQ(end.CursorStart, 11);
    EXPECT_EQ(end.CursorEnd, 12);
    EXPECT_EQ(ScriptRetraces(), 4u * 64u);
    EXPECT_EQ(ReadHostFile("OUT/EXTRAS/SETUP.CFG"), "ppppp");
    EXPECT_FALSE(fs::exists(Host("TEMPINST.ZOV")));
}

TEST_F(SequenceTest, AnEmptyPayloadEndsAfterTheFirstLine) {
    SetIndex({{"EMPTY.TXT", 0}});  // as the stub is built: an index that declares no bytes
    WriteProgram("", 64);
    EXPECT_EQ(ScriptRun([] { InstallerSequence(); }), 0);
    EXPECT_EQ(Row(2, 1, 9), "separated");
    EXPECT_EQ(Attr(1, 2), 0x0A);  // initial in light green
    EXPECT_EQ(Attr(2, 2), 0x02);
    EXPECT_EQ(Row(3, 1, 4), "    ");
    EXPECT_EQ(ScriptSnapshotNow().CursorStart, 6);  // the start-up shape given back
    EXPECT_EQ(ScriptRetraces(), 0u);  // the palette was never touched
    EXPECT_FALSE(fs::exists(Host("TEMPINST.ZOV")));  // nothing stays behind
}

// Every end gives back what the program changed: a Ctrl-Break at a retrace inside each of
// the four fades (64 retraces each) and a failure report, from C:\START, in mode 3 and
// in mode 7 (which the program replaces by mode 3 for its picture). Once the picture has
// been shown, the break's "^C" or the report stands alone on row 1 of a grey screen, so
// DOS goes on below it in its own colours; before it the screen stays as it was.
TEST_F(SequenceTest, EveryEndGivesBackPaletteCursorDirectoryAndMode) {
    struct Case {
        uint32_t breakAt;
        uint8_t mode;
        bool farewell;
        // Row 1's text, nullptr: the screen as it was. The script front end keeps standard
        // output apart from the screen, so the report's row 1 is blank there.
        const char* row1;
        const char* what;
    } cases[] = {{32, 3, false, nullptr, "start fade-out"}, {96, 3, false, "^C", "start fade-in"},
                 {160, 3, true, "^C", "farewell fade-out"}, {224, 3, true, "^C", "farewell fade-in"},
                 {32, 7, false, nullptr, "start fade-out, mode 7"},
                 {224, 7, true, "", "farewell fade-in, mode 7"},
                 {0, 7, false, "", "failure report, mode 7"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptReset(drive.string());
        fs::create_directories(Host("START"));
        ASSERT_TRUE(ScriptSetCurrentDir("C:\\START"));
        ScriptSetProgramPath("C:\\PKG.EXE");
        std::array<uint8_t, 768> startDac = ScriptSnapshotNow().Dac;
        Pc.VideoMode = c.mode;
        SetCursorLines(11, 12);
        ScriptBreakAtRetrace(c.breakAt);
        if (!c.breakAt) ScriptFault(CALL_CREATE, 2, 5);  // the first entry's file
        ScriptAddText("OUT\r");
        ScriptAddText("x");
        ScriptAddText("y");
        EXPECT_EQ(ScriptRun([] { InstallerSequence(); }), c.breakAt ? 255 : 5);
        ScriptSnapshot end = ScriptSnapshotNow();
        EXPECT_EQ(end.Dac, startDac);
        EXPECT_EQ(end.CursorStart, 11);
        EXPECT_EQ(end.CursorEnd, 12);
        Text dir;
        CurrentDir(dir);
        EXPECT_EQ(std::string((const char*)dir.Chars, dir.Length), "C:\\START");
        EXPECT_FALSE(fs::exists(Host("START/TEMPINST.ZOV")));
        // After the farewell's start the mode found at start-up; any other end: mode 3.
        EXPECT_EQ(Pc.VideoMode, c.farewell ? c.mode : 3);
        int grey = 0;
        for (int i = 80; i < 2000; i++) grey += end.Screen[i * 2] == ' ' && end.Screen[i * 2 + 1] == 0x07;
        if (c.row1) {
            std::string row = Row(1, 1, 80);
            EXPECT_EQ(row.substr(0, row.find_last_not_of(' ') + 1), c.row1);
            for (int i = 0; i < 80; i++) EXPECT_EQ(end.Screen[i * 2 + 1], 0x07) << "column " << i + 1;
            EXPECT_EQ(grey, 1920);
        } else {
            EXPECT_LT(grey, 1920);
        }
        if (!c.breakAt) {
            EXPECT_EQ(ScriptStdout().substr(0, 18), "Runtime error 005 ");
        }
    }
}

}  // namespace
