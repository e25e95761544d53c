// What relpack tells a person about a package: its platform, image size and picture (for
// list and verify), and the one line that build prints when it is done.
#pragma once
#include <cstdint>
#include <string>

#include "package/format/package_data.h"
#include "target.h"

namespace relpack {

// 11150 as "11,150".
std::string Grouped(uint64_t n);

struct PackageFacts {
    StubKind kind;
    uint64_t image;       // bytes in front of the payload: the installer's program image
    bool defaultPicture;  // the picture every stub is built with
    uint64_t unpacked = 0;  // a packed DOS image unpacked (its MZ header counted), else 0
};
PackageFacts FactsOf(const uint8_t* file, size_t size, const PackageData& block);

// The "target", "image" and "picture" lines of list.
std::string FactLines(const PackageFacts& facts);
// "DOS MZ, image 21,504 bytes, default picture", for verify's summary.
std::string FactPhrase(const PackageFacts& facts);

struct BuildResult {
    StubKind kind = StubKind::OTHER;
    size_t entries = 0;
    uint64_t unpacked = 0;  // the payload with every body stored
    uint64_t payload = 0;   // as written, the deflated bodies deflated
    uint64_t size = 0;
    int hiddenFiles = 0;    // dot-files and dot-folders of a source folder
    int hiddenFolders = 0;
    bool skippedOutput = false;  // the previous output, found inside the source folder
    int linksFollowed = 0;       // symbolic links whose targets were packed
};
// "wrote OUT.EXE: dos, 7 entries, 11,150 payload bytes, 31,512 bytes", plus the links it
// followed and what was skipped; with deflated bodies "11,150 payload bytes deflated to
// 4,310 (39%)".
std::string BuildSummary(const std::string& output, const BuildResult& result);

}  // namespace relpack
