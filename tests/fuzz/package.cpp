// The package reader behind `list`, `verify`, `extract` and `preview`: any file is either
// refused as damaged (or unreadable) with a message, or read without touching memory it
// does not own and extracted only below the folder it is given.
#include <sstream>

#include "fuzz_support.h"
#include "tools/relpack/error.h"
#include "tools/relpack/reader.h"

namespace fs = std::filesystem;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> bytes(data, data + size);
    fs::path package = fuzz::WriteInput("INPUT.EXE", bytes.data(), bytes.size());
    fs::path folder = fuzz::Scratch() / "out";
    std::error_code ignored;
    fs::remove_all(folder, ignored);

    auto refusedCleanly = [](const relpack::Failure& failure) {
        fuzz::Require(failure.code != relpack::EXIT_OK && failure.what()[0] != 0,
                      "a refusal without a code or a message");
    };
    std::ostringstream out;
    try { relpack::ListPackage(package, out); } catch (const relpack::Failure& f) { refusedCleanly(f); }
    try { relpack::VerifyPackage(package); } catch (const relpack::Failure& f) { refusedCleanly(f); }
    try { relpack::PackagePicture(package); } catch (const relpack::Failure& f) { refusedCleanly(f); }
    try {
        relpack::ExtractPackage(package, folder, out);
    } catch (const relpack::Failure& f) {
        refusedCleanly(f);
    }
    // Extraction writes below its folder only: the scratch folder holds the input and
    // the folder, nothing else.
    for (const fs::directory_entry& entry : fs::directory_iterator(fuzz::Scratch()))
        fuzz::Require(entry.path() == package || entry.path() == folder,
                      "extract wrote beside its folder");
    return 0;
}
