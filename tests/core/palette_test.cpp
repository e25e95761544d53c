// Palette save and fades over the virtual VGA DAC.
#include "installer_fixture.h"
#include "palette/palette.h"

namespace {

std::array<uint8_t, 768> Dac() { return ScriptSnapshotNow().Dac; }

TEST_F(InstallerTest, SaveFadeOutFadeInGivesBackEveryEntry) {
    SetDacEntry(0, 10, 20, 30);  // entry 0 is not black here, to see it kept
    SetDacEntry(200, 63, 1, 0);
    std::array<uint8_t, 768> before = Dac();
    SavePalette();
    FadeOut();
    std::array<uint8_t, 768> out = Dac();
    EXPECT_EQ(out[0], 10);
    EXPECT_EQ(out[1], 20);
    EXPECT_EQ(out[2], 30);
    for (int i = 3; i < 768; i++) ASSERT_EQ(out[i], 0) << "component " << i;
    FadeIn();
    EXPECT_EQ(Dac(), before);
}

TEST_F(InstallerTest, FadeInNeverLowersAndStopsAtTheSavedValue) {
    SetDacEntry(5, 40, 40, 40);
    SavePalette();
    SetDacEntry(5, 50, 0, 40);  // red above, green below, blue at its saved value
    FadeIn();
    uint8_t r, g, b;
    GetDacEntry(5, r, g, b);
    EXPECT_EQ(r, 50);
    EXPECT_EQ(g, 40);
    EXPECT_EQ(b, 40);
}

TEST_F(InstallerTest, FadeInWithNothingSavedChangesNothing) {
    std::memset(SavedPalette, 0, sizeof SavedPalette);
    std::array<uint8_t, 768> before = Dac();
    FadeIn();
    EXPECT_EQ(Dac(), before);
}

TEST_F(InstallerTest, FadeOutTakesOneStepPerRetrace) {
    // A component of 63 needs all 64 steps but the first to reach black; after 63
    // steps' worth of retraces the DAC holds exactly what one step per frame gives.
    SetDacEntry(9, 63, 32, 1);
    SavePalette();
    FadeOut();
    uint8_t r, g, b;
    GetDacEntry(9, r, g, b);
    EXPECT_EQ(r + g + b, 0);
    EXPECT_EQ(ScriptRetraces(), 64u);
    FadeIn();
    EXPECT_EQ(ScriptRetraces(), 128u);
    GetDacEntry(9, r, g, b);
    EXPECT_EQ(r, 63);
    EXPECT_EQ(g, 32);
    EXPECT_EQ(b, 1);
}

}  // namespace
