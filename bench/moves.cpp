// The ways to move a package's bodies into new files on this machine, each timed alone:
// the payload (the bytes of SOURCE from OFFSET on, warm in the page cache) split into
// COUNT files in FOLDER by copy_file_range, sendfile, read/write through a 1 MB buffer,
// mmap of the source and write, and FICLONERANGE where the file system offers it (it
// needs block-aligned offsets, which a payload behind the stub's image never has, so
// its row says what the kernel answered). Best of RUNS; the files are removed between
// runs, so each run writes into new pages as an installation does.
//   moves SOURCE OFFSET FOLDER [COUNT [RUNS]]
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// One body: count bytes of the source at from into a new file; false when the kernel
// refuses the method (errno tells why).
using Mover = std::function<bool(int in, off_t from, int out, off_t count)>;

bool ByCopyRange(int in, off_t from, int out, off_t count, size_t piece) {
    off_t to = 0;
    while (count > 0) {
        size_t n = piece && (off_t)piece < count ? piece : (size_t)count;
        ssize_t done = copy_file_range(in, &from, out, &to, n, 0);
        if (done <= 0) return false;
        count -= done;
    }
    return true;
}

bool BySendfile(int in, off_t from, int out, off_t count) {
    while (count > 0) {
        ssize_t done = sendfile(out, in, &from, (size_t)count);
        if (done <= 0) return false;
        count -= done;
    }
    return true;
}

bool ByReadWrite(int in, off_t from, int out, off_t count, size_t size) {
    static std::vector<char> buffer;
    buffer.resize(size);
    while (count > 0) {
        size_t n = count < (off_t)buffer.size() ? (size_t)count : buffer.size();
        ssize_t got = pread(in, buffer.data(), n, from);
        if (got <= 0 || write(out, buffer.data(), (size_t)got) != got) return false;
        from += got;
        count -= got;
    }
    return true;
}

bool ByMmap(int in, off_t from, int out, off_t count) {
    off_t page = from & ~(off_t)(sysconf(_SC_PAGESIZE) - 1);
    size_t length = (size_t)(count + (from - page));
    void* map = mmap(nullptr, length, PROT_READ, MAP_SHARED, in, page);
    if (map == MAP_FAILED) return false;
    const char* at = (const char*)map + (from - page);
    bool ok = true;
    while (count > 0) {
        // Pieces of 1 MB, so that a fault of the mapping is met a piece at a time.
        size_t n = count < (1 << 20) ? (size_t)count : (1 << 20);
        ssize_t put = write(out, at, n);
        if (put <= 0) { ok = false; break; }
        at += put;
        count -= put;
    }
    munmap(map, length);
    return ok;
}

bool ByClone(int in, off_t from, int out, off_t count) {
    file_clone_range range{};
    range.src_fd = in;
    range.src_offset = (uint64_t)from;
    range.src_length = (uint64_t)count;
    range.dest_offset = 0;
    return ioctl(out, FICLONERANGE, &range) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        fprintf(stderr, "usage: moves SOURCE OFFSET FOLDER [COUNT [RUNS]]\n");
        return 2;
    }
    int in = open(argv[1], O_RDONLY);
    if (in < 0) { perror(argv[1]); return 1; }
    struct stat info;
    fstat(in, &info);
    off_t offset = atoll(argv[2]);
    std::string folder = argv[3];
    int count = argc > 4 ? atoi(argv[4]) : 24;
    int runs = argc > 5 ? atoi(argv[5]) : 3;
    off_t total = info.st_size - offset, each = total / count;
    std::vector<std::pair<const char*, Mover>> ways = {
        {"copy_file_range 128K", [](int i, off_t f, int o, off_t c) { return ByCopyRange(i, f, o, c, 128 << 10); }},
        {"copy_file_range 1M", [](int i, off_t f, int o, off_t c) { return ByCopyRange(i, f, o, c, 1 << 20); }},
        {"copy_file_range whole", [](int i, off_t f, int o, off_t c) { return ByCopyRange(i, f, o, c, 0); }},
        {"sendfile", BySendfile},
        {"pread/write 32K", [](int i, off_t f, int o, off_t c) { return ByReadWrite(i, f, o, c, 32 << 10); }},
        {"pread/write 256K", [](int i, off_t f, int o, off_t c) { return ByReadWrite(i, f, o, c, 256 << 10); }},
        {"pread/write 1M", [](int i, off_t f, int o, off_t c) { return ByReadWrite(i, f, o, c, 1 << 20); }},
        {"pread/write 4M", [](int i, off_t f, int o, off_t c) { return ByReadWrite(i, f, o, c, 4 << 20); }},
        {"mmap+write", ByMmap},
        {"FICLONERANGE", ByClone},
    };
    mkdir(folder.c_str(), 0777);
    for (auto& [name, move] : ways) {
        double best = 1e9;
        std::string failure;
        for (int run = 0; run < runs && failure.empty(); run++) {
            auto start = std::chrono::steady_clock::now();
            for (int k = 0; k < count; k++) {
                std::string path = folder + "/f" + std::to_string(k);
                int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
                off_t size = k == count - 1 ? total - each * k : each;
                if (!move(in, offset + each * k, out, size)) failure = strerror(errno);
                close(out);
                if (!failure.empty()) break;
            }
            double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (s < best) best = s;
            for (int k = 0; k < count; k++) unlink((folder + "/f" + std::to_string(k)).c_str());
        }
        if (failure.empty())
            printf("%-22s %7.3f s %7.2f GB/s\n", name, best, (double)total / best / 1e9);
        else
            printf("%-22s refused: %s\n", name, failure.c_str());
    }
    return 0;
}
