// CRC-32 (zlib polynomial) by libdeflate, whose folding runs at memory speed.
#include "crc32.h"

#include <libdeflate.h>

namespace relpack {

uint32_t Crc32(uint32_t crc, const void* data, size_t length) {
    return libdeflate_crc32(crc, data, length);
}

}  // namespace relpack
