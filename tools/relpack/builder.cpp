// Building a package: the stub, the checked plan, the bodies and the patched data block.
#include "builder.h"

#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "block.h"
#include "dos_pack.h"
#include "package/format/index_check.h"
#include "reader.h"
#include "platform/crc32.h"
#include "error.h"
#include "files.h"
#include "inflate.h"
#include "picture.h"
#include "report.h"
#include "source.h"
#include "target.h"
#include "wordcode.h"

namespace relpack {
namespace {

const size_t CHUNK = 1 << 16;

// A body as written: its CRC, the payload bytes it takes and, deflated, what it inflates to.
struct WrittenBody {
    uint32_t crc = 0;
    uint64_t size = 0;
    bool deflated = false;
    uint64_t decoded = 0;
};

// Streams one planned body (word-coded when planned so) to `take`; the source must still
// hold the bytes it held when the plan was checked.
void ReadBody(const PlannedEntry& e, const std::function<void(const uint8_t*, size_t)>& take) {
    std::ifstream in(e.source, std::ios::binary);
    if (!in) IoFailure(e.origin + ": cannot open " + e.source.string());
    std::vector<char> buffer(CHUNK);
    std::vector<uint8_t> words;
    uint64_t total = 0;
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        size_t n = size_t(in.gcount());
        if (n == 0) break;
        total += n;
        if (e.word) {
            words.resize(n * 2);
            for (size_t i = 0; i < n; ++i) {
                uint16_t w = EncodeByte(uint8_t(buffer[i]));
                words[2 * i] = uint8_t(w & 0xFF);
                words[2 * i + 1] = uint8_t(w >> 8);
            }
            take(words.data(), words.size());
        } else {
            take(reinterpret_cast<const uint8_t*>(buffer.data()), n);
        }
    }
    if (in.bad()) IoFailure(e.origin + ": cannot read " + e.source.string());
    if (total != e.sourceSize)
        IoFailure(e.origin + ": " + e.source.string() + " changed size while being packed");
}

// Writes one body: deflated when that saves at least a sixteenth of it, else stored.
WrittenBody WriteBody(TempOutput& out, const PlannedEntry& e, bool store) {
    WrittenBody body;
    uint64_t stored = e.StoredSize();
    if (!store && stored > 0) {
        uint64_t start = out.Position();
        uint32_t crc = 0;
        Deflater deflater([&](const uint8_t* bytes, size_t n) {
            crc = FoldCrc(crc, bytes, CopyCount(n));
            out.Write(bytes, n);
        });
        ReadBody(e, [&](const uint8_t* bytes, size_t n) { deflater.Add(bytes, n); });
        deflater.Finish();
        if (deflater.Written() * 16 <= stored * 15) {
            body.crc = crc;
            body.size = deflater.Written();
            body.deflated = true;
            body.decoded = stored;
            return body;
        }
        out.TruncateTo(start);
    }
    ReadBody(e, [&](const uint8_t* bytes, size_t n) {
        body.crc = FoldCrc(body.crc, bytes, CopyCount(n));
        out.Write(bytes, n);
    });
    body.size = stored;
    return body;
}

// What build tells about the package it wrote.
BuildResult Built(const std::vector<uint8_t>& stub, const std::vector<PlannedEntry>& entries,
                  const PackageData& block, const SourceNotes& notes) {
    BuildResult r;
    r.kind = KindOf(stub.data(), stub.size());
    r.entries = entries.size();
    for (const auto& e : entries) r.unpacked += e.StoredSize();
    for (size_t i = 0; i < entries.size(); ++i) r.payload += uint64_t(block.FileIndex[i].Size);
    r.size = stub.size() + r.payload;
    r.hiddenFiles = notes.hiddenFiles;
    r.hiddenFolders = notes.hiddenFolders;
    r.skippedOutput = notes.skippedOutput;
    r.linksFollowed = notes.linksFollowed;
    return r;
}

}  // namespace

BuildResult BuildPackage(const BuildOptions& o) {
    CheckReleaser(o.releaser);
    CheckDate(o.date);
    CheckTime(o.time);

    std::vector<uint8_t> stub = ReadWholeFile(o.stub);
    std::string stubName = "stub " + o.stub.string();
    StubKind kind = KindOf(stub.data(), stub.size());
    CheckMzImage(stub.data(), stub.size(), stubName);
    // A DOS image is always packed: the block goes into the module (the image behind its
    // MZ header) as unpacked, and the packed image is made once the block is complete.
    bool dos = kind == StubKind::DOS_MZ;
    if (dos) stub = DosStubModule(stub);
    size_t position = StubBlockPosition(stub.data(), stub.size(), stubName);
    AlignImage(stub, kind);

    SourceNotes notes;
    notes.followLinks = o.followLinks;
    std::vector<PlannedEntry> entries = ReadSource(o.source, o.output, notes);
    CheckPlan(entries, stub.size(), &notes);

    PackageData block = ReadBlockAt(stub.data(), position);
    if (o.picture) {
        Screen screen = LoadPicture(*o.picture);
        CheckPicture(screen, o.picture->string(), false);
        std::memcpy(block.BackgroundScreen, screen.data(), sizeof block.BackgroundScreen);
    }
    block.PayloadOffset = int32_t(stub.size());
    block.EntryCount = uint8_t(entries.size());
    std::memset(block.FileIndex, 0, sizeof block.FileIndex);
    std::memset(block.BodyCrc, 0, sizeof block.BodyCrc);
    std::memset(block.DecodedSize, 0, sizeof block.DecodedSize);
    // Stored sizes first, for the check; a deflated body only gets smaller.
    for (size_t i = 0; i < entries.size(); ++i) {
        IndexEntry& e = block.FileIndex[i];
        e.NameLength = uint8_t(entries[i].name.size());
        std::memcpy(e.Name, entries[i].name.data(), entries[i].name.size());
        e.Kind = entries[i].directory ? KIND_DIRECTORY : KIND_FILE;
        e.Size = int32_t(entries[i].StoredSize());
    }
    StoreReleaser(block, o.releaser);
    StoreText(block.ReleaseDate, RELEASE_DATE_LENGTH, o.date);
    StoreText(block.ReleaseTime, RELEASE_TIME_LENGTH, o.time);

    // What relpack lets through the installer must take: its own index check decides.
    if (CheckIndex(block, 0x7FFFFFFF) != VERDICT_SOUND)
        Refuse("the index would fail the installer's check: " + IndexProblem(block));

    TempOutput out(o.output);
    // The bodies of a DOS package wait in a file of their own until the packed image,
    // whose length depends on their sizes and CRCs, is written in front of them.
    std::optional<TempOutput> waiting;
    if (dos) waiting.emplace(o.output);
    TempOutput& bodies = dos ? *waiting : out;
    if (!dos) out.Write(stub.data(), stub.size());
    int32_t offset = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].directory) continue;
        WrittenBody body = WriteBody(bodies, entries[i], o.store);
        IndexEntry& e = block.FileIndex[i];
        e.Offset = offset;
        e.Size = int32_t(body.size);
        offset += e.Size;
        block.BodyCrc[i] = body.crc;
        if (body.deflated) {
            e.Kind = KIND_DEFLATED;
            block.DecodedSize[i] = int32_t(body.decoded);
        }
    }
    if (CheckIndex(block, 0x7FFFFFFF) != VERDICT_SOUND)
        Refuse("the index would fail the installer's check: " + IndexProblem(block));
    if (dos) {
        stub = PackDosImage(stub, position, block);
        out.Write(stub.data(), stub.size());
        InputFile waited(waiting->TempPath());
        CopyRange(waited, 0, waited.size(), out.fd(), o.output.string());
    } else {
        SealImage(stub, position, block);
        out.WriteAt(position, &block, sizeof block);
    }
    out.Commit(true);
    return Built(stub, entries, block, notes);
}

namespace {

std::string Now(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buffer[16];
    std::strftime(buffer, sizeof buffer, format, &tm);
    return buffer;
}

}  // namespace

std::string TodayDate() { return Now("%d-%m-%y"); }
std::string NowTime() { return Now("%H:%M"); }

}  // namespace relpack
