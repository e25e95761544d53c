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
    EXPECT_EQ(ScriptSnapshotNow().CursorStart, 0x20);
    EXPECT_EQ(ScriptRetraces(), 0u);  // the palette was never touched
    EXPECT_FALSE(fs::exists(Host("TEMPINST.ZOV")));  // nothing stays behind
}

}  // namespace
