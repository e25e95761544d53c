// The rules for reading a package's stored data, which the installer and relpack share:
// one table each, run against the functions both of them call.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "package/format/package_rules.h"

namespace {

// Feeds small hand-made inputs to the shared rule functions and compares what they return. The
// tests share no state: each builds its own words, names or zeroed blocks, so they can run in any
// order. The checks are EXPECTs, so a wrong row does not keep the rows after it from being tried.
TEST(PackageRules, DecodeWordFollowsTheSignedRule) {
    // In these rows words up to 255 and negative ones give their low byte; larger ones wrap over 1
    // to 255 and so never give 0. 01FEh is 510: 509 % 255 + 1 = 255, and 01FFh, one more, starts
    // again at 1.
    struct { uint16_t word; uint8_t byte; } cases[] = {
        {0x0000, 0x00}, {0x00FF, 0xFF}, {0x0100, 0x01}, {0x01FE, 0xFF}, {0x01FF, 0x01},
        {0x0300, 0x03}, {0x7FFF, 0x7F}, {0x8000, 0x00}, {0xFF80, 0x80}, {0xFFFF, 0xFF},
        {0x0041, 0x41}, {0x00FE, 0xFE}};
    for (auto& c : cases) EXPECT_EQ(DecodeWord((int16_t)c.word), c.byte) << std::hex << c.word;
    // The closed form for the reduced range.
    for (int v = 256; v <= 32767; v += 97) EXPECT_EQ(DecodeWord((int16_t)v), (v - 1) % 255 + 1);
}

TEST(PackageRules, OnlyATrailingUnderscoreMarksAWordCodedName) {
    struct { std::string name; bool word; std::string installed; } cases[] = {
        {"README.TX_", true, "README.TXC"}, {"A_", true, "AC"}, {"_", true, "C"},
        {"_A.TXT", false, "_A.TXT"}, {"GAME.EXE", false, "GAME.EXE"}, {"", false, ""}};
    for (auto& c : cases) {
        std::string name = c.name;
        // DecodedName writes into the string's own characters, so it works on a copy and c.name
        // stays whole for the message. The string's size stays the same, as only the last
        // character changes, from _ to C.
        uint8_t* bytes = reinterpret_cast<uint8_t*>(name.data());
        bool word = IsWordCodedName(bytes, (uint16_t)name.size());
        EXPECT_EQ(word, c.word) << c.name;
        if (word) DecodedName(bytes, (uint16_t)name.size());
        EXPECT_EQ(name, c.installed);
    }
}

// Stored bytes are given unscrambled; the length byte separately.
PackageData WithReleaser(const std::string& name, uint8_t length) {
    PackageData block{};
    block.ReleaserName[0] = length;
    // All ten bytes are filled whatever the length says. The 0 that pads a short name is shifted
    // too, so the fill is stored as ReleaserShift, not as 0.
    for (size_t k = 0; k < 10; k++)
        block.ReleaserName[1 + k] = (uint8_t)((k < name.size() ? (uint8_t)name[k] : 0) + ReleaserShift);
    return block;
}

TEST(PackageRules, ReleaserIsDescrambledWholeAndOnlyTrailingFillDropped) {
    // For "ABC" with 200, ten bytes count and the seven trailing zeros go, which leaves 3.
    // "LONGNAME" with 3 loses real text, not only fill.
    struct { std::string stored; uint8_t length; std::string shown; } cases[] = {
        {"ABCDEFGHIJ", 10, "ABCDEFGHIJ"},
        {"X", 10, "X"},
        {"", 10, ""},
        {"LONGNAME", 3, "LON"},
        {"AB", 0, ""},
        {"ABC", 200, "ABC"},                                      // a length beyond ten is ten
        {std::string("AB\0CD", 5), 10, std::string("AB\0CD", 5)},  // a 0 inside the name stays
    };
    for (auto& c : cases) {
        uint8_t name[10];
        uint8_t length = ReleaserName(WithReleaser(c.stored, c.length), name);
        // A ten-character name leaves no room for a terminator, so the string is built from the
        // returned length. That also keeps what follows the 0 in "AB\0CD".
        EXPECT_EQ(std::string(reinterpret_cast<char*>(name), length), c.shown) << c.stored;
    }
}

TEST(PackageRules, DeclaredPayloadCountsFileSizesAndHoldsAtTheLargestLength) {
    struct Entry { uint8_t kind; int32_t size; };
    // Two sizes of 40000000h make 80000000h, one more than an int32_t holds, so the result stays
    // at 7FFFFFFFh and a third file does not move it.
    struct { std::vector<Entry> entries; uint8_t count; int32_t declared; } cases[] = {
        {{{KIND_FILE, 3}, {KIND_DIRECTORY, 7}, {KIND_FILE, 2}}, 3, 5},
        {{{KIND_FILE, 3}, {KIND_FILE, -9}, {KIND_FILE, 0}}, 3, 3},  // a negative size counts 0
        {{{KIND_FILE, 3}, {KIND_FILE, 4}}, 1, 3},                    // only entries up to the count
        {{{KIND_FILE, 0x7FFFFFFF}, {KIND_FILE, 1}}, 2, 0x7FFFFFFF},
        {{{KIND_FILE, 0x40000000}, {KIND_FILE, 0x40000000}, {KIND_FILE, 0x7FFFFFFF}}, 3, 0x7FFFFFFF},
        {{{KIND_FILE, 0x3FFFFFFF}, {KIND_FILE, 0x40000000}}, 2, 0x7FFFFFFF},  // exactly the largest
    };
    for (auto& c : cases) {
        PackageData block{};
        for (size_t i = 0; i < c.entries.size(); i++) {
            block.FileIndex[i].Kind = c.entries[i].kind;
            block.FileIndex[i].Size = c.entries[i].size;
        }
        block.EntryCount = c.count;
        EXPECT_EQ(DeclaredPayload(block), c.declared) << c.entries.size();
    }
    PackageData full{};
    full.EntryCount = 255;  // damaged: only the index's 25 entries are read
    // With one byte per entry the sum equals the number of entries read. The braces fill
    // IndexEntry by position, so they depend on its field order.
    for (auto& entry : full.FileIndex) entry = {0, {}, 0, 1, KIND_FILE};
    EXPECT_EQ(DeclaredPayload(full), MAX_ENTRIES);
}

TEST(PackageRules, StoredTextLengthIsHeldToTheField) {
    struct { uint8_t length; uint8_t capacity; uint8_t used; } cases[] = {
        {8, 8, 8}, {3, 8, 3}, {0, 5, 0}, {9, 8, 8}, {255, 5, 5}};
    for (auto& c : cases) {
        // Only the length byte exists here, with no text behind it: the result must come from it
        // and the capacity alone.
        uint8_t field[1] = {c.length};
        EXPECT_EQ(StoredTextLength(field, c.capacity), c.used) << int(c.length);
    }
}

TEST(PackageRules, EntryNameLengthIsHeldToTheField) {
    IndexEntry entry{};
    // 79 is the last length taken as it is, 80 the first one cut.
    for (uint8_t length : {0, 8, 79, 80, 255}) {
        entry.NameLength = length;
        EXPECT_EQ(EntryNameLength(entry), length > 79 ? 79 : length);
    }
}

}  // namespace
