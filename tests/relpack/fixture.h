// Shared helpers of the relpack tests: a scratch folder per test, file helpers, and a
// small synthetic stub (some bytes, a data block with the signature, some more bytes)
// so that packages can be built without the real installer.
#pragma once
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "common/fixture.h"
#include "package/format/package_data.h"

namespace fs = std::filesystem;

inline std::vector<uint8_t> ReadBytes(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void WriteBytes(const fs::path& p, const std::vector<uint8_t>& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline void WriteText(const fs::path& p, const std::string& text) {
    WriteBytes(p, std::vector<uint8_t>(text.begin(), text.end()));
}

// Bytes that differ from file to file: every value 0-255 occurs, so the word coding and
// the CRCs see more than text.
inline std::vector<uint8_t> Pattern(size_t size, uint32_t seed) {
    std::vector<uint8_t> v(size);
    for (size_t i = 0; i < size; ++i) {
        seed = seed * 1103515245u + 12345u;
        v[i] = uint8_t(seed >> 16);
    }
    return v;
}

class Scratch : public ::testing::Test {
protected:
    fs::path dir;
    void SetUp() override {
        dir = MakeScratchFolder("relpack-test");
        ASSERT_FALSE(dir.empty());
    }
    void TearDown() override { RemoveScratchFolder(dir); }

    // A stub of `before` bytes, the block, then `after` bytes; returns its path.
    fs::path MakeStub(size_t before = 300, size_t after = 123) {
        std::vector<uint8_t> bytes = Pattern(before, 7);
        PackageData block{};
        std::memcpy(block.Signature, PACKAGE_SIGNATURE, SIGNATURE_LENGTH);
        const auto* p = reinterpret_cast<const uint8_t*>(&block);
        bytes.insert(bytes.end(), p, p + sizeof block);
        auto tail = Pattern(after, 9);
        bytes.insert(bytes.end(), tail.begin(), tail.end());
        fs::path stub = dir / "stub";
        WriteBytes(stub, bytes);
        return stub;
    }

    // Files in `folder` other than the ones named: what a failed command left behind.
    std::vector<std::string> Leftovers(const fs::path& folder, const std::vector<std::string>& expected) {
        std::vector<std::string> extra;
        for (auto& e : fs::directory_iterator(folder)) {
            std::string name = e.path().filename().string();
            if (std::find(expected.begin(), expected.end(), name) == expected.end()) extra.push_back(name);
        }
        return extra;
    }
};

inline fs::path RelpackBinary() { return BuildDir() / "relpack"; }

// Runs relpack with `args` (shell words), returns the exit code; stdout and stderr are
// left in `out` and `err`.
inline int RunRelpack(const std::string& args, std::string* out = nullptr, std::string* err = nullptr) {
    fs::path o = fs::temp_directory_path() / ("relpack-out." + std::to_string(getpid()));
    fs::path e = fs::temp_directory_path() / ("relpack-err." + std::to_string(getpid()));
    std::string command = RelpackBinary().string() + " " + args + " >" + o.string() + " 2>" + e.string();
    int status = std::system(command.c_str());
    auto slurp = [](const fs::path& p) {
        auto b = ReadBytes(p);
        return std::string(b.begin(), b.end());
    };
    if (out) *out = slurp(o);
    if (err) *err = slurp(e);
    fs::remove(o);
    fs::remove(e);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
