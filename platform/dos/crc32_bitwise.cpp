// The DOS FoldCrc: CRC-32 bit by bit, no table in the image and none in memory. Fast
// enough for 2,048-byte copies; the host and relpack bring libdeflate's instead.
#include "package/crc32.h"

uint32_t FoldCrc(uint32_t crc, const uint8_t* bytes, CopyCount count) {
    crc = ~crc;
    while (count--) {
        crc ^= *bytes++;
        for (uint8_t k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}
