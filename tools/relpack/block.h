// The package data block inside a stub or a package: finding it by its signature, reading
// and writing it, the image's CRC, and the release data in the block's own encodings.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "package/format/package_data.h"

namespace relpack {

static_assert(sizeof(PackageData) ==
              16 + 4 + 1 + 25 * 89 + 1 + RELEASER_LENGTH + 1 + RELEASE_DATE_LENGTH + 1 + RELEASE_TIME_LENGTH + SCREEN_BYTES + 25 * 4 + 25 * 4 + 25 * 5 + 2 + 1 + 4, "the block is packed");

// Every position of the signature in bytes[0, length).
std::vector<size_t> SignaturePositions(const uint8_t* bytes, size_t length);

// The block of a stub: the signature must occur exactly once, with a whole block behind it.
size_t StubBlockPosition(const uint8_t* bytes, size_t length, const std::string& name);

// An MZ stub's header must declare the whole file as its image, since DOS loads only
// that much and the payload must start right behind it. Other stubs pass unchecked.
void CheckMzImage(const uint8_t* bytes, size_t length, const std::string& name);

PackageData ReadBlockAt(const uint8_t* bytes, size_t position);
// The CRC-32 of an image (everything before the payload); IMAGE_CRC when it is sound.
uint32_t ImageCrc(const uint8_t* image, size_t length);
// Puts block into image at position, its ImageBalance chosen so that the image's CRC-32
// is IMAGE_CRC; the image must be complete (body CRCs included) before.
void SealImage(std::vector<uint8_t>& image, size_t position, PackageData& block);
// Chooses the four bytes at `at` so that the CRC-32 of all of bytes is crc.
void BalanceCrc(std::vector<uint8_t>& bytes, size_t at, uint32_t crc);

// Releaser as stored: length byte RELEASER_LENGTH, then each character plus ReleaserShift, padded
// with ReleaserShift itself.
void StoreReleaser(PackageData& block, const std::string& releaser);
// The releaser as the installer shows it: every byte of the name, a 0 inside it included.
std::string StoredReleaser(const PackageData& block);
void StoreText(uint8_t* field, size_t capacity, const std::string& text);
std::string StoredText(const uint8_t* field, size_t capacity);

std::string EntryName(const IndexEntry& entry);

// Refuse release data the installer cannot show as intended.
void CheckReleaser(const std::string& releaser);
// Two-digit years from DATE_PIVOT up are 19xx, the ones below it 20xx.
const int DATE_PIVOT = 80;
int CenturyYear(int yy);
void CheckDate(const std::string& date);  // DD-MM-YY, a day of the calendar
void CheckTime(const std::string& time);  // HH:MM

// Sets PayloadOffset to the stub's length and seals its image, in place.
void StampStub(const std::filesystem::path& stub);

}  // namespace relpack
