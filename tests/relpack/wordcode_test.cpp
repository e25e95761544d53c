// The word-coded decoder against the installer's decode table, and relpack's encoding.
#include "wordcode.h"

#include <gtest/gtest.h>

using namespace relpack;

struct WordCase {
    uint16_t word;
    uint8_t byte;
};

class DecodeWordTable : public ::testing::TestWithParam<WordCase> {};

TEST_P(DecodeWordTable, GivesTheInstallersByte) {
    EXPECT_EQ(DecodeWord(GetParam().word), GetParam().byte);
}

INSTANTIATE_TEST_SUITE_P(Words, DecodeWordTable,
                         ::testing::Values(WordCase{0x0000, 0x00}, WordCase{0x00FF, 0xFF}, WordCase{0x0100, 0x01},
                                           WordCase{0x01FE, 0xFF}, WordCase{0x01FF, 0x01}, WordCase{0x0300, 0x03},
                                           WordCase{0x7FFF, 0x7F}, WordCase{0x8000, 0x00}, WordCase{0xFF80, 0x80},
                                           WordCase{0xFFFF, 0xFF}));

TEST(WordCode, EveryByteSurvivesEncoding) {
    for (int b = 0; b < 256; ++b) EXPECT_EQ(DecodeWord(EncodeByte(uint8_t(b))), b) << b;
}

TEST(WordCode, BodyDecodesLowByteFirstAndDropsAnOddLastByte) {
    EXPECT_EQ(DecodeWordBody({0x41, 0x00, 0x42, 0x00}), (std::vector<uint8_t>{0x41, 0x42}));
    EXPECT_EQ(DecodeWordBody({0x41, 0x00, 0x42}), (std::vector<uint8_t>{0x41}));
    EXPECT_EQ(DecodeWordBody({0x07}), (std::vector<uint8_t>{}));
}

TEST(WordCode, DecodedNameReplacesTheLastCharacterWithC) {
    EXPECT_EQ(DecodedName("README.TX_"), "README.TXC");
    EXPECT_EQ(DecodedName("A_"), "AC");
}
