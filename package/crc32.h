// CRC-32 as zlib's crc32() computes it (reflected polynomial EDB88320h, initial value
// and final XOR FFFFFFFFh): the check of every file body and of the installer's image.
// This is the one routine the core folds bytes through, so a backend can bring a faster
// one by building its own file in place of crc32.cpp.
#pragma once
#include <stdint.h>

// Continues crc over count more bytes: start with 0; FoldCrc(FoldCrc(0, a), b) is the
// CRC of a followed by b.
uint32_t FoldCrc(uint32_t crc, const uint8_t* bytes, uint16_t count);
