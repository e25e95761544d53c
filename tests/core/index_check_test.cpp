// The index check that the installer and relpack's verify share: names, kinds, sizes,
// the count and the sum against the payload; and the installer's CRC against the table.
#include "crc_cases.h"
#include "installer_fixture.h"
#include "package/crc32.h"
#include "package/index_check.h"

namespace {

class IndexCheckTest : public InstallerTest {};

TEST_F(IndexCheckTest, NamesTheInstallerWrites) {
    struct { const char* name; bool sound; } cases[] = {
        {"SETUP.EXE", true}, {"A", true}, {"12345678.123", true}, {"{SCREEN}", true},
        {"!#$%&'()-.@^_", false},  // two dots
        {"!#$%&'().@^_", true}, {"`{}~", true}, {"\x80\xE9.\xFF", true},
        {"TOOL.EX_", true}, {"README_", true}, {"_", true},
        {"", false}, {".", false}, {"..", false}, {"..\\X", false}, {"\\", false},
        {"C:\\", false}, {"A/B", false}, {"A:B", false}, {"A*", false}, {"A?", false},
        {"A B", false}, {"a", false}, {"A.", false}, {".A", false}, {"A.B.C", false},
        {"123456789", false}, {"A.1234", false}, {"A\x01", false}, {"A\"", false},
        {"CON", false}, {"CON.TXT", false}, {"NUL", false}, {"LPT1", false}, {"CLOCK$", false},
        {"COM4.X", false}, {"CONS", true}, {"COM5", false}, {"COM9.TXT", false}, {"LPT4", false},
        {"LPT9", false}, {"COM0", true}, {"COM10", true}, {"LPT", true}, {"CO", true},
        {"TEMPINST.ZOV", false}, {"TEMPINS1.ZOV", false}, {"TEMPINS9.ZOV", false},
        {"TEMPINS0.ZOV", true}, {"TEMPUNP.TMP", false}, {"TEMPUNP5.TMP", false},
        {"TEMPUNP.TM_", true}, {"TEMPINST.ZO", true},
    };
    for (auto& c : cases) {
        SetIndex({{c.name, 1}});
        EXPECT_EQ(SoundEntry(PackageBlock().FileIndex[0]), c.sound) << c.name;
    }
}

TEST_F(IndexCheckTest, KindsSizesCountAndSum) {
    struct { int count; uint8_t kind; int32_t size; int32_t payload; uint8_t verdict; } cases[] = {
        {1, KIND_FILE, 5, 5, INDEX_SOUND},
        {1, KIND_FILE, 0, 0, INDEX_SOUND},
        {1, KIND_FILE, 6, 5, 1},  // the first entry the payload does not hold
        {1, KIND_DIRECTORY, 0, 0, INDEX_SOUND},
        {1, KIND_DIRECTORY, 1, 9, INDEX_DAMAGED},
        {1, 2, 0, 0, INDEX_DAMAGED},
        {1, KIND_FILE, -1, 9, INDEX_DAMAGED},
        {0, KIND_FILE, 0, 0, INDEX_DAMAGED},
        {26, KIND_FILE, 0, 0, INDEX_DAMAGED},
        {25, KIND_FILE, 0, 0, INDEX_SOUND},
    };
    for (auto& c : cases) {
        SetIndex({{"A", 0}});
        PackageData& b = Block();
        b.EntryCount = (uint8_t)c.count;
        for (int n = 0; n < 25; n++) {
            b.FileIndex[n] = b.FileIndex[0];
            b.FileIndex[n].Kind = c.kind;
            b.FileIndex[n].Size = n ? 0 : c.size;
        }
        EXPECT_EQ(CheckIndex(b, c.payload), c.verdict) << c.count << " " << (int)c.kind << " " << c.size;
    }
}

TEST_F(IndexCheckTest, SizesThatWrapPast2GBAreShort) {
    // 2^31 - 1 twice wraps a 32-bit signed sum negative; the check stops at the second.
    SetIndex({{"A", 0x7FFFFFFF}, {"B", 0x7FFFFFFF}, {"C", 2}});
    EXPECT_EQ(CheckIndex(PackageBlock(), 0x7FFFFFFF), 2);
    SetIndex({{"A", 0x7FFFFFFF}, {"D", -1}, {"C", 0}});
    EXPECT_EQ(CheckIndex(PackageBlock(), 0x7FFFFFFF), INDEX_SOUND);
}

TEST(Crc, TheInstallersMatchesTheTableWholeAndInPieces) {
    for (const CrcCase& c : CRC_CASES) {
        const uint8_t* bytes = (const uint8_t*)c.bytes.data();
        EXPECT_EQ(FoldCrc(0, bytes, (uint16_t)c.bytes.size()), c.crc) << c.bytes.size();
        uint16_t half = (uint16_t)(c.bytes.size() / 2);
        uint32_t crc = FoldCrc(FoldCrc(0, bytes, half), bytes + half, (uint16_t)(c.bytes.size() - half));
        EXPECT_EQ(crc, c.crc) << c.bytes.size();
    }
}

}  // namespace
