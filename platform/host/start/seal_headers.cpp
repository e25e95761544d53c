// Contract (platform/machine.h): none (a build step of the host stub).
// Build step of the host stub: writes the seal that its entry (entry_*.S) checks first,
// FNV-1a over the ELF header and the program header table, into the eight bytes behind
// the marker "RELSEAL1". Run on the linked stub before it is stamped; relpack changes
// neither part when it makes a package.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 2 || !strcmp(argv[1], "--help")) {
        std::fprintf(stderr, "usage: %s STUB  (seals the ELF and program headers of STUB in place)\n",
                     argv[0]);
        return argc == 2 ? 0 : 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (file.size() < 64 || memcmp(file.data(), "\x7f" "ELF\x02", 5) != 0) {
        std::fprintf(stderr, "%s: not a 64-bit ELF file\n", argv[1]);
        return 1;
    }
    auto read = [&](size_t at, size_t n) {
        uint64_t v = 0;
        for (size_t k = 0; k < n; k++) v |= (uint64_t)file[at + k] << (8 * k);
        return v;
    };
    uint64_t phoff = read(0x20, 8), entsize = read(0x36, 2), count = read(0x38, 2);
    uint64_t end = phoff + entsize * count;
    if (end > 0x1000 || end > file.size() || phoff < 64) {
        std::fprintf(stderr, "%s: the program headers are not in the first page\n", argv[1]);
        return 1;
    }
    uint64_t hash = 0xcbf29ce484222325ull;
    auto fold = [&](size_t from, size_t to) {
        for (size_t k = from; k < to; k++) hash = (hash ^ file[k]) * 0x100000001b3ull;
    };
    fold(0, 64);
    fold(phoff, end);
    const char marker[] = "RELSEAL1";
    size_t at = 0;
    int found = 0;
    for (size_t k = 0; k + 16 <= file.size(); k++) {
        if (memcmp(&file[k], marker, 8) == 0) {
            at = k + 8;
            found++;
        }
    }
    if (found != 1) {
        std::fprintf(stderr, "%s: %d seal markers, not one\n", argv[1], found);
        return 1;
    }
    for (int k = 0; k < 8; k++) file[at + k] = (uint8_t)(hash >> (8 * k));
    std::ofstream out(argv[1], std::ios::binary | std::ios::in | std::ios::out);
    out.seekp((std::streamoff)at);
    out.write((const char*)&file[at], 8);
    return out ? 0 : 1;
}
