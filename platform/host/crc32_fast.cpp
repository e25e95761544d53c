// The host's FoldCrc: the same CRC-32 as package/crc32.cpp (zlib's), from libdeflate,
// which folds many bytes a cycle, so the whole-package check costs the host little
// beside the copy it rides on.
#include <libdeflate.h>

#include "package/crc32.h"

uint32_t FoldCrc(uint32_t crc, const uint8_t* bytes, uint16_t count) {
    return libdeflate_crc32(crc, bytes, count);
}
