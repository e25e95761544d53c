// Reading packages back: list, verify, extract and the picture for preview, each after
// the same checks of the data block and its index.
#include "reader.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <vector>

#include "block.h"
#include "crc32.h"
#include "error.h"
#include "files.h"
#include "names.h"
#include "report.h"
#include "package/package_rules.h"
#include "wordcode.h"

namespace fs = std::filesystem;

namespace relpack {
namespace {

struct OpenedPackage {
    MappedFile file;
    size_t position = 0;  // of the data block
    PackageData block{};
    bool blockSound = false;

    explicit OpenedPackage(const fs::path& path) : file(path) {
        auto found = SignaturePositions(file.data(), file.size());
        // The stub holds the signature once and comes first; a body may hold it too.
        if (found.empty()) Damaged(path.string() + ": not a package: no package data block found");
        position = found[0];
        if (position + sizeof(PackageData) > file.size())
            Damaged(path.string() + ": the package data block is cut off by the end of the file");
        block = ReadBlockAt(file.data(), position);
        blockSound = ComputeBlockCrc(block) == block.BlockCrc;
    }
    uint64_t PayloadLength() const {
        return block.PayloadOffset < 0 || uint64_t(block.PayloadOffset) > file.size()
                   ? 0 : file.size() - uint64_t(block.PayloadOffset);
    }
    uint64_t Declared() const { return uint64_t(DeclaredPayload(block)); }
};

std::string Hex(uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08" PRIX32, v);
    return buffer;
}

std::string EntryLabel(int number, const IndexEntry& e) {
    return "entry " + std::to_string(number) + " " + Quoted(EntryName(e));
}

// The index must make sense before anything is read through it.
void CheckIndex(const OpenedPackage& p, const std::string& name) {
    const PackageData& b = p.block;
    if (b.EntryCount < 1 || b.EntryCount > MAX_ENTRIES)
        Damaged(name + ": the index holds " + std::to_string(b.EntryCount) + " entries; 1 to 25 are possible");
    if (b.PayloadOffset < 0 || uint64_t(b.PayloadOffset) > p.file.size())
        Damaged(name + ": the payload offset " + std::to_string(b.PayloadOffset) +
                " lies beyond the end of the file (" + std::to_string(p.file.size()) + " bytes)");
    if (uint64_t(b.PayloadOffset) < p.position + sizeof(PackageData))
        Damaged(name + ": the payload offset " + std::to_string(b.PayloadOffset) +
                " lies inside the stub's data block");
    for (int i = 0; i < b.EntryCount; ++i) {
        const IndexEntry& e = b.FileIndex[i];
        if (e.Kind != KIND_FILE && e.Kind != KIND_DIRECTORY)
            Damaged(name + ": " + EntryLabel(i + 1, e) + " has kind " + std::to_string(e.Kind));
        if (e.NameLength > sizeof e.Name)
            Damaged(name + ": entry " + std::to_string(i + 1) + " has a name length of " + std::to_string(e.NameLength));
        if (e.Size < 0) Damaged(name + ": " + EntryLabel(i + 1, e) + " has a negative size");
    }
}

}  // namespace

void ListPackage(const fs::path& package, std::ostream& out) {
    OpenedPackage p(package);
    CheckIndex(p, package.string());
    const PackageData& b = p.block;
    uint64_t payload = p.PayloadLength(), declared = p.Declared();
    out << "package         " << package.string() << "\n"
        << FactLines(FactsOf(p.file.data(), p.file.size(), b))
        << "releaser        " << Printable(StoredReleaser(b)) << "\n"
        << "date            " << StoredText(b.ReleaseDate, 8) << "\n"
        << "time            " << StoredText(b.ReleaseTime, 5) << "\n"
        << "payload offset  " << b.PayloadOffset << "\n"
        << "payload         " << payload << " bytes; the index declares " << declared << ": "
        << (payload == declared ? "matches"
            : payload < declared ? "too short"
                                 : "longer (" + std::to_string(payload - declared) + " bytes behind)")
        << "\n"
        << "data block CRC  " << (p.blockSound ? "sound" : "DAMAGED") << "\n\n";
    out << " No.  Kind       Size  Name          Lands in\n";
    std::string directory;  // where file entries land: the destination until a directory entry
    for (int i = 0; i < b.EntryCount; ++i) {
        const IndexEntry& e = b.FileIndex[i];
        std::string name = EntryName(e);
        std::string shown = Quoted(name);
        bool dir = e.Kind == KIND_DIRECTORY;
        char line[200];
        std::snprintf(line, sizeof line, "%4d  %-4s %10" PRId32 "  %-12s  %s", i + 1, dir ? "dir" : "file",
                      e.Size, shown.substr(1, shown.size() - 2).c_str(),
                      dir || directory.empty() ? "." : directory.c_str());
        out << line;
        if (!dir && IsWordName(name)) out << "  (word-coded, installs as " << DecodedName(name) << ")";
        out << "\n";
        if (dir) directory = name;
    }
}

std::string VerifyPackage(const fs::path& package) {
    std::string name = package.string();
    OpenedPackage p(package);
    if (!p.blockSound)
        Damaged(name + ": the data block is damaged: its CRC-32 is " + Hex(ComputeBlockCrc(p.block)) +
                ", the block records " + Hex(p.block.BlockCrc));
    CheckIndex(p, name);
    const PackageData& b = p.block;
    uint64_t payload = p.PayloadLength(), declared = p.Declared();
    if (payload < declared) {
        // Name the first entry whose body does not fit.
        uint64_t end = 0;
        for (int i = 0; i < b.EntryCount; ++i) {
            if (b.FileIndex[i].Kind != KIND_FILE) continue;
            end += uint64_t(b.FileIndex[i].Size);
            if (end > payload)
                Damaged(name + ": the payload is cut short: it holds " + std::to_string(payload) +
                        " bytes, the index declares " + std::to_string(declared) + "; " +
                        EntryLabel(i + 1, b.FileIndex[i]) + " is incomplete");
        }
    }
    const uint8_t* body = p.file.data() + b.PayloadOffset;
    for (int i = 0; i < b.EntryCount; ++i) {
        const IndexEntry& e = b.FileIndex[i];
        if (e.Kind != KIND_FILE) continue;
        uint32_t crc = Crc32(0, body, size_t(e.Size));
        if (crc != b.BodyCrc[i])
            Damaged(name + ": " + EntryLabel(i + 1, e) + ": its body does not match its CRC-32 (" + Hex(crc) +
                    ", the index records " + Hex(b.BodyCrc[i]) + ")");
        body += e.Size;
    }
    std::string summary = name + ": sound: " + std::to_string(b.EntryCount) + " entries, " +
                          Grouped(declared) + " payload bytes; " +
                          FactPhrase(FactsOf(p.file.data(), p.file.size(), b));
    if (payload > declared)
        summary += "; note: " + std::to_string(payload - declared) +
                   " bytes behind the payload, which the installer copies and ignores";
    return summary;
}

void ExtractPackage(const fs::path& package, const fs::path& folder, std::ostream& notes) {
    std::string name = package.string();
    OpenedPackage p(package);
    CheckIndex(p, name);
    const PackageData& b = p.block;
    for (int i = 0; i < b.EntryCount; ++i) {
        std::string problem = UnsafeNameProblem(EntryName(b.FileIndex[i]));
        if (!problem.empty())
            Damaged(name + ": " + EntryLabel(i + 1, b.FileIndex[i]) + " cannot be extracted: " + problem);
    }
    // The installer refuses a payload shorter than its index before it writes anything;
    // so does extract, which would otherwise write every missing byte of a declared size
    // of up to 2 GB per entry.
    if (p.Declared() > p.PayloadLength())
        Damaged(name + ": the payload holds " + std::to_string(p.PayloadLength()) +
                " bytes; the index declares " + std::to_string(p.Declared()));
    if (p.PayloadLength() > p.Declared())
        notes << "note: " << p.PayloadLength() - p.Declared()
              << " bytes behind the payload, which the installer copies and ignores, are not extracted\n";
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) IoFailure("cannot make " + folder.string() + ": " + ec.message());

    // Nothing may lead out of the folder: refuse a link where a name would be written.
    auto checkTarget = [&](const fs::path& target) {
        auto st = fs::symlink_status(target, ec);
        if (fs::is_symlink(st)) Refuse(target.string() + " is a symbolic link; extract writes no file through one");
    };

    const uint8_t* payload = p.file.data() + b.PayloadOffset;
    uint64_t used = 0;
    fs::path here = folder;
    for (int i = 0; i < b.EntryCount; ++i) {
        const IndexEntry& e = b.FileIndex[i];
        std::string entryName = EntryName(e);
        if (e.Kind == KIND_DIRECTORY) {
            here = folder / entryName;
            checkTarget(here);
            if (!fs::is_directory(here, ec) && !fs::create_directory(here, ec))
                IoFailure("cannot make the directory " + here.string() + (ec ? ": " + ec.message() : ""));
            continue;
        }
        std::vector<uint8_t> body(payload + used, payload + used + size_t(e.Size));
        used += body.size();
        fs::path target = here / entryName;
        if (IsWordName(entryName)) {
            body = DecodeWordBody(body);
            target = here / DecodedName(entryName);
        }
        checkTarget(target);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(body.data()), std::streamsize(body.size()));
        out.close();
        if (!out) IoFailure("cannot write " + target.string());
    }
}

Screen PackagePicture(const fs::path& package) {
    OpenedPackage p(package);
    Screen screen{};
    std::memcpy(screen.data(), p.block.BackgroundScreen, screen.size());
    return screen;
}

}  // namespace relpack
