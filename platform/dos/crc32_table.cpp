// Contract (platform/machine.h): [x] 7 CRC.
// The DOS FoldCrc: CRC-32 through a 256-entry table that the first call builds bit by
// bit in memory, so the image holds no table: a byte costs a lookup instead of eight
// shifts. The host and relpack bring libdeflate's instead (platform/host/crc32_fast.cpp).
#include "platform/crc32.h"

static uint32_t CrcTable[256];  // CrcTable[1] is not 0 once built

uint32_t FoldCrc(uint32_t crc, const uint8_t* bytes, CopyCount count) {
    if (!CrcTable[1]) {
        for (uint16_t n = 0; n < 256; n++) {
            uint32_t c = n;
            for (uint8_t k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
            CrcTable[n] = c;
        }
    }
    crc = ~crc;
#if defined(__i386__) && !__STDC_HOSTED__
    // Real mode (the DOS build): six instructions a byte, the table's index in EBX whose
    // upper bits stay clear.
    if (count) {
        uint32_t index = 0, left = count;
        asm("1:\n\t"
            "movb (%%si), %%bl\n\t"
            "incw %%si\n\t"
            "xorb %%dl, %%bl\n\t"
            "shrl $8, %%edx\n\t"
            "xorl %c[table](,%%ebx,4), %%edx\n\t"
            "loop 1b"
            : "+d"(crc), "+S"(bytes), "+c"(left), "+b"(index)
            : [table] "i"(CrcTable), "m"(*(const uint8_t(*)[65535])bytes));
    }
#else
    while (count--) crc = CrcTable[(uint8_t)(crc ^ *bytes++)] ^ (crc >> 8);
#endif
    return ~crc;
}
