// Contract (platform/machine.h): [x] 7 CRC.
// The Windows stub's FoldCrc: zlib's CRC-32, which the stub links for its inflater too.
#include <zlib.h>

#include "platform/crc32.h"

uint32_t FoldCrc(uint32_t crc, const uint8_t* bytes, CopyCount count) {
    return (uint32_t)crc32(crc, bytes, count);
}
