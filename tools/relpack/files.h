// Host file helpers: whole-file reads, read-only mappings of packages, and output files
// that appear only once complete (written beside the destination, then renamed).
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace relpack {

std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path);

// A file mapped read-only; an empty file maps to no bytes.
class MappedFile {
public:
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;
    const uint8_t* data() const { return data_; }
    size_t size() const { return size_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
};

// An output file under construction: a temporary file in the destination's folder that
// Commit() renames onto the destination. Destroyed without Commit(), it removes itself.
class TempOutput {
public:
    explicit TempOutput(const std::filesystem::path& destination);
    ~TempOutput();
    TempOutput(const TempOutput&) = delete;
    TempOutput& operator=(const TempOutput&) = delete;

    void Write(const void* data, size_t length);
    void WriteAt(uint64_t offset, const void* data, size_t length);
    // Where the next Write goes, and going back there: what was written after it goes.
    uint64_t Position() const;
    void TruncateTo(uint64_t offset);
    const std::filesystem::path& TempPath() const { return temp_; }
    // Closes the file, sets its mode (the executable bits follow the umask) and renames it.
    void Commit(bool executable);

private:
    std::filesystem::path destination_, temp_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace relpack
