// The floor of a checked installation: only what one must do, at the least cost at hand.
// The payload is copied by the kernel into the temporary file, read once from the package
// for its CRC-32 (libdeflate), copied by the kernel again into one file per body, and the temporary file
// is erased. No screen, no index, no checks beyond the CRC.
//   floor PACKAGE TEMP FOLDER NAME SIZE [NAME SIZE ...]
// The payload is the last SIZE-sum bytes of PACKAGE; the files go into FOLDER.
//   floor --crc FILE
// One CRC-32 pass over FILE alone: the floor of a package check (relpack verify).
//   floor --one-pass PACKAGE FOLDER NAME SIZE [NAME SIZE ...]
// The floor of a one-pass installation of stored bodies: one CRC-32 read of the payload,
// then each body read from the package itself and written into its file (pread and
// write through 1 MB, the fastest way on ext4: bench/moves.cpp). No temporary file.
//   floor --inflate PACKAGE FOLDER NAME SIZE DECODED [NAME SIZE DECODED ...]
// The same for deflated bodies: the CRC-32 read, then each body read whole, inflated whole
// by libdeflate and written with one call.
//   floor --tree BODIES TEMP FOLDER LIST
// The same for a tree: BODIES holds the files back to back, LIST a line "PATH SIZE MTIME"
// for each in that order (folders before what they hold); each folder is made, each file
// written and given its time.
#include <fcntl.h>
#include <libdeflate.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const size_t PIECE = 1024 * 1024;  // kernel copies
const size_t READ = 128 * 1024;    // reads for the CRC: small enough to stay in the cache

[[noreturn]] void Die(const std::string& what) {
    perror(what.c_str());
    exit(1);
}

void Copy(int in, off_t from, int out, off_t to, off_t count) {
    while (count > 0) {
        size_t n = count < (off_t)PIECE ? (size_t)count : PIECE;
        ssize_t done = copy_file_range(in, &from, out, &to, n, 0);
        if (done <= 0) Die("copy_file_range");
        count -= done;
    }
}

uint32_t CrcOf(int fd, off_t offset, off_t total) {
    std::vector<unsigned char> buffer(READ);
    uint32_t crc = 0;
    for (off_t at = 0; at < total;) {
        ssize_t n = pread(fd, buffer.data(), READ, offset + at);
        if (n <= 0) Die("pread");
        crc = libdeflate_crc32(crc, buffer.data(), (size_t)n);
        at += n;
    }
    return crc;
}

}  // namespace

void WriteAll(int out, const unsigned char* bytes, size_t count) {
    while (count) {
        ssize_t n = write(out, bytes, count);
        if (n <= 0) Die("write");
        bytes += n;
        count -= (size_t)n;
    }
}

int OnePass(int argc, char** argv, bool inflate) {
    int step = inflate ? 3 : 2;
    if (argc < 4 + step || (argc - 4) % step) {
        fprintf(stderr, "usage: floor --one-pass PACKAGE FOLDER NAME SIZE ... | --inflate PACKAGE FOLDER NAME SIZE DECODED ...\n");
        return 2;
    }
    struct Body { std::string name; off_t size, decoded; };
    std::vector<Body> bodies;
    off_t total = 0;
    for (int k = 4; k + step - 1 < argc; k += step) {
        bodies.push_back({argv[k], (off_t)atoll(argv[k + 1]), inflate ? (off_t)atoll(argv[k + 2]) : 0});
        total += bodies.back().size;
    }
    int package = open(argv[2], O_RDONLY);
    if (package < 0) Die(argv[2]);
    struct stat info;
    fstat(package, &info);
    off_t offset = info.st_size - total;
    uint32_t crc = CrcOf(package, offset, total);
    mkdir(argv[3], 0777);
    std::vector<unsigned char> buffer(PIECE), output;
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    off_t at = offset;
    for (const Body& b : bodies) {
        std::string path = std::string(argv[3]) + "/" + b.name;
        int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0) Die(path);
        if (inflate) {
            if (buffer.size() < (size_t)b.size) buffer.resize((size_t)b.size);
            if (output.size() < (size_t)b.decoded) output.resize((size_t)b.decoded);
            if (pread(package, buffer.data(), (size_t)b.size, at) != b.size) Die("pread");
            size_t made = 0;
            if (libdeflate_deflate_decompress(d, buffer.data(), (size_t)b.size, output.data(),
                                              (size_t)b.decoded, &made) != LIBDEFLATE_SUCCESS)
                Die("libdeflate");
            WriteAll(out, output.data(), made);
        } else {
            for (off_t done = 0; done < b.size;) {
                size_t n = std::min<off_t>(PIECE, b.size - done);
                ssize_t got = pread(package, buffer.data(), n, at + done);
                if (got <= 0) Die("pread");
                WriteAll(out, buffer.data(), (size_t)got);
                done += got;
            }
        }
        close(out);
        at += b.size;
    }
    libdeflate_free_decompressor(d);
    close(package);
    printf("%08x\n", crc);
    return 0;
}

int Tree(const char* bodiesPath, const char* tempPath, const std::string& folder, const char* listPath) {
    FILE* list = fopen(listPath, "r");
    if (!list) Die(listPath);
    std::vector<std::pair<std::string, std::pair<off_t, long long>>> files;
    char path[4096];
    long long size, mtime;
    off_t total = 0;
    while (fscanf(list, "%4095s %lld %lld", path, &size, &mtime) == 3) {
        files.push_back({path, {(off_t)size, mtime}});
        total += (off_t)size;
    }
    fclose(list);
    int bodies = open(bodiesPath, O_RDONLY);
    if (bodies < 0) Die(bodiesPath);
    int temp = open(tempPath, O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (temp < 0) Die(tempPath);
    Copy(bodies, 0, temp, 0, total);
    uint32_t crc = CrcOf(bodies, 0, total);
    mkdir(folder.c_str(), 0777);
    off_t at = 0;
    for (const auto& [name, facts] : files) {
        std::string target = folder + "/" + name;
        // The folders on the way, each made once when first met.
        for (size_t cut = folder.size() + 1; (cut = target.find('/', cut)) != std::string::npos; cut++)
            mkdir(target.substr(0, cut).c_str(), 0777);
        int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0) Die(target);
        Copy(temp, at, out, 0, facts.first);
        struct timespec times[2] = {{0, UTIME_OMIT}, {(time_t)facts.second, 0}};
        futimens(out, times);
        close(out);
        at += facts.first;
    }
    close(temp);
    close(bodies);
    unlink(tempPath);
    printf("%08x\n", crc);
    return 0;
}

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--one-pass") return OnePass(argc, argv, false);
    if (argc > 1 && std::string(argv[1]) == "--inflate") return OnePass(argc, argv, true);
    if (argc == 6 && std::string(argv[1]) == "--tree") return Tree(argv[2], argv[3], argv[4], argv[5]);
    if (argc == 3 && std::string(argv[1]) == "--crc") {
        int file = open(argv[2], O_RDONLY);
        if (file < 0) Die(argv[2]);
        struct stat info;
        fstat(file, &info);
        printf("%08x\n", CrcOf(file, 0, info.st_size));
        return 0;
    }
    if (argc < 6 || argc % 2) {
        fprintf(stderr, "usage: floor PACKAGE TEMP FOLDER NAME SIZE [NAME SIZE ...] | floor --crc FILE\n");
        return 2;
    }
    std::vector<std::pair<std::string, off_t>> bodies;
    off_t total = 0;
    for (int k = 4; k + 1 < argc; k += 2) {
        bodies.emplace_back(argv[k], (off_t)atoll(argv[k + 1]));
        total += bodies.back().second;
    }
    int package = open(argv[1], O_RDONLY);
    if (package < 0) Die(argv[1]);
    struct stat info;
    fstat(package, &info);
    off_t offset = info.st_size - total;
    int temp = open(argv[2], O_RDWR | O_CREAT | O_TRUNC, 0666);
    if (temp < 0) Die(argv[2]);
    Copy(package, offset, temp, 0, total);

    uint32_t crc = CrcOf(package, offset, total);

    mkdir(argv[3], 0777);
    off_t at = 0;
    for (const auto& [name, size] : bodies) {
        std::string path = std::string(argv[3]) + "/" + name;
        int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
        if (out < 0) Die(path);
        Copy(temp, at, out, 0, size);
        close(out);
        at += size;
    }
    close(temp);
    close(package);
    unlink(argv[2]);
    printf("%08x\n", crc);
    return 0;
}
