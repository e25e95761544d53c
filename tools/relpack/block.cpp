// Locating, reading and stamping the package data block.
#include "block.h"

#include <bit>
#include <cstddef>
#include <cstring>
#include <fstream>

#include "platform/crc32.h"
#include "error.h"
#include "files.h"
#include "package/format/package_rules.h"

namespace relpack {

// Finds the data block in an image by its signature, copies it out as a struct, and writes it back
// so that the whole image reaches one fixed CRC-32. StampStub runs the full path for a stub file:
// locate, check the MZ header, read, set the payload offset, seal, write back. The remaining
// functions convert release data to and from the block's fields and refuse values that do not fit
// them. Block and balance word are copied as raw memory, so host byte order must match the stored
// one.
static_assert(std::endian::native == std::endian::little, "the block is little-endian, as is the host");

// Moves on one byte at a time, so overlapping occurrences count too.
std::vector<size_t> SignaturePositions(const uint8_t* bytes, size_t length) {
    std::vector<size_t> found;
    const char* sig = PACKAGE_SIGNATURE;
    // Adding to i, rather than subtracting from length, keeps the unsigned bound from wrapping
    // when the input is shorter than the signature.
    for (size_t i = 0; i + SIGNATURE_LENGTH <= length; ++i) {
        if (bytes[i] == uint8_t(sig[0]) && std::memcmp(bytes + i, sig, SIGNATURE_LENGTH) == 0)
            found.push_back(i);
    }
    return found;
}

size_t StubBlockPosition(const uint8_t* bytes, size_t length, const std::string& name) {
    auto found = SignaturePositions(bytes, length);
    // The indexing of found[0] below relies on Refuse not returning.
    if (found.size() != 1)
        Refuse(name + ": the package data signature occurs " + std::to_string(found.size()) +
               " times; a stub holds it exactly once");
    if (found[0] + sizeof(PackageData) > length)
        Refuse(name + ": the package data block is cut off by the end of the file");
    return found[0];
}

void CheckMzImage(const uint8_t* bytes, size_t length, const std::string& name) {
    if (length < 6 || bytes[0] != 'M' || bytes[1] != 'Z') return;
    // Bytes 2-3 hold the bytes used in the last 512-byte page, 0 meaning a full one; bytes 4-5
    // count the pages, the last included. With 3 pages and 100 in the last, the image is 1536 -
    // 412 = 1124 bytes.
    uint32_t lastPage = bytes[2] | (bytes[3] << 8);
    uint32_t pages = bytes[4] | (bytes[5] << 8);
    uint64_t image = uint64_t(pages) * 512 - (lastPage ? 512 - lastPage : 0);
    if (image != length)
        Refuse(name + ": its MZ header declares an image of " + std::to_string(image) +
               " bytes, but the file holds " + std::to_string(length) +
               "; the payload must start where the image ends");
}

// Copies instead of casting the pointer, since the signature may stand at any alignment. The
// caller must know that a whole block fits at position, as StubBlockPosition checks.
PackageData ReadBlockAt(const uint8_t* bytes, size_t position) {
    PackageData block;
    std::memcpy(&block, bytes + position, sizeof block);
    return block;
}

namespace {

// One step of the CRC register (zlib's crc32 keeps the register inverted) and its
// inverse: the table's top bytes are all different, so the top byte of the result
// tells which entry was used.
uint32_t Table(uint32_t n) {
    // Computes the CRC table entry for n on demand. For n = 0x80, seven shifts leave 1 and the
    // eighth gives 0xEDB88320.
    for (int k = 0; k < 8; ++k) n = (n & 1) ? (n >> 1) ^ 0xEDB88320u : n >> 1;
    return n;
}
// A forward step is (before >> 8) ^ Table(i) with i = (before ^ byte) & 0xFF. The shift leaves the
// top byte zero, so the top byte of after comes from Table(i) alone; removing that entry gives
// back the upper 24 bits, and i ^ byte the lowest 8.
uint32_t Unstep(uint32_t after, uint8_t byte) {
    for (uint32_t i = 0; i < 256; ++i)
        if ((Table(i) >> 24) == (after >> 24)) return ((after ^ Table(i)) << 8) | (i ^ byte);
    return 0;  // not reached: every top byte occurs once
}

}  // namespace

uint32_t ImageCrc(const uint8_t* image, size_t length) { return FoldCrc(0, image, CopyCount(length)); }

void BalanceCrc(std::vector<uint8_t>& bytes, size_t at, uint32_t crc) {
    // The register wanted after the four bytes, walked back from the end over the bytes
    // behind them; four bytes B turn register r into what four zero bytes make of
    // r ^ B, so B is the register four zero steps before that, xor the register before.
    std::memset(bytes.data() + at, 0, 4);
    // The complement turns a finished CRC back into the raw register that Unstep works on.
    uint32_t before = ~FoldCrc(0, bytes.data(), CopyCount(at));
    uint32_t wanted = ~crc;
    // Stops after undoing bytes[at + 4], the first byte behind the field; with the field at the
    // very end there is nothing to undo.
    for (size_t i = bytes.size(); i > at + 4; --i) wanted = Unstep(wanted, bytes[i - 1]);
    for (int k = 0; k < 4; ++k) wanted = Unstep(wanted, 0);
    uint32_t balance = wanted ^ before;
    std::memcpy(bytes.data() + at, &balance, 4);
}

// The block goes in first because its own bytes count towards the CRC. It is copied back
// afterwards so that the caller's block carries the new balance and can be written to a file by
// itself.
void SealImage(std::vector<uint8_t>& image, size_t position, PackageData& block) {
    std::memcpy(image.data() + position, &block, sizeof block);
    BalanceCrc(image, position + offsetof(PackageData, ImageBalance), IMAGE_CRC);
    std::memcpy(&block, image.data() + position, sizeof block);
}

// Fills the whole field, so no bytes of an earlier, longer name remain. The sum wraps at 8 bits.
void StoreReleaser(PackageData& block, const std::string& releaser) {
    block.ReleaserName[0] = RELEASER_LENGTH;
    for (size_t i = 0; i < RELEASER_LENGTH; ++i)
        block.ReleaserName[i + 1] = uint8_t((i < releaser.size() ? uint8_t(releaser[i]) : 0) + ReleaserShift);
}

std::string StoredReleaser(const PackageData& block) {
    uint8_t name[RELEASER_LENGTH];
    uint8_t length = ReleaserName(block, name);
    return std::string(reinterpret_cast<const char*>(name), length);
}

// The field spans capacity + 1 bytes, length byte first. The text must fit in capacity, as the
// copy is bounded by the text's size alone.
void StoreText(uint8_t* field, size_t capacity, const std::string& text) {
    std::memset(field, 0, capacity + 1);
    field[0] = uint8_t(text.size());
    std::memcpy(field + 1, text.data(), text.size());
}

std::string StoredText(const uint8_t* field, size_t capacity) {
    return std::string(reinterpret_cast<const char*>(field + 1), StoredTextLength(field, uint8_t(capacity)));
}

std::string EntryName(const IndexEntry& entry) {
    return std::string(reinterpret_cast<const char*>(entry.Name), EntryNameLength(entry));
}

void CheckReleaser(const std::string& releaser) {
    if (releaser.empty() || releaser.size() > RELEASER_LENGTH)
        Refuse("releaser \"" + releaser + "\": it must be 1 to " + std::to_string(RELEASER_LENGTH) +
               " characters, this one has " +
               std::to_string(releaser.size()));
    // Unsigned, so that a byte such as 0xE9 is reported as 233 and not as a negative number.
    for (unsigned char c : releaser)
        if (c < 0x20 || c > 0x7E)
            Refuse("releaser: character " + std::to_string(c) + " is not a printable character");
}

namespace {

// Reads s[at] and s[at + 1], so callers test the string's size first in the same && chain.
bool Digits(const std::string& s, size_t at) {
    return s[at] >= '0' && s[at] <= '9' && s[at + 1] >= '0' && s[at + 1] <= '9';
}
int Number(const std::string& s, size_t at) { return (s[at] - '0') * 10 + (s[at + 1] - '0'); }

}  // namespace

// For 0 to 99 the result runs from 1980 (80) to 2079 (79), so BuildPackage's year - 1980 is never
// negative.
int CenturyYear(int yy) { return yy >= DATE_PIVOT ? 1900 + yy : 2000 + yy; }

void CheckDate(const std::string& date) {
    static const int DAYS[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    bool form = date.size() == 8 && Digits(date, 0) && date[2] == '-' && Digits(date, 3) &&
                date[5] == '-' && Digits(date, 6);
    if (!form) Refuse("date \"" + date + "\": write it as DD-MM-YY, for example 31-08-97");
    int day = Number(date, 0), month = Number(date, 3), year = CenturyYear(Number(date, 6));
    // Must come before DAYS is indexed with month - 1.
    if (month < 1 || month > 12) Refuse("date \"" + date + "\": there is no month " + std::to_string(month));
    // 29-02-00 passes, since 2000 is divisible by 400; 29-02-97 is refused.
    bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    int days = DAYS[month - 1] + (month == 2 && leap ? 1 : 0);
    if (day < 1 || day > days)
        Refuse("date \"" + date + "\": " + (month == 2 && day == 29
                   ? std::to_string(year) + " is not a leap year, so February has 28 days"
                   : "month " + std::to_string(month) + " has no day " + std::to_string(day)));
}

void CheckTime(const std::string& time) {
    bool form = time.size() == 5 && Digits(time, 0) && time[2] == ':' && Digits(time, 3);
    if (!form) Refuse("time \"" + time + "\": write it as HH:MM, for example 00:14");
    // 23:59 is the latest time accepted; 24:00 is refused.
    if (Number(time, 0) > 23 || Number(time, 3) > 59) Refuse("time \"" + time + "\" is not a time of day");
}

void StampStub(const std::filesystem::path& stub) {
    std::vector<uint8_t> bytes = ReadWholeFile(stub);
    std::string name = stub.string();
    size_t position = StubBlockPosition(bytes.data(), bytes.size(), name);
    CheckMzImage(bytes.data(), bytes.size(), name);
    // Keeps the length within the signed 32-bit PayloadOffset it is cast to below.
    if (bytes.size() > 0x7FFFFFFF) Refuse(name + " is too large for a stub");
    PackageData block = ReadBlockAt(bytes.data(), position);
    block.PayloadOffset = int32_t(bytes.size());
    // Sealing follows the new PayloadOffset, because that field is inside the bytes the CRC
    // covers.
    SealImage(bytes, position, block);
    // Opening for both reading and writing keeps the existing contents; only the block's bytes
    // change, and the file's length stays what PayloadOffset says.
    std::fstream out(stub, std::ios::binary | std::ios::in | std::ios::out);
    out.seekp(std::streamoff(position));
    out.write(reinterpret_cast<const char*>(&block), sizeof block);
    // Closing flushes the buffer, so the test after it also catches a write that fails only then.
    out.close();
    if (!out) IoFailure("cannot write " + name);
}

}  // namespace relpack
