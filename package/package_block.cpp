// The package data block as built into the stub: an index of one empty file, the demo
// package's release information and picture. relpack patches all of it in place for
// every package; the stub itself, stamped after linking, is a valid package with an
// empty payload.
#include "package/package_block.h"

static PackageData PackageStorage = {
    {'R', 'E', 'L', 'I', 'N', 'S', 'T', '*', 'P', 'K', 'G', 'D', 'A', 'T', 'A', '1'},
    0,  // PayloadOffset: stamped with the image length after linking
    // One empty file: an index that declares no bytes, so the stub as built ends
    // silently with its empty payload, where a package cut at its payload is damaged.
    1,
    {
        {10, "README.TXT", 0, 0, KIND_FILE},
    },
    {10, 0x9E, 0x9F, 0xA7, 0xA9, 0x9D, 0xAC, 0x9F, 0xB1, 0x5A, 0x5A},
    {8, '3', '1', '-', '0', '8', '-', '9', '7'},
    {5, '0', '0', ':', '1', '4'},
    {
#include "default_picture.inc"
    },
    {},  // BodyCrc, DecodedSize, the dates and flags, and ImageBalance: written by relpack
    {},
    {},
    {},
    {},
    0,  // StreamCount: the block's own index
    0,  // DeepestFolder
    0,
};

// The block is patched after compilation, so its values must never be folded into
// code: hand out its address through an empty asm the optimiser cannot see through.
const PackageData& PackageBlock() {
    const PackageData* block = &PackageStorage;
    asm("" : "+r"(block));
    return *block;
}
