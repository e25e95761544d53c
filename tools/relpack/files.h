// Host file helpers: whole-file reads, read-only mappings of small files, packages read
// through a fixed buffer, files that extract writes, and output files that appear only
// once complete (written beside the destination, then renamed).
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

// A file read piece by piece through one fixed buffer, never mapped or held whole: what
// reads a package takes the same few MB whatever its size.
class InputFile {
public:
    explicit InputFile(const std::filesystem::path& path);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    uint64_t size() const { return size_; }
    int fd() const { return fd_; }
    const std::filesystem::path& path() const { return path_; }
    // Reads exactly length bytes from offset; fails when the file holds fewer.
    void ReadAt(uint64_t offset, void* into, size_t length);
    // Hands the bytes [offset, offset + length) to chunk in pieces of at most BUFFER bytes,
    // in order, through the buffer.
    template <typename Chunk>
    void ReadRange(uint64_t offset, uint64_t length, Chunk&& chunk) {
        while (length > 0) {
            size_t n = length < BUFFER ? size_t(length) : BUFFER;
            ReadAt(offset, buffer_.data(), n);
            chunk(static_cast<const uint8_t*>(buffer_.data()), n);
            offset += n;
            length -= n;
        }
    }
    static constexpr size_t BUFFER = size_t(1) << 20;

private:
    std::filesystem::path path_;
    int fd_ = -1;
    uint64_t size_ = 0;
    std::vector<uint8_t> buffer_;
};

// Copies length bytes of `in` from offset to the end of outFd, by the kernel's copy
// (copy_file_range) where the two files allow it, else through in's buffer.
void CopyRange(InputFile& in, uint64_t offset, uint64_t length, int outFd, const std::string& what);

// A new file that extract writes, open for writing (see ExtractWork in reader.cpp).
class ExtractedFile {
public:
    ExtractedFile(const std::filesystem::path& path, int fd) : path_(path), fd_(fd) {}
    ExtractedFile(ExtractedFile&& other) noexcept : path_(other.path_), fd_(other.fd_) { other.fd_ = -1; }
    ~ExtractedFile();
    ExtractedFile(const ExtractedFile&) = delete;
    ExtractedFile& operator=(const ExtractedFile&) = delete;
    int fd() const { return fd_; }
    void Write(const void* data, size_t length);
    void Close();

private:
    std::filesystem::path path_;
    int fd_ = -1;
};

// What stands at path without following a link: "" when nothing does, else its kind in
// words ("a symbolic link", "a FIFO", ...).
std::string WhatStandsAt(const std::filesystem::path& path, bool* regular = nullptr, bool* directory = nullptr);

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
    int fd() const { return fd_; }
    // Closes the file, sets its mode (the executable bits follow the umask) and renames it.
    void Commit(bool executable);

private:
    std::filesystem::path destination_, temp_;
    int fd_ = -1;
    bool committed_ = false;
};

}  // namespace relpack
