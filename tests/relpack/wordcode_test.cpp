// relpack's encoding and its word-coded bodies and names, read through the installer's rules
// (whose own table is in tests/core/package_rules_test.cpp).
#include "wordcode.h"

#include <gtest/gtest.h>

using namespace relpack;

TEST(WordCode, EveryByteSurvivesEncoding) {
    for (int b = 0; b < 256; ++b) EXPECT_EQ(DecodeWord(int16_t(EncodeByte(uint8_t(b)))), b) << b;
}

TEST(WordCode, BodyDecodesLowByteFirstSignedAndDropsAnOddLastByte) {
    EXPECT_EQ(DecodeWordBody({0x41, 0x00, 0x42, 0x00}), (std::vector<uint8_t>{0x41, 0x42}));
    EXPECT_EQ(DecodeWordBody({0xFF, 0x01, 0x80, 0xFF}), (std::vector<uint8_t>{0x01, 0x80}));
    EXPECT_EQ(DecodeWordBody({0x41, 0x00, 0x42}), (std::vector<uint8_t>{0x41}));
    EXPECT_EQ(DecodeWordBody({0x07}), (std::vector<uint8_t>{}));
}

TEST(WordCode, NamesFollowTheInstaller) {
    EXPECT_EQ(DecodedName("README.TX_"), "README.TXC");
    EXPECT_TRUE(IsWordName("A_"));
    EXPECT_FALSE(IsWordName("_A"));
    EXPECT_FALSE(IsWordName(""));
}
