// An output that is one of its command's own inputs is refused before anything is written:
// the same file (device and inode, through any link or name), or a file inside the
// source folder that the command reads.
#pragma once
#include <filesystem>
#include <string>

namespace relpack {

// Refuses (exit 1, one line naming both) when `output` and `input` are the same file.
// `outputWhat` and `inputWhat` say what each is ("-o", "the list file").
void RefuseOwnInput(const std::filesystem::path& output, const std::string& outputWhat,
                    const std::filesystem::path& input, const std::string& inputWhat);

// Refuses when `output` is a file that stands inside `folder` (a source folder) and is not
// a package: a file the build would read or that is not relpack's to replace. An earlier
// package there is skipped by the build and replaced.
void RefuseOutputInFolder(const std::filesystem::path& output, const std::filesystem::path& folder);

}  // namespace relpack
