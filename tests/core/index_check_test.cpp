// The index check that the installer and relpack share: names, kinds, sizes, names
// taken twice in one directory, the count and the sum against the payload, each verdict
// naming its rule and entry (the CRC routines have tests/crc).
#include "installer_fixture.h"
#include "package/format/index_check.h"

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

TEST_F(IndexCheckTest, TheRuleEachNameBreaks) {
    struct { const char* name; uint8_t rule; } cases[] = {
        {"ABCDEFGHIJKLM", RULE_NAME_LENGTH}, {"A.B.C", RULE_NAME_DOTS}, {"A B", RULE_NAME_CHARACTER},
        {"", RULE_NAME_BASE}, {".A", RULE_NAME_BASE}, {"ABCDEFGHI", RULE_NAME_BASE}, {"A.", RULE_NAME_EXTENSION},
        {"A.TEXT", RULE_NAME_EXTENSION}, {"PRN.X", RULE_RESERVED_NAME}, {"TEMPUNP3.TMP", RULE_RESERVED_NAME},
        {"A", 0},
    };
    for (auto& c : cases) {
        SetIndex({{c.name, 1}});
        EXPECT_EQ(EntryRule(PackageBlock().FileIndex[0]), c.rule) << c.name;
    }
}

TEST_F(IndexCheckTest, KindsSizesCountAndSum) {
    struct { int count; uint8_t kind; int32_t size; int32_t payload; Verdict verdict; } cases[] = {
        {1, KIND_FILE, 5, 5, VERDICT_SOUND},
        {1, KIND_FILE, 0, 0, VERDICT_SOUND},
        {1, KIND_FILE, 6, 5, MakeVerdict(RULE_BEYOND_PAYLOAD, 1)},  // the first entry the payload does not hold
        {1, KIND_DIRECTORY, 0, 0, VERDICT_SOUND},
        {1, KIND_DIRECTORY, 1, 9, MakeVerdict(RULE_DIRECTORY_SIZE, 1)},
        {1, KIND_DEFLATED, 0, 0, VERDICT_SOUND},
        {1, 3, 0, 0, MakeVerdict(RULE_KIND, 1)},
        {1, KIND_FILE, -1, 9, MakeVerdict(RULE_NEGATIVE_SIZE, 1)},
        {0, KIND_FILE, 0, 0, MakeVerdict(RULE_COUNT, 0)},
        {26, KIND_FILE, 0, 0, MakeVerdict(RULE_COUNT, 0)},
        {25, KIND_FILE, 0, 0, VERDICT_SOUND},
    };
    for (auto& c : cases) {
        SetIndex({{"A", 0}});
        PackageData& b = Block();
        b.EntryCount = (uint8_t)c.count;
        for (int n = 0; n < 25; n++) {
            b.FileIndex[n] = b.FileIndex[0];
            b.FileIndex[n].Name[0] = (uint8_t)('A' + n);  // names of their own
            b.FileIndex[n].Kind = c.kind;
            b.FileIndex[n].Size = n ? 0 : c.size;
        }
        EXPECT_EQ(CheckIndex(b, c.payload), c.verdict) << c.count << " " << (int)c.kind << " " << c.size;
    }
}

TEST_F(IndexCheckTest, SizesThatWrapPast2GBAreShort) {
    // 2^31 - 1 twice wraps a 32-bit signed sum negative; the check stops at the second.
    SetIndex({{"A", 0x7FFFFFFF}, {"B", 0x7FFFFFFF}, {"C", 2}});
    EXPECT_EQ(CheckIndex(PackageBlock(), 0x7FFFFFFF), MakeVerdict(RULE_BEYOND_PAYLOAD, 2));
    SetIndex({{"A", 0x7FFFFFFF}, {"D", -1}, {"C", 0}});
    EXPECT_EQ(CheckIndex(PackageBlock(), 0x7FFFFFFF), VERDICT_SOUND);
}

// One directory holds each installed name once: the destination its files before the
// first directory entry and every directory; a directory the files behind it. A
// word-coded file is taken by its decoded name. Size -1 marks a directory.
TEST_F(IndexCheckTest, NamesTakenTwiceInOneDirectory) {
    struct {
        const char* what;
        std::vector<std::pair<std::string, int32_t>> index;
        Verdict verdict;
        int with;  // the entry clashed with
    } cases[] = {
        {"a file twice", {{"A", 1}, {"B", 1}, {"A", 1}}, MakeVerdict(RULE_DUPLICATE, 3), 1},
        {"a file by its decoded name", {{"A.TXC", 1}, {"A.TX_", 2}}, MakeVerdict(RULE_DUPLICATE, 2), 1},
        {"a directory twice", {{"D", -1}, {"A", 1}, {"D", -1}}, MakeVerdict(RULE_DUPLICATE, 3), 1},
        {"a file twice in a directory", {{"D", -1}, {"A", 1}, {"A", 1}}, MakeVerdict(RULE_DUPLICATE, 3), 2},
        {"a directory named like a file", {{"A", 1}, {"A", -1}}, MakeVerdict(RULE_FILE_AND_DIRECTORY, 2), 1},
        {"a directory named like a decoded file", {{"AC", -1}, {"X", 1}, {"AC", -1}, {"A_", 2}},
         MakeVerdict(RULE_DUPLICATE, 3), 1},
        {"a decoded file named like a directory", {{"A_", 2}, {"AC", -1}}, MakeVerdict(RULE_FILE_AND_DIRECTORY, 2), 1},
        {"one name in two directories", {{"D", -1}, {"A", 1}, {"E", -1}, {"A", 1}}, VERDICT_SOUND, 0},
        {"a file in a directory named like it", {{"A", -1}, {"A", 1}}, VERDICT_SOUND, 0},
        {"a file of a directory named like a later directory", {{"D", -1}, {"E", 1}, {"E", -1}}, VERDICT_SOUND, 0},
        {"a directory named like a coded file's coded name", {{"A_", 2}, {"A_", -1}}, VERDICT_SOUND, 0},
        {"names that differ only in their last byte", {{"AB", 1}, {"AC", 1}}, VERDICT_SOUND, 0},
    };
    for (auto& c : cases) {
        SetIndex(c.index);
        EXPECT_EQ(CheckIndex(PackageBlock(), 0x7FFFFFFF), c.verdict) << c.what;
        if (c.with) {
            EXPECT_EQ(NameClashEntry, c.with) << c.what;
        }
    }
}

}  // namespace
