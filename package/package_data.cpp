// The package data block as built into the stub: the demo package's index, release
// information and picture. relpack patches all of it in place for every package; the
// stub itself, stamped after linking, is a valid package with an empty payload.
#include "package/package_data.h"

static PackageData PackageStorage = {
    {'R', 'E', 'L', 'I', 'N', 'S', 'T', '*', 'P', 'K', 'G', 'D', 'A', 'T', 'A', '1'},
    0,  // PayloadOffset: stamped with the image length after linking
    DEMO_ENTRIES,
    {
        {8, "{SCREEN}", 0, 32, KIND_FILE},
        {9, "TITLE.ANS", 32, 45368, KIND_FILE},
        {11, "CREDITS.ANS", 45400, 40560, KIND_FILE},
        {8, "{VIEWER}", 85960, 34, KIND_FILE},
        {8, "VIEW.EXE", 85994, 1763, KIND_FILE},
        {10, "PLAYER.EXE", 87757, 12294, KIND_FILE},
        {6, "EXTRAS", 0, 0, KIND_DIRECTORY},
        {8, "{README}", 100051, 41, KIND_FILE},
        {10, "README.TXT", 100092, 556, KIND_FILE},
        {10, "README.ANS", 100648, 649, KIND_FILE},
        {10, "README.BBS", 101297, 708, KIND_FILE},
        {8, "{GAMING}", 102005, 32, KIND_FILE},
        {8, "GAME.EXE", 102037, 18454, KIND_FILE},
        {8, "{SETUPS}", 120491, 33, KIND_FILE},
        {9, "SETUP.EXE", 120524, 8110, KIND_FILE},
        {8, "GAME.DAT", 128634, 5600, KIND_FILE},
        {9, "SETUP.CFG", 134234, 5, KIND_FILE},
    },
    {10, 0x9E, 0x9F, 0xA7, 0xA9, 0x9D, 0xAC, 0x9F, 0xB1, 0x5A, 0x5A},
    {8, '3', '1', '-', '0', '8', '-', '9', '7'},
    {5, '0', '0', ':', '1', '4'},
    {
#include "default_picture.inc"
    },
    {},  // BodyCrc, DecodedSize and ImageBalance: written by relpack
    {},
    0,
};

// The block is patched after compilation, so its values must never be folded into
// code: hand out its address through an empty asm the optimiser cannot see through.
const PackageData& PackageBlock() {
    const PackageData* block = &PackageStorage;
    asm("" : "+r"(block));
    return *block;
}
