// Shared by the fuzz targets: a scratch folder made once per process, writing an input to
// a file there, and the check that ends a run with a message libFuzzer keeps.
#pragma once
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace fuzz {

inline const std::filesystem::path& Scratch() {
    static const std::filesystem::path folder = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "relinst-fuzz-XXXXXX").string();
        if (!mkdtemp(pattern.data())) abort();
        return std::filesystem::path(pattern);
    }();
    return folder;
}

inline std::filesystem::path WriteInput(const std::string& name, const uint8_t* data, size_t size) {
    std::filesystem::path path = Scratch() / name;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), std::streamsize(size));
    return path;
}

// A broken property: abort, so libFuzzer saves the input as a crash.
inline void Require(bool holds, const char* what) {
    if (holds) return;
    fprintf(stderr, "property broken: %s\n", what);
    abort();
}

}  // namespace fuzz
