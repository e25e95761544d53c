// Each FoldCrc of the project against zlib's values, whole and in two pieces: built
// once with the host's (libdeflate's, which relpack shares) and once with the DOS one
// (its table built at the first call, compiled for the host with the DOS copy count).
#include <gtest/gtest.h>

#include "crc_cases.h"
#include "platform/crc32.h"

namespace {

TEST(Crc, FoldCrcMatchesTheTableWholeAndInPieces) {
    for (const CrcCase& c : CRC_CASES) {
        const uint8_t* bytes = (const uint8_t*)c.bytes.data();
        EXPECT_EQ(FoldCrc(0, bytes, (CopyCount)c.bytes.size()), c.crc) << c.bytes.size();
        CopyCount half = (CopyCount)(c.bytes.size() / 2);
        uint32_t crc = FoldCrc(FoldCrc(0, bytes, half), bytes + half, (CopyCount)(c.bytes.size() - half));
        EXPECT_EQ(crc, c.crc) << c.bytes.size();
    }
}

}  // namespace
