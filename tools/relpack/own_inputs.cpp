// The checks that keep a command from writing over what it reads.
#include "own_inputs.h"

#include <sys/stat.h>

#include <algorithm>
#include <vector>

#include "block.h"
#include "error.h"
#include "files.h"

namespace fs = std::filesystem;

namespace relpack {
namespace {

bool SameFile(const fs::path& a, const fs::path& b) {
    struct stat sa {}, sb {};
    return ::stat(a.c_str(), &sa) == 0 && ::stat(b.c_str(), &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

// Whether the file holds a package's data block: an earlier build's output.
bool HoldsPackage(const fs::path& path) {
    try {
        InputFile file(path);
        std::vector<uint8_t> window(InputFile::BUFFER);
        for (uint64_t at = 0; at + SIGNATURE_LENGTH <= file.size();) {
            size_t n = size_t(std::min<uint64_t>(window.size(), file.size() - at));
            file.ReadAt(at, window.data(), n);
            if (!SignaturePositions(window.data(), n).empty()) return true;
            at += n - (SIGNATURE_LENGTH - 1);
        }
    } catch (const Failure&) {
    }
    return false;
}

}  // namespace

void RefuseOwnInput(const fs::path& output, const std::string& outputWhat, const fs::path& input,
                    const std::string& inputWhat) {
    if (SameFile(output, input))
        Refuse(outputWhat + " " + output.string() + " is " + inputWhat + " " + input.string() +
               ": a command never writes over its own input; name another output");
}

void RefuseOutputInFolder(const fs::path& output, const fs::path& folder) {
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(output, ec))) return;
    fs::path root = fs::canonical(folder, ec), at = fs::canonical(output, ec);
    if (ec) return;
    auto [r, p] = std::mismatch(root.begin(), root.end(), at.begin(), at.end());
    if (r != root.end() || HoldsPackage(output)) return;
    Refuse("-o " + output.string() + " is a file inside the source folder " + folder.string() +
           ", not an earlier package: a command never writes over its own input; name an output outside the "
           "folder (or a new name)");
}

}  // namespace relpack
