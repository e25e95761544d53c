// Reading packages back: list, verify, extract and the picture for preview, each after
// the installer's own checks, whose verdict they word. The file is read through one fixed
// buffer and bodies are copied by the kernel, so a package of any size takes a few MB.
#include "reader.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <ctime>

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <exception>
#include <thread>

#include "block.h"
#include "dos_pack.h"
#include "platform/crc32.h"
#include "error.h"
#include "files.h"
#include "inflate.h"
#include "names.h"
#include "own_inputs.h"
#include "package/format/damage_verdict.h"
#include "package/format/entry_stream.h"
#include "package/format/package_rules.h"
#include "source.h"
#include "report.h"
#include "target.h"
#include "thread_pool.h"
#include "verdict_words.h"
#include "wordcode.h"

namespace fs = std::filesystem;

namespace relpack {
namespace {

// The bytes that tell a stub's platform (report.h's FactsOf).
const size_t HEAD = KIND_HEAD_BYTES;

struct OpenedPackage {
    InputFile file;
    uint64_t position = 0;  // of the data block
    PackageData block{};
    uint8_t head[HEAD] = {};

    std::vector<uint8_t> module;  // a packed DOS image's module, unpacked; else empty

    explicit OpenedPackage(const fs::path& path) : file(path) {
        file.ReadAt(0, head, size_t(std::min<uint64_t>(HEAD, file.size())));
        // A packed DOS image hides its block in the stream: unpacked, the module holds it.
        if (KindOf(head, size_t(std::min<uint64_t>(HEAD, file.size()))) == StubKind::DOS_MZ) {
            std::vector<uint8_t> front(size_t(std::min<uint64_t>(file.size(), 0x10000)));
            file.ReadAt(0, front.data(), front.size());
            if (UnpackDosImage(front.data(), front.size(), module)) {
                position = SignaturePositions(module.data(), module.size())[0];
                block = ReadBlockAt(module.data(), size_t(position));
                return;
            }
            if (front.size() >= 32 && front[28] == 'R' && front[29] == 'P')
                Damaged(path.string() + ": the installer's own image is damaged: it is packed, but its stream does "
                                        "not unpack to an image with a package data block");
        }
        // The stub holds the signature once and comes first; a body may hold it too.
        std::vector<uint8_t> window(InputFile::BUFFER);
        bool found = false;
        for (uint64_t at = 0; !found && at + SIGNATURE_LENGTH <= file.size();) {
            size_t n = size_t(std::min<uint64_t>(window.size(), file.size() - at));
            file.ReadAt(at, window.data(), n);
            auto hits = SignaturePositions(window.data(), n);
            if (!hits.empty()) {
                position = at + hits[0];
                found = true;
            }
            at += n - (SIGNATURE_LENGTH - 1);
        }
        if (!found) Damaged(path.string() + ": not a package: no package data block found");
        if (position + sizeof(PackageData) > file.size())
            Damaged(path.string() + ": the package data block is cut off by the end of the file");
        file.ReadAt(position, &block, sizeof block);
    }
    // The file's length as the installer's signed 32-bit count takes it: negative from 2 GiB on.
    int32_t LengthAsRead() const { return file.size() > 0x7FFFFFFF ? -1 : int32_t(file.size()); }
    // The payload the file holds, as the installer computes it (negative when the file is
    // shorter than its image).
    int64_t PayloadLength() const { return int64_t(file.size()) - int64_t(block.PayloadOffset); }
    // The payload length as the installer's 32-bit count takes it.
    int32_t PayloadAsRead() const { return int32_t(uint32_t(LengthAsRead()) - uint32_t(block.PayloadOffset)); }
    bool ImageHeld() const { return LengthAsRead() >= 0 && block.PayloadOffset >= 0 && PayloadAsRead() >= 0; }
    // The image's CRC over the bytes the installer reads of it: none of a file shorter
    // than its image or too long to be read.
    uint32_t ImageCrc() {
        uint32_t crc = 0;
        if (ImageHeld())
            file.ReadRange(0, uint64_t(block.PayloadOffset),
                           [&](const uint8_t* bytes, size_t n) { crc = FoldCrc(crc, bytes, CopyCount(n)); });
        return crc;
    }
    Verdict IndexVerdict() const { return CheckIndex(block, PayloadAsRead()); }
    PackageFacts Facts() const {
        PackageFacts facts = FactsOf(head, size_t(std::min<uint64_t>(HEAD, file.size())), block);
        if (!module.empty()) facts.unpacked = MZ_HEADER_BYTES + module.size();
        return facts;
    }
    uint64_t Declared() const { return uint64_t(DeclaredPayload(block)); }
    // The extended layout: the index stands in the payload.
    bool Stream() const { return !block.EntryCount && block.StreamCount; }
};

// One pass over an extended package's payload through the installer's own stream check.
Verdict StreamVerdict(OpenedPackage& p, StreamCheck& check) {
    StreamBegin(check, p.block.StreamCount, p.block.DeepestFolder);
    if (p.ImageHeld())
        p.file.ReadRange(uint64_t(p.block.PayloadOffset), uint64_t(p.PayloadAsRead()),
                         [&](const uint8_t* bytes, size_t n) { StreamFeed(check, bytes, uint32_t(n)); });
    return StreamEnd(check);
}

std::string FaultName(const StreamCheck& check) {
    return std::string(reinterpret_cast<const char*>(check.FaultName + 1), check.FaultName[0]);
}

// An entry of an extended index as its header tells it, with where it lands.
struct StreamItem {
    StreamHeader header;
    std::string name;    // the header's name (a directory's path)
    std::string folder;  // the path of the folder it lands in ("" for the destination)
    uint64_t bodyAt;     // where its body starts in the file
};

// The headers of an extended package in order, each through the installer's walk;
// returns the verdict of the first header that cannot be followed (a cut, a damaged
// header, a rule), VERDICT_SOUND when all are read.
template <typename Take>
Verdict ForEachStreamItem(OpenedPackage& p, Take&& take) {
    TreeWalk walk;
    WalkBegin(walk);
    uint64_t at = uint64_t(p.block.PayloadOffset);
    for (uint32_t number = 1; number <= p.block.StreamCount; number++) {
        uint16_t n = uint16_t(number);
        uint8_t raw[sizeof(StreamHeader) + STREAM_CRC_BYTES] = {};
        if (at + STREAM_FIXED_BYTES > p.file.size()) return MakeVerdict(RULE_BEYOND_PAYLOAD, n);
        p.file.ReadAt(at, raw, STREAM_FIXED_BYTES);
        StreamHeader h;
        std::memcpy(&h, raw, STREAM_FIXED_BYTES);
        if (h.NameLength < 1 || h.NameLength > sizeof h.Name) return MakeVerdict(RULE_NAME_LENGTH, n);
        uint8_t bytes = HeaderBytes(h);
        if (at + bytes > p.file.size()) return MakeVerdict(RULE_BEYOND_PAYLOAD, n);
        p.file.ReadAt(at + STREAM_FIXED_BYTES, raw + STREAM_FIXED_BYTES, bytes - STREAM_FIXED_BYTES);
        std::memcpy(&h, raw, sizeof h);
        if (!HeaderCrcSound(raw)) return MakeVerdict(FAULT_HEADER_CRC, n);
        if (h.Number != n) return MakeVerdict(RULE_NUMBER, n);
        if (uint8_t rule = WalkEntry(walk, h, p.block.DeepestFolder)) return MakeVerdict(rule, n);
        StreamItem item{h, std::string(reinterpret_cast<const char*>(h.Name), h.NameLength),
                        h.Kind == KIND_DIRECTORY ? "" : std::string(reinterpret_cast<const char*>(walk.Path), FolderLength(walk)),
                        at + bytes};
        take(item);
        at += bytes + uint64_t(h.Size);
    }
    return VERDICT_SOUND;
}

std::string ModeText(uint8_t flags, bool directory) { return directory ? "-" : flags & FLAG_EXECUTABLE ? "x" : "-"; }

// What the installer finds of the image and the index before the bodies.
PackageFindings ImageFindings(OpenedPackage& p, Verdict& index) {
    PackageFindings found;
    found.fileSize = p.file.size();
    found.declared = p.Declared();
    found.imageCrc = p.ImageCrc();
    index = p.IndexVerdict();
    return found;
}

// The number of the first body (from 1) that fails its CRC, 0 for none, its CRC left in
// crc; read from `file` through its buffer. The bodies are followed only behind a sound
// index in an image the file holds, as the installer follows them.
uint8_t BadBody(InputFile& file, const PackageData& b, Verdict index, bool imageHeld, uint32_t& badCrc) {
    if (index != VERDICT_SOUND || !imageHeld) return 0;
    uint64_t at = uint64_t(b.PayloadOffset);
    for (int i = 0; i < b.EntryCount; ++i) {
        const IndexEntry& e = b.FileIndex[i];
        if (e.Kind == KIND_DIRECTORY) continue;
        uint32_t crc = 0;
        // A body is handed over piece by piece, so that a decoder could take it so too.
        file.ReadRange(at, uint64_t(e.Size), [&](const uint8_t* bytes, size_t n) { crc = FoldCrc(crc, bytes, CopyCount(n)); });
        at += uint64_t(e.Size);
        if (crc != b.BodyCrc[i]) {
            badCrc = crc;
            return uint8_t(i + 1);
        }
    }
    return 0;
}

// A deflated body inflated from `file` in pieces, handed to sink; its verdict.
uint8_t InflateFrom(InputFile& file, uint64_t at, const IndexEntry& e, int32_t decoded, const InflateSink& sink) {
    return InflateBodyFast(
        [&](uint8_t* into, size_t count) {
            file.ReadAt(at, into, count);
            at += count;
            return count;
        },
        uint64_t(e.Size), decoded, sink);
}

// What the installer finds only while it installs: a deflated body that does not
// inflate to its recorded length, or uses a distance past the installer's 16 KB window.
void CheckDeflatedBodies(InputFile& file, const PackageData& b, const std::string& name) {
    // The bodies side by side (a few: each holds its body and what it inflates to), the
    // first that fails in index order reported.
    std::vector<std::pair<int, uint64_t>> deflated;
    uint64_t at = uint64_t(b.PayloadOffset);
    for (int i = 0; i < b.EntryCount; ++i) {
        if (b.FileIndex[i].Kind == KIND_DEFLATED) deflated.push_back({i, at});
        at += uint64_t(b.FileIndex[i].Size);
    }
    unsigned threads = std::min(PoolThreads(0), 4u);
    RunOrdered<uint8_t>(
        threads, deflated.size(), threads * 2,
        [&](size_t k) {
            auto [i, from] = deflated[k];
            return InflateFrom(file, from, b.FileIndex[i], b.DecodedSize[i], [](const uint8_t*, size_t) {});
        },
        [&](size_t k, uint8_t& verdict) {
            int i = deflated[k].first;
            const IndexEntry& e = b.FileIndex[i];
            if (verdict != INFLATE_DONE)
                Damaged(name + ": entry " + std::to_string(i + 1) + " " + Quoted(EntryName(e)) + ": its deflated body " +
                        InflateVerdict(verdict) + " (" + std::to_string(b.DecodedSize[i]) + " bytes)");
        });
}

// Every check the installer makes before it shows anything, in one pass over the file
// through the buffer, and the verdict the installer takes from them, with its words.
PackageCheck CheckedAsInstaller(OpenedPackage& p) {
    Verdict index;
    PackageFindings found = ImageFindings(p, index);
    if (p.Stream()) {
        StreamCheck check{};
        Verdict stream = index ? index : StreamVerdict(p, check);
        PackageCheck result;
        result.verdict = DamageVerdict(p.LengthAsRead(), p.PayloadAsRead(), found.imageCrc, stream, check.BadBody);
        found.badBodyCrc = 0;
        if (result.verdict != VERDICT_SOUND) {
            result.entryName = FaultName(check);
            result.words = StreamVerdictWords(result.verdict, p.block, found, result.entryName);
        }
        return result;
    }
    uint8_t badBody = BadBody(p.file, p.block, index, p.ImageHeld(), found.badBodyCrc);
    PackageCheck check;
    check.verdict = DamageVerdict(p.LengthAsRead(), p.PayloadAsRead(), found.imageCrc, index, badBody);
    if (check.verdict != VERDICT_SOUND) check.words = VerdictWords(check.verdict, p.block, found);
    return check;
}

// A package with a fault is refused as damaged, worded by the verdict.
void CheckAsInstaller(OpenedPackage& p, const std::string& name) {
    PackageCheck check = CheckedAsInstaller(p);
    if (check.verdict != VERDICT_SOUND) Damaged(name + ": " + check.words);
}

}  // namespace

PackageCheck CheckPackage(const fs::path& package) {
    OpenedPackage p(package);
    return CheckedAsInstaller(p);
}

std::string IndexProblem(const PackageData& b) {
    Verdict verdict = CheckIndex(b, 0x7FFFFFFF);
    return verdict == VERDICT_SOUND ? "" : IndexRuleWords(verdict, b);
}

void ListPackage(const fs::path& package, std::ostream& out) {
    OpenedPackage p(package);
    const PackageData& b = p.block;
    Verdict index = p.IndexVerdict();
    // Only the fields are shown, nothing is read through them; a count past the index's
    // capacity leaves nothing to show.
    if (VerdictRule(index) == RULE_COUNT)
        Damaged(package.string() + ": the file index is damaged: " + IndexRuleWords(index, b));
    int64_t payload = p.PayloadLength();
    int64_t declared = int64_t(p.Declared());
    std::vector<StreamItem> items;
    Verdict streamFault = VERDICT_SOUND;
    if (p.Stream()) {
        // The headers are read in order, the bodies skipped; the first that cannot be
        // followed ends the list.
        if (p.ImageHeld()) streamFault = ForEachStreamItem(p, [&](const StreamItem& item) { items.push_back(item); });
        declared = 0;
        for (const auto& item : items) declared += int64_t(HeaderBytes(item.header)) + item.header.Size;
    }
    PackageFindings found;
    found.fileSize = p.file.size();
    found.declared = p.Declared();
    found.imageCrc = p.ImageCrc();
    // The image's part of the verdict: the bodies are not read for a list.
    Verdict image = DamageVerdict(p.LengthAsRead(), p.PayloadAsRead(), found.imageCrc, VERDICT_SOUND, 0);
    out << "package         " << package.string() << "\n"
        << FactLines(p.Facts())
        << "releaser        " << Printable(StoredReleaser(b)) << "\n"
        << "date            " << StoredText(b.ReleaseDate, RELEASE_DATE_LENGTH) << "\n"
        << "time            " << StoredText(b.ReleaseTime, RELEASE_TIME_LENGTH) << "\n"
        << "payload offset  " << b.PayloadOffset << "\n"
        << "payload         " << payload << " bytes; the index declares " << declared << ": "
        << (payload == declared ? "matches"
            : payload < declared ? "too short"
                                 : "longer (" + std::to_string(payload - declared) + " bytes behind)")
        << "\n"
        << "image           " << (image == VERDICT_SOUND ? "sound" : "DAMAGED: " + VerdictWords(image, b, found)) << "\n"
        << "index           "
        << (p.Stream() ? (streamFault == VERDICT_SOUND ? "in the payload, " + std::to_string(b.StreamCount) +
                                                              " entries, deepest folder " + std::to_string(b.DeepestFolder) +
                                                              " characters: headers sound"
                                                        : "in the payload: DAMAGED: " +
                                                              StreamVerdictWords(streamFault, b, found, ""))
            : index == VERDICT_SOUND                         ? "sound"
            : VerdictRule(index) == RULE_BEYOND_PAYLOAD ? "sound, payload too short: " + IndexRuleWords(index, b)
                                                        : "DAMAGED: " + IndexRuleWords(index, b))
        << "\n\n";
    out << " No.  Kind       Size  Form           Name          Lands in      Date                 Mode\n";
    if (p.Stream()) {
        int number = 0;
        for (const auto& item : items) {
            const StreamHeader& h = item.header;
            bool dir = h.Kind == KIND_DIRECTORY;
            char form[32] = "stored";
            if (dir) std::snprintf(form, sizeof form, "-");
            if (h.Kind == KIND_DEFLATED)
                std::snprintf(form, sizeof form, "deflated %3d%%", h.DecodedSize > 0 ? int(int64_t(h.Size) * 100 / h.DecodedSize) : 0);
            std::string where = dir ? item.name.substr(0, item.name.find_last_of('\\') == std::string::npos ? 0 : item.name.find_last_of('\\'))
                                    : item.folder;
            char line[300];
            std::snprintf(line, sizeof line, "%4d  %-4s %10" PRId32 "  %-13s  %-12s  %-12s  %-19s  %s", ++number,
                          dir ? "dir" : "file", h.Size, form, item.name.c_str(), where.empty() ? "." : where.c_str(),
                          StampText(h.Time, h.Date).c_str(), ModeText(h.Flags, dir).c_str());
            out << line;
            if (!dir && IsWordName(item.name))
                out << (h.Flags & FLAG_AS_IS ? "  (kept as it is)" : "  (word-coded, installs as " + DecodedName(item.name) + ")");
            out << "\n";
        }
        return;
    }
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
        std::snprintf(line, sizeof line, "%4d  %-4s %10" PRId32 "  %-13s  %-12s  %-12s  %-19s  %s", i + 1, dir ? "dir" : "file",
                      e.Size, form, shown.substr(1, shown.size() - 2).c_str(),
                      dir || directory.empty() ? "." : directory.c_str(),
                      dir ? "-" : StampText(b.FileTime[i], b.FileDate[i]).c_str(), ModeText(b.FileFlags[i], dir).c_str());
        out << line;
        if (!dir && IsWordName(name))
            out << (b.FileFlags[i] & FLAG_AS_IS ? "  (kept as it is)" : "  (word-coded, installs as " + DecodedName(name) + ")");
        out << "\n";
        if (dir) directory = name;
    }
}

std::string VerifyPackage(const fs::path& package) {
    std::string name = package.string();
    OpenedPackage p(package);
    CheckAsInstaller(p, name);
    const PackageData& b = p.block;
    // What the stub unpacks is what relpack packed: the module's own CRC-32 is sealed.
    if (!p.module.empty() && ImageCrc(p.module.data(), p.module.size()) != IMAGE_CRC)
        Damaged(name + ": the packed DOS image does not unpack to the image that was packed (its CRC-32 is not "
                "the sealed one): the installer would run other code");
    if (p.Stream()) {
        // Sound as the installer checks it; the deflated bodies inflated as it would.
        uint64_t declared = 0;
        ForEachStreamItem(p, [&](const StreamItem& item) {
            const StreamHeader& h = item.header;
            declared += HeaderBytes(h) + uint64_t(h.Size);
            if (h.Kind != KIND_DEFLATED) return;
            IndexEntry e = EntryNamed(item.name, false);
            e.Size = h.Size;
            uint8_t verdict = InflateFrom(p.file, item.bodyAt, e, h.DecodedSize, [](const uint8_t*, size_t) {});
            if (verdict != INFLATE_DONE)
                Damaged(name + ": entry " + std::to_string(h.Number) + " " + Quoted(item.name) + ": its deflated body " +
                        InflateVerdict(verdict) + " (" + std::to_string(h.DecodedSize) + " bytes)");
        });
        uint64_t payload = uint64_t(p.PayloadLength());
        std::string summary = name + ": sound: " + std::to_string(b.StreamCount) + " entries (index in the payload), " +
                              Grouped(declared) + " payload bytes; " + FactPhrase(p.Facts());
        if (payload > declared)
            summary += "; note: " + std::to_string(payload - declared) +
                       " bytes behind the payload, which the installer copies and ignores";
        return summary;
    }
    CheckDeflatedBodies(p.file, b, name);
    uint64_t payload = uint64_t(p.PayloadLength()), declared = p.Declared();
    std::string summary = name + ": sound: " + std::to_string(b.EntryCount) + " entries, " +
                          Grouped(declared) + " payload bytes; " + FactPhrase(p.Facts());
    if (payload > declared)
        summary += "; note: " + std::to_string(payload - declared) +
                   " bytes behind the payload, which the installer copies and ignores";
    return summary;
}

namespace {

// A word-coded body decoded piece by piece: a piece may end inside a word, whose first
// byte waits for the next piece; an odd last byte carries nothing and is dropped.
InflateSink WordWriter(ExtractedFile& out) {
    auto carry = std::make_shared<int>(-1);
    auto decoded = std::make_shared<std::vector<uint8_t>>();
    return [&out, carry, decoded](const uint8_t* bytes, size_t n) {
        decoded->clear();
        size_t k = 0;
        if (*carry >= 0 && n > 0) {
            decoded->push_back(::DecodeWord(int16_t(*carry | (bytes[0] << 8))));
            k = 1;
            *carry = -1;
        }
        for (; k + 1 < n; k += 2) decoded->push_back(::DecodeWord(int16_t(bytes[k] | (bytes[k + 1] << 8))));
        if (k < n) *carry = bytes[k];
        out.Write(decoded->data(), decoded->size());
    };
}

}  // namespace

namespace {

// What extract has written so far, every name made through a handle on the directory that
// holds it (openat with O_NOFOLLOW, files made and renamed within that directory), so that
// a directory swapped for a link while extract runs can never lead a write elsewhere:
// new directories, and new files under temporary names beside their targets. Unless
// Commit() renamed the files onto their targets, all of it goes again, so a refused or
// failed extract leaves the folder as it found it.
class ExtractWork {
public:
    // The folder, made with its parents when missing, and held: the one path followed.
    explicit ExtractWork(const fs::path& folder) : folder_(folder) {
        std::error_code ec;
        if (!fs::is_directory(folder, ec)) {
            fs::create_directories(folder, ec);
            if (ec) IoFailure("cannot make " + folder.string() + ": " + ec.message());
        }
        int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0) IoFailure("cannot open the folder " + folder.string() + ": " + std::strerror(errno));
        held_.push_back({fd, "", false, 0});
    }
    ~ExtractWork() {
        if (!committed_) {
            for (auto& f : files_) ::unlinkat(held_[f.held].fd, f.temp.c_str(), 0);
            for (size_t k = held_.size(); k-- > 1;)
                if (held_[k].made) ::unlinkat(held_[held_[k].parent].fd, held_[k].name.c_str(), AT_REMOVEDIR);
        }
        for (auto& h : held_) ::close(h.fd);
    }
    ExtractWork(const ExtractWork&) = delete;
    ExtractWork& operator=(const ExtractWork&) = delete;

    // The directory `name` of the held directory `parent` (0: the folder), made when
    // missing and held from then on; its handle's number for NewFile and for the
    // directories below it. Only a real directory is entered, never a link.
    size_t Directory(const std::string& name, size_t parent = 0, const fs::path& shownPath = {}) {
        fs::path shown = shownPath.empty() ? folder_ / name : shownPath;
        bool made = ::mkdirat(held_[parent].fd, name.c_str(), 0777) == 0;
        if (!made && errno != EEXIST)
            IoFailure("cannot make the directory " + shown.string() + ": " + std::strerror(errno));
        int fd = ::openat(held_[parent].fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (fd < 0 && (errno == ELOOP || errno == ENOTDIR))
            Refuse(shown.string() + " is " + WhatStandsAt(shown) + " (put there while extract ran); extract " +
                   "makes or enters only a directory there");
        if (fd < 0) IoFailure("cannot open the directory " + shown.string() + ": " + std::strerror(errno));
        held_.push_back({fd, name, made, parent});
        return held_.size() - 1;
    }
    // A new file beside `name` in the held directory `held` (0: the folder), for its bytes.
    ExtractedFile NewFile(size_t held, const std::string& name, const fs::path& shown) {
        for (int attempt = 0; attempt < 100; ++attempt) {
            // A name no one can guess ahead, as mkstemp makes them.
            uint32_t random = 0;
            if (::getrandom(&random, sizeof random, 0) != sizeof random) random = uint32_t(::getpid()) * 2654435761u + attempt;
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, ".%08x", static_cast<unsigned>(random));
            std::string temp = "." + name + suffix;
            // The mode the umask leaves of 0666, as for any new file.
            int fd = ::openat(held_[held].fd, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
            if (fd >= 0) {
                files_.push_back({held, temp, name, shown});
                return ExtractedFile(shown, fd);
            }
            if (errno != EEXIST) break;
        }
        IoFailure("cannot create a file in " + shown.parent_path().string() + ": " + std::strerror(errno));
    }
    // Each file onto its target within its held directory: a rename replaces the name
    // (a link standing there too), never writes through it.
    void Commit() {
        for (auto& f : files_)
            if (::renameat(held_[f.held].fd, f.temp.c_str(), held_[f.held].fd, f.target.c_str()) != 0)
                IoFailure("cannot write " + f.shown.string() + ": " + std::strerror(errno));
        committed_ = true;
    }

private:
    struct Held {
        int fd;
        std::string name;  // below its parent ("" for the folder itself)
        bool made;         // by this extract: removed again when it fails
        size_t parent;     // the held directory it lies in
    };
    struct Temporary {
        size_t held;
        std::string temp, target;
        fs::path shown;
    };
    fs::path folder_;
    std::vector<Held> held_;
    std::vector<Temporary> files_;
    bool committed_ = false;
};

}  // namespace

// An executable file gets the mode 0777 less the umask (a new file has 0666 less it).
void MakeExecutable(int fd, bool executable) {
    if (!executable) return;
    mode_t mask = ::umask(0);
    ::umask(mask);
    if (::fchmod(fd, 0777 & ~mask) != 0) IoFailure(std::string("cannot make a file executable: ") + std::strerror(errno));
}

// Sets a file's modification time from its DOS packed date and time (none when both 0).
void SetStamp(int fd, uint16_t time, uint16_t date) {
    if (!(time | date)) return;
    std::tm tm{};
    tm.tm_year = 80 + (date >> 9);
    tm.tm_mon = ((date >> 5) & 15) - 1;
    tm.tm_mday = date & 31;
    tm.tm_hour = time >> 11;
    tm.tm_min = (time >> 5) & 63;
    tm.tm_sec = (time & 31) * 2;
    tm.tm_isdst = -1;
    struct timespec times[2] = {{0, UTIME_OMIT}, {std::mktime(&tm), 0}};
    ::futimens(fd, times);
}

// The host path of a DOS path below folder: each "\" a "/".
fs::path Below(const fs::path& folder, const std::string& dosPath) {
    fs::path path = folder;
    size_t begin = 0;
    for (size_t cut; (cut = dosPath.find('\\', begin)) != std::string::npos; begin = cut + 1)
        path /= dosPath.substr(begin, cut - begin);
    return dosPath.empty() ? path : path / dosPath.substr(begin);
}

// The extended layout: checked whole first (one pass), then written entry by entry as
// the walk places them; every name is looked at before it is written.
void ExtractStream(OpenedPackage& p, const fs::path& folder, std::ostream& notes) {
    std::string name = p.file.path().string();
    CheckAsInstaller(p, name);
    uint64_t declared = 0;
    ForEachStreamItem(p, [&](const StreamItem& item) { declared += HeaderBytes(item.header) + uint64_t(item.header.Size); });
    uint64_t behind = uint64_t(p.PayloadLength()) - declared;
    if (behind)
        notes << "note: " << behind << " bytes behind the payload are not extracted; the installer copies and ignores them\n";
    // Each directory made and held through the handle of its parent, so that no path
    // below the folder is followed; the files made in the held directory of their folder.
    ExtractWork work(folder);
    std::map<std::string, size_t> held{{"", 0}};
    ForEachStreamItem(p, [&](const StreamItem& item) {
        const StreamHeader& h = item.header;
        bool directory = false, regular = false;
        if (h.Kind == KIND_DIRECTORY) {
            fs::path here = Below(folder, item.name);
            std::string there = WhatStandsAt(here, nullptr, &directory);
            if (!there.empty() && !directory)
                Refuse(here.string() + " is " + there + "; extract makes or enters only a directory there");
            size_t cut = item.name.rfind('\\');
            std::string parent = cut == std::string::npos ? "" : item.name.substr(0, cut);
            held[item.name] = work.Directory(item.name.substr(cut == std::string::npos ? 0 : cut + 1), held.at(parent), here);
            return;
        }
        bool word = IsWordName(item.name) && !(h.Flags & FLAG_AS_IS);
        std::string leaf = word ? DecodedName(item.name) : item.name;
        fs::path target = Below(folder, item.folder) / leaf;
        std::string there = WhatStandsAt(target, &regular);
        RefuseOwnInput(target, "the file to extract", p.file.path(), "the package");
        if (!there.empty() && !regular)
            Refuse(target.string() + " is " + there + "; extract writes only where nothing is or a regular file");
        ExtractedFile out = work.NewFile(held.at(item.folder), leaf, target);
        MakeExecutable(out.fd(), h.Flags & FLAG_EXECUTABLE);
        IndexEntry e = EntryNamed(item.name, false);
        e.Size = h.Size;
        if (h.Kind == KIND_DEFLATED) {
            InflateSink sink = word ? WordWriter(out) : InflateSink([&](const uint8_t* bytes, size_t n) { out.Write(bytes, n); });
            uint8_t verdict = InflateFrom(p.file, item.bodyAt, e, h.DecodedSize, sink);
            if (verdict != INFLATE_DONE)
                Damaged(name + ": entry " + std::to_string(h.Number) + " " + Quoted(item.name) + ": its deflated body " +
                        InflateVerdict(verdict) + " (" + std::to_string(h.DecodedSize) + " bytes)");
        } else if (word) {
            p.file.ReadRange(item.bodyAt, uint64_t(h.Size), WordWriter(out));
        } else {
            CopyRange(p.file, item.bodyAt, uint64_t(h.Size), out.fd(), target.string());
        }
        SetStamp(out.fd(), h.Time, h.Date);
        out.Close();
    });
    work.Commit();
}

void ExtractPackage(const fs::path& package, const fs::path& folder, std::ostream& notes) {
    std::string name = package.string();
    OpenedPackage p(package);
    if (p.Stream()) return ExtractStream(p, folder, notes);
    const PackageData& b = p.block;
    // What the installer would refuse is not extracted either; what it takes has sizes
    // that the file holds and names that stay in the folder. A package refused for its
    // image or index is refused before anything is written.
    Verdict index;
    PackageFindings found = ImageFindings(p, index);
    if (DamageVerdict(p.LengthAsRead(), p.PayloadAsRead(), found.imageCrc, index, 0) != VERDICT_SOUND)
        CheckAsInstaller(p, name);
    uint64_t behind = uint64_t(p.PayloadLength()) - p.Declared();
    if (behind)
        notes << "note: " << behind << " bytes behind the payload are not extracted; the installer copies and ignores them\n";

    // Every name extract writes is looked at first: only an absent name or a regular file
    // takes a file, only an absent name or a directory a directory; anything else (a
    // link, a FIFO, a device) is refused before a byte is written.
    std::vector<fs::path> targets;
    fs::path here = folder;
    for (int i = 0; i < b.EntryCount; ++i) {
        const IndexEntry& e = b.FileIndex[i];
        std::string entryName = EntryName(e);
        bool directory = false, regular = false;
        if (e.Kind == KIND_DIRECTORY) {
            here = folder / entryName;
            targets.push_back(here);
            std::string there = WhatStandsAt(here, nullptr, &directory);
            if (!there.empty() && !directory)
                Refuse(here.string() + " is " + there + "; extract makes or enters only a directory there");
            continue;
        }
        bool decoded = IsWordName(entryName) && !(b.FileFlags[i] & FLAG_AS_IS);
        fs::path target = here / (decoded ? DecodedName(entryName) : entryName);
        targets.push_back(target);
        std::string there = WhatStandsAt(target, &regular);
        RefuseOwnInput(target, "the file to extract", package, "the package");
        if (!there.empty() && !regular)
            Refuse(target.string() + " is " + there + "; extract writes only where nothing is or a regular file");
    }

    // The bodies are checked by a second reader while they are copied, and the files
    // take their names only once the verdict is sound.
    uint8_t badBody = 0;
    std::exception_ptr checkFailed;
    ExtractWork work(folder);
    {
        std::jthread checker([&] {
            try {
                InputFile again(package);
                badBody = BadBody(again, b, index, true, found.badBodyCrc);
            } catch (...) {
                checkFailed = std::current_exception();
            }
        });
        size_t held = 0;  // the directory the files go into: the folder until a directory entry
        uint64_t at = uint64_t(b.PayloadOffset);
        for (int i = 0; i < b.EntryCount; ++i) {
            const IndexEntry& e = b.FileIndex[i];
            const fs::path& target = targets[size_t(i)];
            if (e.Kind == KIND_DIRECTORY) {
                held = work.Directory(EntryName(e));
                continue;
            }
            uint64_t size = uint64_t(e.Size);
            ExtractedFile out = work.NewFile(held, target.filename().string(), target);
            MakeExecutable(out.fd(), b.FileFlags[i] & FLAG_EXECUTABLE);
            bool word = IsWordName(EntryName(e)) && !(b.FileFlags[i] & FLAG_AS_IS);
            if (e.Kind == KIND_DEFLATED) {
                // Inflated piece by piece as the installer inflates it, then word-decoded.
                InflateSink sink = word ? WordWriter(out) : InflateSink([&](const uint8_t* bytes, size_t n) { out.Write(bytes, n); });
                uint8_t verdict = InflateFrom(p.file, at, e, b.DecodedSize[i], sink);
                if (verdict != INFLATE_DONE)
                    Damaged(name + ": entry " + std::to_string(i + 1) + " " + Quoted(EntryName(e)) +
                            ": its deflated body " + InflateVerdict(verdict) + " (" +
                            std::to_string(b.DecodedSize[i]) + " bytes)");
            } else if (word) {
                p.file.ReadRange(at, size, WordWriter(out));
            } else {
                CopyRange(p.file, at, size, out.fd(), target.string());
            }
            SetStamp(out.fd(), b.FileTime[i], b.FileDate[i]);
            out.Close();
            at += size;
        }
    }
    if (checkFailed) std::rethrow_exception(checkFailed);
    Verdict verdict = DamageVerdict(p.LengthAsRead(), p.PayloadAsRead(), found.imageCrc, index, badBody);
    if (verdict != VERDICT_SOUND) Damaged(name + ": " + VerdictWords(verdict, b, found));
    work.Commit();
}

Screen PackagePicture(const fs::path& package) {
    OpenedPackage p(package);
    Screen screen{};
    std::memcpy(screen.data(), p.block.BackgroundScreen, screen.size());
    return screen;
}

}  // namespace relpack
