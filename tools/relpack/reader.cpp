// Reading packages back: list, verify, extract and the picture for preview, each after
// the same checks of the data block and its index.
#include "reader.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <vector>

#include "block.h"
#include "crc32.h"
#include "error.h"
#include "files.h"
#include "inflate.h"
#include "names.h"
#include "package/index_check.h"
#include "source.h"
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

    explicit OpenedPackage(const fs::path& path) : file(path) {
        auto found = SignaturePositions(file.data(), file.size());
        // The stub holds the signature once and comes first; a body may hold it too.
        if (found.empty()) Damaged(path.string() + ": not a package: no package data block found");
        position = found[0];
        if (position + sizeof(PackageData) > file.size())
            Damaged(path.string() + ": the package data block is cut off by the end of the file");
        block = ReadBlockAt(file.data(), position);
    }
    // The payload length as the installer takes it: negative when the file is shorter
    // than its image.
    int64_t PayloadLength() const { return int64_t(file.size()) - int64_t(block.PayloadOffset); }
    // The installer's own conditions on the image: the file holds all of it, and its CRC.
    bool ImageWhole() const { return block.PayloadOffset >= 0 && PayloadLength() >= 0; }
    uint32_t Crc() const { return ImageCrc(file.data(), ImageWhole() ? size_t(block.PayloadOffset) : file.size()); }
    bool ImageSound() const { return ImageWhole() && Crc() == IMAGE_CRC; }
    // What the index declares, by the installer's own rule.
    uint64_t Declared() const { return uint64_t(DeclaredPayload(block)); }
    // The installer's index check against this payload.
    uint8_t IndexVerdict() const {
        int64_t payload = PayloadLength();
        return CheckIndex(block, payload > 0x7FFFFFFF ? 0x7FFFFFFF : int32_t(payload < 0 ? 0x7FFFFFFF : payload));
    }
};

std::string Hex(uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%08" PRIX32, v);
    return buffer;
}

std::string EntryLabel(int number, const IndexEntry& e) {
    return "entry " + std::to_string(number) + " " + Quoted(EntryName(e));
}

}  // namespace

// Why the installer's index check refuses the index, in words.
std::string IndexProblem(const PackageData& b) {
    if (b.EntryCount < 1 || b.EntryCount > MAX_ENTRIES)
        return "the index holds " + std::to_string(b.EntryCount) + " entries; 1 to 25 are possible";
    for (int i = 0; i < b.EntryCount; ++i) {
        const IndexEntry& e = b.FileIndex[i];
        std::string label = "entry " + std::to_string(i + 1) + " " + Quoted(EntryName(e));
        if (e.Kind != KIND_FILE && e.Kind != KIND_DEFLATED && e.Kind != KIND_DIRECTORY)
            return label + " has kind " + std::to_string(e.Kind);
        if (!SoundEntry(e) && e.Size >= 0 && (e.Kind != KIND_DIRECTORY || e.Size == 0))
            return label + " is not a name the installer writes (a DOS 8.3 name, no device, "
                           "not one of its temporary files)";
        if (e.Size < 0) return label + " has a negative size";
        if (e.Kind == KIND_DIRECTORY && e.Size != 0) return label + " is a directory of size " + std::to_string(e.Size);
        if (b.DecodedSize[i] < 0) return label + " has a negative decoded length";
    }
    return "";
}

namespace {

// Every check the installer makes before it shows anything, in its order; the first that
// fails is reported as a damaged package.
void CheckAsInstaller(const OpenedPackage& p, const std::string& name) {
    const PackageData& b = p.block;
    if (!p.ImageWhole())
        Damaged(name + ": the installer's own image is damaged: the file holds " + std::to_string(p.file.size()) +
                " bytes, the image declares " + std::to_string(b.PayloadOffset));
    uint8_t verdict = p.IndexVerdict();
    if (verdict == INDEX_DAMAGED) Damaged(name + ": the file index is damaged: " + IndexProblem(b));
    if (verdict != INDEX_SOUND)
        Damaged(name + ": the payload is cut short: it holds " + std::to_string(p.PayloadLength()) +
                " bytes, the index declares " + std::to_string(p.Declared()) + "; " +
                EntryLabel(verdict, b.FileIndex[verdict - 1]) + " is incomplete");
    if (!p.ImageSound())
        Damaged(name + ": the installer's own image is damaged: its CRC-32 is " + Hex(p.Crc()) + ", a sound one is " +
                Hex(IMAGE_CRC));
    const uint8_t* body = p.file.data() + b.PayloadOffset;
    for (int i = 0; i < b.EntryCount; ++i) {
        const IndexEntry& e = b.FileIndex[i];
        if (e.Kind == KIND_DIRECTORY) continue;
        uint32_t bodyCrc = Crc32(0, body, size_t(e.Size));
        if (bodyCrc != b.BodyCrc[i])
            Damaged(name + ": " + EntryLabel(i + 1, e) + ": its body does not match its CRC-32 (" + Hex(bodyCrc) +
                    ", the index records " + Hex(b.BodyCrc[i]) + ")");
        body += e.Size;
    }
    // What the installer finds only while it installs: a deflated body that does not
    // inflate (in 16 KB pieces, so memory stays bounded) to its recorded length.
    body = p.file.data() + b.PayloadOffset;
    for (int i = 0; i < b.EntryCount; ++i) {
        const IndexEntry& e = b.FileIndex[i];
        if (e.Kind == KIND_DEFLATED) {
            uint8_t verdict = InflateBody(body, size_t(e.Size), b.DecodedSize[i], [](const uint8_t*, size_t) {});
            if (verdict != INFLATE_DONE)
                Damaged(name + ": " + EntryLabel(i + 1, e) + ": its deflated body " + InflateVerdict(verdict) + " (" +
                        std::to_string(b.DecodedSize[i]) + " bytes)");
        }
        body += e.Size;
    }
}

}  // namespace

void ListPackage(const fs::path& package, std::ostream& out) {
    OpenedPackage p(package);
    const PackageData& b = p.block;
    // Only the fields are shown, nothing is read through them; a count past the index's
    // capacity leaves nothing to show.
    if (b.EntryCount < 1 || b.EntryCount > MAX_ENTRIES) Damaged(package.string() + ": the file index is damaged: " + IndexProblem(b));
    int64_t payload = p.PayloadLength();
    int64_t declared = int64_t(p.Declared());
    uint8_t verdict = p.IndexVerdict();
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
        << "image CRC       " << (p.ImageSound() ? "sound" : "DAMAGED") << "\n"
        << "index           "
        << (verdict == INDEX_DAMAGED ? "DAMAGED: " + IndexProblem(b) : verdict != INDEX_SOUND ? "sound, payload too short" : "sound")
        << "\n\n";
    out << " No.  Kind       Size  Form           Name          Lands in\n";
    std::string directory;  // where file entries land: the destination until a directory entry
    for (int i = 0; i < b.EntryCount; ++i) {
        const IndexEntry& e = b.FileIndex[i];
        std::string name = EntryName(e);
        std::string shown = Quoted(name);
        bool dir = e.Kind == KIND_DIRECTORY;
        char line[200];
        // A deflated body's form gives its payload bytes as a share of what it inflates to.
        char form[32] = "stored";
        if (dir) std::snprintf(form, sizeof form, "-");
        if (e.Kind == KIND_DEFLATED)
            std::snprintf(form, sizeof form, "deflated %3d%%",
                          b.DecodedSize[i] > 0 ? int(int64_t(e.Size) * 100 / b.DecodedSize[i]) : 0);
        std::snprintf(line, sizeof line, "%4d  %-4s %10" PRId32 "  %-13s  %-12s  %s", i + 1, dir ? "dir" : "file",
                      e.Size, form, shown.substr(1, shown.size() - 2).c_str(),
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
    CheckAsInstaller(p, name);
    const PackageData& b = p.block;
    uint64_t payload = uint64_t(p.PayloadLength()), declared = p.Declared();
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
    // What the installer would refuse is not extracted either; what it takes has sizes
    // that the file holds and names that stay in the folder.
    CheckAsInstaller(p, name);
    const PackageData& b = p.block;
    uint64_t behind = uint64_t(p.PayloadLength()) - p.Declared();
    if (behind)
        notes << "note: " << behind << " bytes behind the payload are not extracted; the installer copies and ignores them\n";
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
        const uint8_t* body = payload + used;
        used += uint64_t(e.Size);
        bool word = IsWordName(entryName);
        fs::path target = here / (word ? DecodedName(entryName) : entryName);
        checkTarget(target);
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        // The body piece by piece as the installer writes it, a word-coded one decoded
        // on the way (a word may straddle two pieces; an odd last byte carries nothing).
        std::vector<uint8_t> decoded;
        int carry = -1;
        auto write = [&](const uint8_t* bytes, size_t n) {
            if (!word) {
                out.write(reinterpret_cast<const char*>(bytes), std::streamsize(n));
                return;
            }
            decoded.clear();
            for (size_t k = 0; k < n; ++k) {
                if (carry < 0) {
                    carry = bytes[k];
                    continue;
                }
                decoded.push_back(DecodeWord(int16_t(carry | bytes[k] << 8)));
                carry = -1;
            }
            out.write(reinterpret_cast<const char*>(decoded.data()), std::streamsize(decoded.size()));
        };
        if (e.Kind == KIND_DEFLATED) {
            InflateBody(body, size_t(e.Size), b.DecodedSize[i], write);  // checked to inflate above
        } else {
            for (int64_t at = 0; at < e.Size; at += 1 << 16)
                write(body + at, size_t(std::min<int64_t>(e.Size - at, 1 << 16)));
        }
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
