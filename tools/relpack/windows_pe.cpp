// Moving a PE program behind a DOS image: the section table's raw-data offsets, the
// symbol table's and the debug directory's are file offsets; everything else in a PE is
// relative to the image in memory and stays as it is.
#include "windows_pe.h"

#include <cstring>
#include <string>

#include "error.h"

namespace relpack {
namespace {

uint16_t Get16(const std::vector<uint8_t>& b, size_t at) {
    if (at + 2 > b.size()) return 0;
    return uint16_t(b[at] | b[at + 1] << 8);
}
uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
    if (at + 4 > b.size()) return 0;
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = uint8_t(v >> (8 * k));
}
// Adds delta to a file offset that is set (0 means none).
void Move32(std::vector<uint8_t>& b, size_t at, uint32_t delta) {
    if (uint32_t v = Get32(b, at)) Put32(b, at, v + delta);
}

}  // namespace

size_t PeHeaderOffset(const std::vector<uint8_t>& pe, const std::string& name) {
    size_t nt = Get32(pe, 0x3C);
    if (pe.size() < 0x40 || pe[0] != 'M' || pe[1] != 'Z' || nt + 24 > pe.size() ||
        std::memcmp(pe.data() + nt, "PE\0\0", 4) != 0)
        Refuse(name + " is not a Windows PE program");
    return nt;
}

std::vector<uint8_t> PlacePe(const std::vector<uint8_t>& pe, size_t at, const std::string& name) {
    size_t nt = PeHeaderOffset(pe, name);
    std::vector<uint8_t> placed = pe;
    uint32_t delta = uint32_t(at);
    size_t coff = nt + 4;
    uint16_t sections = Get16(pe, coff + 2);
    uint16_t optionalSize = Get16(pe, coff + 16);
    size_t optional = coff + 20;
    uint16_t magic = Get16(pe, optional);
    if (magic != 0x20B && magic != 0x10B) Refuse(name + ": not a PE32 or PE32+ program");
    bool wide = magic == 0x20B;
    uint32_t sectionAlignment = Get32(pe, optional + 32);
    uint32_t fileAlignment = Get32(pe, optional + 36);
    if (fileAlignment == 0 || at % fileAlignment) Refuse(name + ": cannot stand at an offset its file alignment does not divide");
    // The header's own file offsets: the COFF symbol table, the headers' size.
    Move32(placed, coff + 8, delta);
    size_t headersSize = optional + 60;
    uint32_t headers = Get32(pe, headersSize) + delta;
    Put32(placed, headersSize, headers);
    // The debug directory (data directory 6) lists raw data by file offset too.
    size_t directories = optional + (wide ? 112 : 96);
    uint32_t directoryCount = Get32(pe, optional + (wide ? 108 : 92));
    size_t table = optional + optionalSize;
    uint32_t firstSection = 0xFFFFFFFF;
    for (uint16_t s = 0; s < sections; ++s) {
        size_t header = table + 40 * s;
        if (header + 40 > pe.size()) Refuse(name + ": its section table runs past its end");
        uint32_t address = Get32(pe, header + 12);
        if (Get32(pe, header + 16)) firstSection = std::min(firstSection, address);
        Move32(placed, header + 20, delta);  // PointerToRawData
        Move32(placed, header + 24, delta);  // PointerToRelocations
        Move32(placed, header + 28, delta);  // PointerToLinenumbers
    }
    if (directoryCount > 6) {
        uint32_t debugAddress = Get32(pe, directories + 6 * 8), debugSize = Get32(pe, directories + 6 * 8 + 4);
        for (uint16_t s = 0; debugAddress && s < sections; ++s) {
            size_t header = table + 40 * s;
            uint32_t address = Get32(pe, header + 12), size = Get32(pe, header + 16), raw = Get32(pe, header + 20);
            if (debugAddress < address || debugAddress >= address + size) continue;
            for (uint32_t k = 0; k + 28 <= debugSize; k += 28) Move32(placed, raw + (debugAddress - address) + k + 24, delta);
        }
    }
    uint32_t mapped = (headers + sectionAlignment - 1) / sectionAlignment * sectionAlignment;
    if (mapped > firstSection)
        Refuse(name + ": a DOS image of " + std::to_string(at) + " bytes does not fit in front of it (its first "
               "section is mapped at " + std::to_string(firstSection) + "; the build links it with a section "
               "alignment of 64 KB for that room)");
    Put32(placed, optional + 64, 0);  // the checksum, which no loader of a program checks
    return placed;
}

}  // namespace relpack
