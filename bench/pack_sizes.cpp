// For bench/dos: what the parts of the DOS image cost packed. Reads the image as linked
// (build/relinst-unpacked.exe) and prints the packed image as the build makes it, the
// code and data in front of the package data block, the block and what follows it each
// packed alone, and the packed image with the default picture, a blank one, a dense
// ANSI-art-like one (runs of shade and block characters in changing colours) and one of
// random cells. Not a test: it only reports.
//   pack_sizes IMAGE
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "block.h"
#include "dos_pack.h"
#include "files.h"

using namespace relpack;

namespace {

size_t Packed(const std::vector<uint8_t>& bytes, size_t from, size_t to) {
    return PackStream(bytes.data() + from, to - from).size();
}

size_t ImageWith(std::vector<uint8_t> module, size_t position, const uint8_t* picture) {
    PackageData block = ReadBlockAt(module.data(), position);
    if (picture) std::memcpy(block.BackgroundScreen, picture, sizeof block.BackgroundScreen);
    return PackDosImage(module, position, block).size();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: pack_sizes IMAGE (the DOS image as linked)\n");
        return 2;
    }
    std::vector<uint8_t> file = ReadWholeFile(argv[1]);
    std::vector<uint8_t> module(file.begin() + MZ_HEADER_BYTES, file.end());
    size_t position = StubBlockPosition(module.data(), module.size(), argv[1]);
    size_t end = position + sizeof(PackageData);
    size_t image = ImageWith(module, position, nullptr);
    std::vector<uint8_t> filtered = module;  // the parts as the image packs them
    FilterCalls(filtered, true);
    std::printf("  image as linked %zu bytes, packed %zu (stub %zu of it)\n", file.size(), image,
                DepackStub().size());
    std::printf("  packed alone: code and data before the block %zu -> %zu, the data block %zu -> %zu, "
                "the rest %zu -> %zu\n",
                position, Packed(filtered, 0, position), end - position, Packed(filtered, position, end),
                module.size() - end, Packed(filtered, end, module.size()));

    std::vector<uint8_t> blank(PICTURE_BYTES), dense(PICTURE_BYTES), random(PICTURE_BYTES);
    std::mt19937 rng(1);
    for (size_t i = 0; i < PICTURE_BYTES; i += 2) {
        blank[i] = ' ';
        blank[i + 1] = 0x07;
        random[i] = uint8_t(rng());
        random[i + 1] = uint8_t(rng());
    }
    static const uint8_t SHADES[] = {0xB0, 0xB1, 0xB2, 0xDB, 0xDC, 0xDF, 0xDD, 0xDE, ' '};
    for (size_t i = 0; i < PICTURE_BYTES;) {
        uint8_t glyph = SHADES[rng() % sizeof SHADES], attribute = uint8_t(rng() & 0x7F);
        for (size_t run = 1 + rng() % 6; run > 0 && i < PICTURE_BYTES; --run, i += 2) {
            dense[i] = glyph;
            dense[i + 1] = attribute;
        }
    }
    size_t none = ImageWith(module, position, blank.data());
    std::printf("  the packed image with a blank picture %zu bytes; the default picture costs %+zd, a dense "
                "ANSI-like one %+zd, one of random cells %+zd\n",
                none, ssize_t(image) - ssize_t(none), ssize_t(ImageWith(module, position, dense.data())) - ssize_t(none),
                ssize_t(ImageWith(module, position, random.data())) - ssize_t(none));
    return 0;
}
