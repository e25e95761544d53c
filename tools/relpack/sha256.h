// SHA-256 (FIPS 180-4), for the listing relpack web keeps of the files it wrote: a file
// counts as relpack's own only while its bytes still hash to what was recorded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace relpack {

class Sha256 {
public:
    Sha256();
    void Add(const void* data, size_t length);
    // The digest as 64 lower-case hex digits; the object is spent afterwards.
    std::string HexDigest();

private:
    void Block(const uint8_t* block);
    uint32_t state_[8];
    uint8_t pending_[64];
    size_t pendingLength_ = 0;
    uint64_t total_ = 0;
};

std::string Sha256Hex(const void* data, size_t length);

}  // namespace relpack
