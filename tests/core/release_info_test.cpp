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
    // Line k of the log window at the key, its first `length` cells.
    auto line = [&](int k, int length) {
        std::string s;
        for (int c = 0; c < length; c++) s += (char)atKey.Character(LOG_COLUMN - 1 + c, LOG_FIRST_ROW - 1 + k);
        return s;
    };
    EXPECT_EQ(line(0, 14), "releaser: CREW");
    EXPECT_EQ(line(1, 14), "date: 31-08-97");
    EXPECT_EQ(line(2, 11), "time: 00:14");
    EXPECT_EQ(line(3, LOG_WIDTH), std::string(LOG_WIDTH, ' '));
    EXPECT_EQ(line(4, 31), "hit a key to start unpacking...");
    EXPECT_EQ(atKey.Attribute(LOG_COLUMN - 1, LOG_FIRST_ROW - 1), 0x07);
    EXPECT_EQ(MarkAttr(atKey, STAGE_VALIDATION), 0x8C);  // blinking at the key
    // After the key: labels for the meter, field blanked, validation done.
    EXPECT_EQ(Row(FIELD_LABEL_ROW, FIELD_LABEL_COLUMN, FIELD_LABEL_COLUMN + FIELD_LABEL_CELLS - 1),
              "progress      ");
    EXPECT_EQ(Row(FIELD_ROW, FIELD_COLUMN, FIELD_COLUMN + FIELD_LENGTH - 1), std::string(FIELD_LENGTH, ' '));
    EXPECT_EQ(Attr(FIELD_COLUMN, FIELD_ROW), 0x0F);
    EXPECT_EQ(MarkAttr(STAGE_VALIDATION), 0x0C);
}

TEST_F(InstallerTest, AnExtendedKeyLeavesItsSecondCodeWaiting) {
    ScriptAddBurst({ScriptExtended(0x3B)});  // F1
    ScriptRun([] { ShowReleaseInfo(); });
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(NextKey(), 0x3B);
}

}  // namespace
