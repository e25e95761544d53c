// The extended index's walk and its one pass over a payload: where each entry may stand
// (its parent made before it, each folder's names in ascending order, so no two entries
// meet on one name), what each header may hold, the cut and the damaged header, and the
// same verdict however the payload is handed over.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "package/format/entry_stream.h"
#include "platform/crc32.h"

namespace {

// One entry: a directory's path, or a file's name with the level of its folder.
struct Item {
    std::string name;
    bool directory;
    uint8_t level = 0;
    std::string body = "";
    uint8_t flags = 0;
};
Item Dir(const std::string& path) { return {path, true}; }
Item File(const std::string& name, uint8_t level = 0, const std::string& body = "x", uint8_t flags = 0) {
    return {name, false, level, body, flags};
}

// The payload as relpack writes it: each header with its CRC, then the body.
std::vector<uint8_t> Payload(const std::vector<Item>& items) {
    std::vector<uint8_t> out;
    uint16_t number = 0;
    for (const auto& item : items) {
        StreamHeader h{};
        h.Number = ++number;
        h.Kind = item.directory ? KIND_DIRECTORY : KIND_FILE;
        h.Level = item.level;
        h.Flags = item.flags;
        h.Size = item.directory ? 0 : int32_t(item.body.size());
        h.BodyCrc = FoldCrc(0, reinterpret_cast<const uint8_t*>(item.body.data()), CopyCount(h.Size));
        h.NameLength = uint8_t(item.name.size());
        std::memcpy(h.Name, item.name.data(), std::min(item.name.size(), sizeof h.Name));
        const uint8_t* raw = reinterpret_cast<const uint8_t*>(&h);
        size_t bytes = STREAM_FIXED_BYTES + h.NameLength;
        out.insert(out.end(), raw, raw + bytes);
        uint32_t crc = FoldCrc(0, raw, CopyCount(bytes));
        for (int k = 0; k < 4; k++) out.push_back(uint8_t(crc >> (8 * k)));
        if (!item.directory) out.insert(out.end(), item.body.begin(), item.body.end());
    }
    return out;
}

Verdict Check(const std::vector<uint8_t>& payload, uint16_t count, size_t piece, uint8_t deepest = MAX_FOLDER_PATH) {
    StreamCheck check{};
    StreamBegin(check, count, deepest);
    for (size_t at = 0; at < payload.size(); at += piece)
        StreamFeed(check, payload.data() + at, uint32_t(std::min(piece, payload.size() - at)));
    // As the installer takes it: the index's fault first, then the first bad body.
    Verdict index = StreamEnd(check);
    return index ? index : check.BadBody ? MakeVerdict(FAULT_BODY_CRC, check.BadBody) : VERDICT_SOUND;
}

TEST(EntryStream, WhereEachEntryMayStand) {
    struct Case {
        const char* what;
        std::vector<Item> items;
        Verdict verdict;
    } cases[] = {
        {"a tree four levels deep", {File("A.TXT"), Dir("B"), Dir("B\\C"), Dir("B\\C\\D"), Dir("B\\C\\D\\E"),
                                     File("F", 4), File("G", 3), File("Z", 1), Dir("C"), File("Z", 1)}, VERDICT_SOUND},
        {"a parent not made", {Dir("A\\B")}, MakeVerdict(RULE_PATH, 1)},
        {"a parent closed by a file", {Dir("A"), Dir("A\\B"), File("C", 0), Dir("A\\B\\D")}, MakeVerdict(RULE_PATH, 4)},
        {"a level not open", {Dir("A"), File("B", 2)}, MakeVerdict(RULE_PATH, 2)},
        {"a leading backslash", {Dir("\\A")}, MakeVerdict(RULE_NAME_BASE, 1)},
        {"a trailing backslash", {Dir("A"), Dir("A\\")}, MakeVerdict(RULE_NAME_BASE, 2)},
        {"dot dot", {Dir("A"), Dir("A\\..")}, MakeVerdict(RULE_NAME_DOTS, 2)},
        {"a drive", {Dir("C:A")}, MakeVerdict(RULE_NAME_CHARACTER, 1)},
        {"a file with a path", {File("A\\B")}, MakeVerdict(RULE_NAME_CHARACTER, 1)},
        {"a device in a path", {Dir("A"), Dir("A\\NUL")}, MakeVerdict(RULE_RESERVED_NAME, 2)},
        {"two files of one name", {File("A"), File("A")}, MakeVerdict(RULE_DUPLICATE, 2)},
        {"a word-coded file on a stored one", {File("A.TXC"), File("A.TX_")}, MakeVerdict(RULE_DUPLICATE, 2)},
        {"an as-is _ file beside its decoded name", {File("A.TXC"), File("A.TX_", 0, "x", FLAG_AS_IS)}, VERDICT_SOUND},
        {"a folder named as a file", {File("A"), Dir("A")}, MakeVerdict(RULE_FILE_AND_DIRECTORY, 2)},
        {"a folder named twice", {Dir("A"), Dir("A")}, MakeVerdict(RULE_DUPLICATE, 2)},
        {"a file below the name before it", {File("B"), File("A")}, MakeVerdict(RULE_ORDER, 2)},
        {"a file of a closed folder's name", {Dir("B"), File("A", 0)}, MakeVerdict(RULE_ORDER, 2)},
        {"the same names in two folders", {Dir("A"), File("X", 1), Dir("B"), File("X", 1)}, VERDICT_SOUND},
        {"a folder deeper than declared", {Dir("ABCDEFGH"), Dir("ABCDEFGH\\ABCDEFGH")}, MakeVerdict(RULE_DEEPER, 2)},
        {"flags on a folder", {Item{"A", true, 0, "", FLAG_EXECUTABLE}}, MakeVerdict(RULE_FLAGS, 1)},
        {"flags unknown", {File("A", 0, "x", 0x80)}, MakeVerdict(RULE_FLAGS, 1)},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> payload = Payload(c.items);
        for (size_t piece : {size_t(1), size_t(7), payload.size()})
            EXPECT_EQ(Check(payload, uint16_t(c.items.size()), piece, 12), c.verdict) << c.what << " in pieces of " << piece;
    }
}

TEST(EntryStream, DamageCutsAndBodies) {
    std::vector<Item> items = {File("A", 0, "first"), Dir("B"), File("C", 1, "second"), File("D", 1, "")};
    std::vector<uint8_t> sound = Payload(items);
    ASSERT_EQ(Check(sound, 4, 3), VERDICT_SOUND);
    // Bytes behind the last body are ignored; a count above the entries is a cut.
    std::vector<uint8_t> longer = sound;
    longer.push_back(0);
    EXPECT_EQ(Check(longer, 4, 5), VERDICT_SOUND);
    EXPECT_EQ(Check(sound, 5, 5), MakeVerdict(RULE_BEYOND_PAYLOAD, 5));
    // A cut in a body names that entry, one in a header the entry whose header it is.
    size_t firstBody = STREAM_FIXED_BYTES + 1 + STREAM_CRC_BYTES;
    EXPECT_EQ(Check({sound.begin(), sound.begin() + long(firstBody + 2)}, 4, 4), MakeVerdict(RULE_BEYOND_PAYLOAD, 1));
    EXPECT_EQ(Check({sound.begin(), sound.begin() + long(firstBody + 5 + 3)}, 4, 4), MakeVerdict(RULE_BEYOND_PAYLOAD, 2));
    // Every changed byte is caught: a header by its CRC (or its length byte), a body by its.
    for (size_t at = 0; at < sound.size(); at++) {
        std::vector<uint8_t> changed = sound;
        changed[at] ^= 0x20;
        EXPECT_NE(Check(changed, 4, 6), VERDICT_SOUND) << at;
    }
    std::vector<uint8_t> body = sound;
    body[firstBody] ^= 1;
    EXPECT_EQ(Check(body, 4, 2), MakeVerdict(FAULT_BODY_CRC, 1));
    StreamCheck check{};
    StreamBegin(check, 4, 12);
    StreamFeed(check, body.data(), uint32_t(body.size()));
    EXPECT_EQ(StreamEnd(check), VERDICT_SOUND);  // the index stands; the body is the fault
    EXPECT_EQ(std::string(reinterpret_cast<char*>(check.FaultName + 1), check.FaultName[0]), "A");
    std::vector<uint8_t> header = sound;
    header[2] = 7;  // the kind
    EXPECT_EQ(Check(header, 4, 9), MakeVerdict(FAULT_HEADER_CRC, 1));
}

// 65,535 entries: the walk's state is all the pass holds, whatever the count.
TEST(EntryStream, TheLargestIndexInOnePass) {
    std::vector<Item> items;
    char name[16];
    for (int dir = 0; dir < 255; dir++) {
        std::snprintf(name, sizeof name, "D%03d", dir);
        items.push_back(Dir(name));
        for (int file = 0; file < 256 && items.size() < MAX_STREAM_ENTRIES; file++) {
            std::snprintf(name, sizeof name, "F%04d", file);
            items.push_back(File(name, 1, ""));
        }
    }
    while (items.size() < MAX_STREAM_ENTRIES) {
        std::snprintf(name, sizeof name, "Z%06zu", items.size());
        items.push_back(File(name, 0, ""));
    }
    std::vector<uint8_t> payload = Payload(items);
    EXPECT_EQ(Check(payload, MAX_STREAM_ENTRIES, 8192), VERDICT_SOUND);
    static_assert(sizeof(StreamCheck) < 1024, "the pass holds under 1 KB");
}

}  // namespace
