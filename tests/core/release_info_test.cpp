// The release information screen: its rows, the descrambled releaser, the one key it
// reads, and the labels it leaves for the installation.
#include "installer/release_info.h"
#include "installer_fixture.h"

namespace {

void SetReleaser(const std::string& name, uint8_t length) {
    PackageData& block = const_cast<PackageData&>(PackageBlock());
    block.ReleaserName[0] = length;
    for (int k = 0; k < 10; k++)
        block.ReleaserName[1 + k] =
            (uint8_t)((k < (int)name.size() ? (uint8_t)name[k] : 0) + ReleaserShift);
}

TEST_F(InstallerTest, ReleaseScreenRowsAndAfterTheKey) {
    SetReleaser("CREW", 10);
    ScriptAddText("x");
    ScriptRun([] { ShowReleaseInfo(); });
    const ScriptSnapshot& atKey = ScriptSnapshots().at(0);
    auto row = [&](int r, int first, int last) {
        std::string s;
        for (int c = first; c <= last; c++) s += (char)atKey.Character(c - 1, r - 1);
        return s;
    };
    EXPECT_EQ(row(14, 47, 60), "releaser: CREW");
    EXPECT_EQ(row(15, 47, 60), "date: 31-08-97");
    EXPECT_EQ(row(16, 47, 57), "time: 00:14");
    EXPECT_EQ(row(17, 47, 78), std::string(32, ' '));
    EXPECT_EQ(row(18, 47, 77), "hit a key to start unpacking...");
    EXPECT_EQ(atKey.Attribute(46, 13), 0x07);
    EXPECT_EQ(atKey.Attribute(59, 9), 0x8C);  // validation blinking at the key
    // After the key: labels for the meter, field blanked, validation done.
    EXPECT_EQ(Row(7, 38, 51), "progress      ");
    EXPECT_EQ(Row(8, 37, 79), std::string(43, ' '));
    EXPECT_EQ(Attr(37, 8), 0x0F);
    EXPECT_EQ(Attr(60, 10), 0x0C);
}

TEST_F(InstallerTest, AnExtendedKeyLeavesItsSecondCodeWaiting) {
    ScriptAddBurst({ScriptExtended(0x3B)});  // F1
    ScriptRun([] { ShowReleaseInfo(); });
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(NextKey(), 0x3B);
}

}  // namespace
