// CRC-32 with the zlib polynomial (reflected 0xEDB88320), the checksum of the bodies and
// of the data block that relpack writes and verify reads back.
#pragma once
#include <cstddef>
#include <cstdint>

namespace relpack {

// Continue a CRC over more bytes: start with crc = 0; Crc32(Crc32(0, a), b) equals the CRC
// of a followed by b.
uint32_t Crc32(uint32_t crc, const void* data, size_t length);

}  // namespace relpack
