// Finding the files relpack ships with: its binary's folder first (a build tree, where
// the stubs are built beside relpack), then the installed data folder.
#include "data_files.h"

#include "error.h"

#ifndef RELPACK_DATA_FROM_BIN
#error "RELPACK_DATA_FROM_BIN, the data folder relative to bin/, comes from tools/relpack/CMakeLists.txt"
#endif

namespace fs = std::filesystem;

namespace relpack {

std::vector<fs::path> DataFolders() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    if (ec) IoFailure("cannot find relpack's own folder to look for its files: " + ec.message());
    fs::path bin = self.parent_path();
    return {bin, (bin / RELPACK_DATA_FROM_BIN).lexically_normal()};
}

fs::path FindDataFile(const std::vector<fs::path>& relatives) {
    std::error_code ec;
    for (const fs::path& folder : DataFolders())
        for (const fs::path& relative : relatives)
            if (fs::exists(folder / relative, ec)) return folder / relative;
    return {};
}

std::string LookedIn(const fs::path& relative) {
    std::string places;
    for (const fs::path& folder : DataFolders())
        places += (places.empty() ? "" : " and ") + (folder / relative).string();
    return places;
}

}  // namespace relpack
