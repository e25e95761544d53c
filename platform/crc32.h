// CRC-32 as zlib's crc32() computes it (reflected polynomial EDB88320h, initial value
// and final XOR FFFFFFFFh): the check of every file body and of the installer's image.
// The one routine the installer and relpack fold bytes through; each backend brings its
// own (contract item 7 of machine.h: platform/dos/crc32_table.cpp;
// platform/host/crc32_fast.cpp, which relpack shares).
#pragma once
#include <stdint.h>

#include RELINST_STREAM_LIMITS  // CopyCount: the build names the backend's header

// Continues crc over count more bytes (any count a copy holds): start with 0;
// FoldCrc(FoldCrc(0, a), b) is the CRC of a followed by b.
uint32_t FoldCrc(uint32_t crc, const uint8_t* bytes, CopyCount count);
