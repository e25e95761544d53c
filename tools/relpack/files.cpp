// POSIX implementations of the file helpers.
#include "files.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "error.h"

namespace relpack {

// Wraps the host's file calls and turns their failures into IoFailure with the path in the
// message. Input is read whole, mapped, or fetched by offset through InputFile; output goes to an
// ExtractedFile or a TempOutput. The classes own their descriptor or mapping and release it when
// destroyed, with -1 or null meaning there is nothing to release. Reads and writes loop where the
// kernel may move fewer bytes than asked. A TempOutput is written, patched or cut back while open,
// and Commit ends its use.
std::vector<uint8_t> ReadWholeFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) IoFailure("cannot open " + path.string() + ": " + std::strerror(errno));
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) IoFailure("cannot read " + path.string());
    return bytes;
}

MappedFile::MappedFile(const std::filesystem::path& path) {
    int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) IoFailure("cannot open " + path.string() + ": " + std::strerror(errno));
    struct stat st {};
    // Opening a directory for reading succeeds, so the kind has to be checked here; st_size is the
    // length of the content only for a regular file.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        IoFailure(path.string() + " is not a regular file");
    }
    size_ = size_t(st.st_size);
    // mmap refuses a length of 0, so an empty file keeps a null data_ and the destructor has
    // nothing to unmap.
    if (size_ > 0) {
        void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, fd, 0);
        if (p == MAP_FAILED) {
            ::close(fd);
            IoFailure("cannot map " + path.string() + ": " + std::strerror(errno));
        }
        // The mapping outlives the descriptor, which can therefore be closed right away.
        data_ = static_cast<const uint8_t*>(p);
    }
    ::close(fd);
}

MappedFile::~MappedFile() {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
}

InputFile::InputFile(const std::filesystem::path& path) : path_(path) {
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd_ < 0) IoFailure("cannot open " + path.string() + ": " + std::strerror(errno));
    struct stat st {};
    // The destructor does not run when a constructor throws, so the descriptor is closed by hand
    // on this path.
    if (::fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd_);
        fd_ = -1;
        IoFailure(path.string() + " is not a regular file");
    }
    size_ = uint64_t(st.st_size);
    ::posix_fadvise(fd_, 0, 0, POSIX_FADV_SEQUENTIAL);
    buffer_.resize(BUFFER);
}

InputFile::~InputFile() {
    if (fd_ >= 0) ::close(fd_);
}

// pread takes its own offset and leaves the descriptor's position alone, so calls may come in any
// order. After a short read, the pointer, offset and length all move on together.
void InputFile::ReadAt(uint64_t offset, void* into, size_t length) {
    auto* p = static_cast<uint8_t*>(into);
    while (length > 0) {
        ssize_t n = ::pread(fd_, p, length, off_t(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) IoFailure("cannot read " + path_.string() + ": " + std::strerror(errno));
        // A read of 0 means the end of the file; without this the loop would never finish.
        if (n == 0) IoFailure("cannot read " + path_.string() + ": it ended early (did it change meanwhile?)");
        p += n;
        offset += uint64_t(n);
        length -= size_t(n);
    }
}

namespace {

void WriteAll(int fd, const uint8_t* p, size_t length, const std::string& what) {
    while (length > 0) {
        ssize_t n = ::write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) IoFailure("cannot write " + what + ": " + std::strerror(errno));
        p += n;
        length -= size_t(n);
    }
}

}  // namespace

void CopyRange(InputFile& in, uint64_t offset, uint64_t length, int outFd, const std::string& what) {
    // The kernel advances this as it copies, so after a break it and length describe exactly what
    // is left. When all is copied, length is 0 and the buffered copy below does nothing.
    loff_t from = loff_t(offset);
    while (length > 0) {
        // At most 1 GiB is asked for at a time: 2.5 GiB goes as 1, 1 and 0.5 when each call copies
        // its full piece.
        size_t piece = length < (uint64_t(1) << 30) ? size_t(length) : size_t(1) << 30;
        // The null output offset makes the copy use and advance outFd's own position, so the
        // buffered writes carry on where the kernel stopped.
        ssize_t n = ::copy_file_range(in.fd(), &from, outFd, nullptr, piece, 0);
        if (n < 0 && errno == EINTR) continue;
        // These errors say that this kind of copy is not available here, not that the data is bad,
        // so they lead to the buffered copy.
        if (n < 0 && (errno == EXDEV || errno == ENOSYS || errno == EINVAL || errno == EOPNOTSUPP)) break;
        if (n < 0) IoFailure("cannot write " + what + ": " + std::strerror(errno));
        if (n == 0) IoFailure("cannot read " + in.path().string() + ": it ended early (did it change meanwhile?)");
        length -= uint64_t(n);
    }
    // Where the kernel cannot copy between these two files.
    in.ReadRange(uint64_t(from), length,
                 [&](const uint8_t* bytes, size_t n) { WriteAll(outFd, bytes, n, what); });
}

std::string WhatStandsAt(const std::filesystem::path& path, bool* regular, bool* directory) {
    struct stat st {};
    if (regular) *regular = false;
    if (directory) *directory = false;
    // lstat does not follow links, so a link to a directory is "a symbolic link" and both flags
    // stay false.
    if (::lstat(path.c_str(), &st) != 0) {
        // Only a missing name counts as nothing there; another error, such as a folder that may
        // not be searched, fails instead of passing for a free path.
        if (errno == ENOENT) return "";
        IoFailure("cannot look at " + path.string() + ": " + std::strerror(errno));
    }
    if (S_ISREG(st.st_mode)) {
        if (regular) *regular = true;
        return "a file";
    }
    if (S_ISDIR(st.st_mode)) {
        if (directory) *directory = true;
        return "a directory";
    }
    if (S_ISLNK(st.st_mode)) return "a symbolic link";
    if (S_ISFIFO(st.st_mode)) return "a FIFO";
    if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) return "a device";
    if (S_ISSOCK(st.st_mode)) return "a socket";
    return "neither a file nor a directory";
}

ExtractedFile::~ExtractedFile() {
    if (fd_ >= 0) ::close(fd_);
}

void ExtractedFile::Write(const void* data, size_t length) {
    WriteAll(fd_, static_cast<const uint8_t*>(data), length, path_.string());
}

// Closing can report a write error that came late, which the destructor would ignore. The member
// is cleared first, so the descriptor is not closed twice even when this throws.
void ExtractedFile::Close() {
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) IoFailure("cannot write " + path_.string() + ": " + std::strerror(errno));
}

TempOutput::TempOutput(const std::filesystem::path& destination) : destination_(destination) {
    std::filesystem::path folder =
        destination.has_parent_path() ? destination.parent_path() : std::filesystem::current_path();
    // For out/pack the pattern is out/.pack.XXXXXX. Staying in the destination's folder lets the
    // final rename work, since rename cannot cross file systems.
    std::string leaf(1, '.');
    leaf += destination.filename().string();
    leaf += ".XXXXXX";
    std::string pattern = (folder / leaf).string();
    fd_ = ::mkstemp(pattern.data());
    if (fd_ < 0) IoFailure("cannot create a file in " + folder.string() + ": " + std::strerror(errno));
    // mkstemp has replaced the X's in place, so pattern now holds the real name.
    temp_ = pattern;
}

TempOutput::~TempOutput() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_) ::unlink(temp_.c_str());
}

void TempOutput::Write(const void* data, size_t length) {
    const auto* p = static_cast<const uint8_t*>(data);
    while (length > 0) {
        ssize_t n = ::write(fd_, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) IoFailure("cannot write " + destination_.string() + ": " + std::strerror(errno));
        p += n;
        length -= size_t(n);
    }
}

// pwrite leaves the file position alone, so the next Write still goes where it would have gone. A
// short write counts as a failure here.
void TempOutput::WriteAt(uint64_t offset, const void* data, size_t length) {
    if (::pwrite(fd_, data, length, off_t(offset)) != ssize_t(length))
        IoFailure("cannot write " + destination_.string() + ": " + std::strerror(errno));
}

uint64_t TempOutput::Position() const {
    off_t at = ::lseek(fd_, 0, SEEK_CUR);
    if (at < 0) IoFailure("cannot write " + destination_.string() + ": " + std::strerror(errno));
    return uint64_t(at);
}

void TempOutput::TruncateTo(uint64_t offset) {
    // ftruncate does not move the position; without the seek the next Write would leave a gap of
    // zeros.
    if (::ftruncate(fd_, off_t(offset)) != 0 || ::lseek(fd_, off_t(offset), SEEK_SET) < 0)
        IoFailure("cannot write " + destination_.string() + ": " + std::strerror(errno));
}

void TempOutput::Commit(bool executable) {
    // The umask can only be read by setting it, so it is put back at once.
    mode_t mask = ::umask(0);
    ::umask(mask);
    // mkstemp gives the file mode 0600, so the usual mode is worked out here: with umask 022 an
    // executable gets 0755 and another file 0644. An executable stays readable and runnable for
    // its owner under any umask.
    mode_t mode = ((executable ? 0777 : 0666) & ~mask) | (executable ? S_IRUSR | S_IXUSR : 0);
    // Closing comes before the rename, so a late write error leaves the destination untouched.
    if (::fchmod(fd_, mode) != 0 || ::close(fd_) != 0) {
        fd_ = -1;
        IoFailure("cannot finish " + destination_.string() + ": " + std::strerror(errno));
    }
    fd_ = -1;
    if (::rename(temp_.c_str(), destination_.c_str()) != 0)
        IoFailure("cannot write " + destination_.string() + ": " + std::strerror(errno));
    // Set only after the rename, so that a failure above still lets the destructor remove the
    // temporary file.
    committed_ = true;
}

}  // namespace relpack
