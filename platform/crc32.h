// CRC-32 as zlib's crc32() computes it (reflected polynomial EDB88320h, initial value
// and final XOR FFFFFFFFh): the check of every file body and of the installer's image.
// The one routine the installer and relpack fold bytes through; each backend brings its
// own (platform/dos/crc32_table.cpp; platform/host/crc32_fast.cpp, which relpack
// shares), and this declaration is all either of them takes from package/.
#pragma once
#include <stdint.h>

#include "stream_limits.h"

// Continues crc over count more bytes (any count a copy holds): start with 0;
// FoldCrc(FoldCrc(0, a), b) is the CRC of a followed by b.
uint32_t FoldCrc(uint32_t crc, const uint8_t* bytes, CopyCount count);
