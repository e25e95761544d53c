// One table of CRC-32 cases for every FoldCrc of the project (the DOS one,
// the host's libdeflate one, which relpack shares): zlib's crc32() values.
#pragma once
#include <cstdint>
#include <string>

struct CrcCase {
    std::string bytes;
    uint32_t crc;
};

// Bytes 0, 1, ... 255 over and over, n of them.
inline std::string Ramp(size_t n) {
    std::string s(n, 0);
    for (size_t i = 0; i < n; i++) s[i] = (char)i;
    return s;
}

inline const CrcCase CRC_CASES[] = {
    {"", 0x00000000u},
    {"a", 0xE8B7BE43u},
    {"123456789", 0xCBF43926u},
    {"The quick brown fox jumps over the lazy dog", 0x414FA339u},
    {std::string(1, '\0'), 0xD202EF8Du},
    {std::string(4, '\xFF'), 0xFFFFFFFFu},
    {std::string(32, '\0'), 0x190A55ADu},
    {Ramp(5120), 0x670222CBu},  // more than a copy chunk
};
