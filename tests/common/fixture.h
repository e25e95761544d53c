// Helpers every host test shares: the installer's texts to and from strings, scratch
// folders that are removed afterwards whatever their permissions, whole files read and
// written, and where the build and the sources are.
#pragma once
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/types.h"

inline Text T(const std::string& s) {
    Text t;
    t.Length = (uint8_t)s.size();
    std::memcpy(t.Chars, s.data(), s.size());
    return t;
}

inline std::string S(const Text& t) { return std::string((const char*)t.Chars, t.Length); }

// A new empty folder below the temporary directory, named prefix.XXXXXX; empty if none
// could be made.
inline std::filesystem::path MakeScratchFolder(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + ".XXXXXX")).string();
    if (!mkdtemp(pattern.data())) return {};
    return pattern;
}

// Removes folder and all below it; read-only files and folders do not stop it.
inline void RemoveScratchFolder(const std::filesystem::path& folder) {
    namespace fs = std::filesystem;
    std::error_code ignored;
    if (folder.empty()) return;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, ignored);
    for (auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
        if (!entry.is_symlink(ignored)) {
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        }
    }
    fs::remove_all(folder, ignored);
}

inline std::string ReadWholeFile(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Writes bytes to file, making the folders above it.
inline void WriteWholeFile(const std::filesystem::path& file, const std::string& bytes) {
    std::error_code ignored;
    std::filesystem::create_directories(file.parent_path(), ignored);
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// The build and source folders: RELINST_BUILD and RELINST_SOURCE when set, else the
// ones this test was built from and in (compiled in by tests/CMakeLists.txt), so that a
// test binary runs the same from any working directory.
inline std::filesystem::path BuildDir() {
    if (const char* build = std::getenv("RELINST_BUILD")) return build;
    return RELINST_BUILD_DIR;
}

inline std::filesystem::path SourceDir() {
    if (const char* source = std::getenv("RELINST_SOURCE")) return source;
    return RELINST_SOURCE_DIR;
}
