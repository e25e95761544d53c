// Building a package: the stub, the checked plan, the bodies and the patched data block.
#include "builder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <stdexcept>
#include <fstream>
#include <functional>
#include <optional>
#include <vector>

#include "block.h"
#include "package/format/entry_stream.h"
#include "dos_pack.h"
#include "windows_pe.h"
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
#include "thread_pool.h"
#include "wordcode.h"

namespace relpack {
namespace {

// A body as written: its CRC, the payload bytes it takes and, deflated, what it inflates to.
struct WrittenBody {
    // Taken over the bytes as they stand in the payload, so over the deflated stream when the body
    // is deflated.
    uint32_t crc = 0;
    uint64_t size = 0;
    bool deflated = false;
    // Stays 0 for a stored body.
    uint64_t decoded = 0;
};

// The pieces a body is made in on the worker threads: SEGMENT bytes of its stream each
// (word-coded where planned so), deflated alone with the WINDOW bytes before them as the
// preset dictionary and ended with a sync flush (the body's last piece with the final
// block), so that back to back they are one deflate stream that references across the
// joins as a single run would. Pieces of 1 MB cost a few bytes each (the flush's empty
// stored block and a new Huffman block), and the lengths do not depend on the thread
// count, so neither does the package.
const uint64_t SEGMENT = 1 << 20;
const uint64_t WINDOW = INFLATE_WINDOW_BYTES;
// The probe: SAMPLES pieces of SAMPLE bytes spread evenly over the body, the first at
// its start and the last at its end; a body is deflated whole only when one of them
// deflated alone (at level 1) saves a 32nd (half the rule's sixteenth, for what a
// sample cuts at its edges and what level 1 misses).
const uint64_t SAMPLE = 64 * 1024;
const int SAMPLES = 16;

// count bytes of the body's stream from stream offset at (word-coded entries: both
// even), read from its source; the source must still be as large as when the plan was
// checked.
std::vector<uint8_t> BodyBytes(const PlannedEntry& e, uint64_t at, uint64_t count) {
    uint64_t from = e.word ? at / 2 : at, length = e.word ? count / 2 : count;
    std::vector<uint8_t> raw(length);
    int fd = open(e.source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) IoFailure(e.origin + ": cannot open " + e.source.string());
    uint64_t got = 0;
    while (got < length) {
        ssize_t n = pread(fd, raw.data() + got, length - got, off_t(from + got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            close(fd);
            if (n < 0) IoFailure(e.origin + ": cannot read " + e.source.string());
            IoFailure(e.origin + ": " + e.source.string() + " changed size while being packed");
        }
        got += uint64_t(n);
    }
    struct stat info;
    bool grew = fstat(fd, &info) == 0 && uint64_t(info.st_size) != e.sourceSize;
    close(fd);
    if (grew) IoFailure(e.origin + ": " + e.source.string() + " changed size while being packed");
    if (!e.word) return raw;
    std::vector<uint8_t> words(length * 2);
    for (uint64_t i = 0; i < length; ++i) {
        uint16_t w = EncodeByte(raw[i]);
        words[2 * i] = uint8_t(w & 0xFF);
        words[2 * i + 1] = uint8_t(w >> 8);
    }
    return words;
}

// Raw deflate of input with the installer's window (windowBits -14) at level (9 for a
// body), after the dictionary; the final block when last, else ended with a sync flush.
std::vector<uint8_t> DeflatePiece(const uint8_t* dictionary, size_t dictionaryLength,
                                  const uint8_t* input, size_t length, bool last, int level = 9) {
    z_stream z{};
    static_assert(INFLATE_WINDOW_BYTES == 1 << 14, "windowBits follows the inflater's window");
    if (deflateInit2(&z, level, Z_DEFLATED, -14, 9, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("zlib's deflateInit2 failed");
    if (dictionaryLength && deflateSetDictionary(&z, dictionary, uInt(dictionaryLength)) != Z_OK) {
        deflateEnd(&z);
        throw std::runtime_error("zlib's deflateSetDictionary failed");
    }
    std::vector<uint8_t> out(deflateBound(&z, uLong(length)) + 16);
    z.next_in = const_cast<uint8_t*>(input);
    z.avail_in = uInt(length);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    int status = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
    bool done = last ? status == Z_STREAM_END : status == Z_OK && z.avail_in == 0;
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    if (!done) throw std::runtime_error("zlib's deflate failed");
    return out;
}

// The body's bytes as a raw stream, read in pieces.
void StoreWhole(TempOutput& out, const PlannedEntry& e, WrittenBody& body) {
    uint64_t stored = e.StoredSize();
    body = WrittenBody();
    for (uint64_t at = 0; at < stored; at += SEGMENT) {
        std::vector<uint8_t> bytes = BodyBytes(e, at, std::min(SEGMENT, stored - at));
        body.crc = FoldCrc(body.crc, bytes.data(), CopyCount(bytes.size()));
        out.Write(bytes.data(), bytes.size());
    }
    body.size = stored;
}

// One piece of work: a piece of a body, stored or deflated, and what it gives.
struct Piece {
    size_t entry;
    uint64_t at, length;
    bool deflate, last;
};
struct PieceDone {
    std::vector<uint8_t> bytes;
    uint32_t crc = 0;
};

PieceDone MakePiece(const std::vector<PlannedEntry>& entries, const Piece& p) {
    const PlannedEntry& e = entries[p.entry];
    PieceDone done;
    if (!p.deflate) {
        done.bytes = BodyBytes(e, p.at, p.length);
    } else {
        uint64_t before = std::min(WINDOW, p.at);
        std::vector<uint8_t> input = BodyBytes(e, p.at - before, before + p.length);
        done.bytes = DeflatePiece(input.data(), size_t(before), input.data() + before,
                                  size_t(p.length), p.last);
    }
    done.crc = FoldCrc(0, done.bytes.data(), CopyCount(done.bytes.size()));
    return done;
}

}  // namespace

bool SamplesShrink(const PlannedEntry& e) {
    uint64_t stored = e.StoredSize();
    if (stored == 0) return false;
    // A body the samples would cover whole is tried whole.
    if (stored <= SAMPLE * SAMPLES) return true;
    for (int k = 0; k < SAMPLES; ++k) {
        uint64_t at = (stored - SAMPLE) * uint64_t(k) / (SAMPLES - 1);
        at &= ~uint64_t(1);  // word-coded bodies are read in whole words
        std::vector<uint8_t> sample = BodyBytes(e, at, SAMPLE);
        // Level 1: five times as fast on bytes that do not shrink, and text shrinks far
        // past a 32nd at any level.
        std::vector<uint8_t> deflated = DeflatePiece(nullptr, 0, sample.data(), sample.size(), true, 1);
        if (deflated.size() * 32 <= sample.size() * 31) return true;
    }
    return false;
}

namespace {

// Writes every file entry's body in index order, each deflated when that saves at least
// a sixteenth of it (the samples first decide whether to try), else stored; the pieces
// are made on `threads` threads and written here in order.
std::vector<WrittenBody> WriteBodies(TempOutput& out, const std::vector<PlannedEntry>& entries,
                                     bool store, unsigned threads) {
    std::vector<WrittenBody> bodies(entries.size());
    std::vector<char> tryDeflate(entries.size(), 0);
    if (!store) {
        RunOrdered<char>(threads, entries.size(), entries.size(),
                         [&](size_t i) { return char(!entries[i].directory && SamplesShrink(entries[i])); },
                         [&](size_t i, char& shrink) { tryDeflate[i] = shrink; });
    }
    std::vector<Piece> pieces;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].directory) continue;
        uint64_t stored = entries[i].StoredSize();
        for (uint64_t at = 0; at < stored; at += SEGMENT) {
            uint64_t length = std::min(SEGMENT, stored - at);
            pieces.push_back(Piece{i, at, length, bool(tryDeflate[i]), at + length == stored});
        }
    }
    std::vector<uint64_t> start(entries.size(), 0);
    RunOrdered<PieceDone>(
        threads, pieces.size(), size_t(threads) * 4,
        [&](size_t k) { return MakePiece(entries, pieces[k]); },
        [&](size_t k, PieceDone& done) {
            const Piece& p = pieces[k];
            WrittenBody& body = bodies[p.entry];
            if (p.at == 0) start[p.entry] = out.Position();
            out.Write(done.bytes.data(), done.bytes.size());
            body.crc = uint32_t(crc32_combine(body.crc, done.crc, z_off_t(done.bytes.size())));
            body.size += done.bytes.size();
            if (!p.last) return;
            const PlannedEntry& e = entries[p.entry];
            uint64_t stored = e.StoredSize();
            if (!p.deflate) return;
            if (body.size * 16 <= stored * 15) {
                body.deflated = true;
                body.decoded = stored;
                return;
            }
            // The samples promised more than the whole gave: stored after all.
            out.TruncateTo(start[p.entry]);
            StoreWhole(out, e, body);
        });
    return bodies;
}

// One body, written where out stands: its pieces still made on every core.
WrittenBody WriteBody(TempOutput& out, const PlannedEntry& e, bool store, unsigned threads) {
    return WriteBodies(out, std::vector<PlannedEntry>{e}, store, threads)[0];
}

// What build tells about the package it wrote.
BuildResult Built(const std::vector<uint8_t>& stub, const std::vector<PlannedEntry>& entries,
                  const PackageData& block, const SourceNotes& notes) {
    BuildResult r;
    r.kind = KindOf(stub.data(), stub.size());
    r.entries = entries.size();
    for (const auto& e : entries) r.unpacked += e.StoredSize();
    // The block holds the final sizes by now, deflated ones included, whereas unpacked sums the
    // planned sizes.
    for (size_t i = 0; i < entries.size(); ++i) r.payload += uint64_t(block.FileIndex[i].Size);
    r.size = stub.size() + r.payload;
    r.hiddenFiles = notes.hiddenFiles;
    r.hiddenFolders = notes.hiddenFolders;
    r.skippedOutput = notes.skippedOutput;
    r.linksFollowed = notes.linksFollowed;
    return r;
}

// The extended layout: the block holds the count and the deepest folder, and each entry
// stands in the payload as its header, then its body. A header is written once its
// body is, since its size, kind and CRC are known only then.
BuildResult BuildStream(const BuildOptions& o, std::vector<uint8_t>& stub, size_t position, PackageData& block,
                        const std::vector<PlannedEntry>& entries, const SourceNotes& notes, bool dos) {
    block.EntryCount = 0;
    block.StreamCount = uint16_t(entries.size());
    block.DeepestFolder = uint8_t(DeepestFolder(entries));
    std::memset(block.FileIndex, 0, sizeof block.FileIndex);
    std::memset(block.BodyCrc, 0, sizeof block.BodyCrc);
    std::memset(block.DecodedSize, 0, sizeof block.DecodedSize);
    std::memset(block.FileTime, 0, sizeof block.FileTime);
    std::memset(block.FileDate, 0, sizeof block.FileDate);
    std::memset(block.FileFlags, 0, sizeof block.FileFlags);
    TempOutput out(o.output);
    // A DOS package's payload waits in a file of its own until the packed image is
    // written in front of it, as in the block's layout.
    std::optional<TempOutput> waiting;
    if (dos) waiting.emplace(o.output);
    TempOutput& bodies = dos ? *waiting : out;
    if (!dos) out.Write(stub.data(), stub.size());
    uint64_t payload = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        const PlannedEntry& e = entries[i];
        StreamHeader h{};
        h.Number = uint16_t(i + 1);
        h.Kind = e.directory ? KIND_DIRECTORY : KIND_FILE;
        if (!e.directory) {
            h.Flags = uint8_t((e.executable ? FLAG_EXECUTABLE : 0) | (e.asIs ? FLAG_AS_IS : 0));
            h.Level = e.level;
            h.Time = e.time;
            h.Date = e.date;
        }
        h.NameLength = uint8_t(e.name.size());
        std::memcpy(h.Name, e.name.data(), e.name.size());
        uint64_t at = bodies.Position();
        size_t headerBytes = HeaderBytes(h);
        std::vector<uint8_t> raw(headerBytes);
        bodies.Write(raw.data(), raw.size());
        if (!e.directory) {
            WrittenBody body = WriteBody(bodies, e, o.store, PoolThreads(o.threads));
            h.Size = int32_t(body.size);
            h.BodyCrc = body.crc;
            if (body.deflated) {
                h.Kind = KIND_DEFLATED;
                h.DecodedSize = int32_t(body.decoded);
            }
        }
        std::memcpy(raw.data(), &h, STREAM_FIXED_BYTES + h.NameLength);
        uint32_t crc = FoldCrc(0, raw.data(), CopyCount(STREAM_FIXED_BYTES + h.NameLength));
        for (int k = 0; k < 4; k++) raw[STREAM_FIXED_BYTES + h.NameLength + k] = uint8_t(crc >> (8 * k));
        bodies.WriteAt(at, raw.data(), raw.size());
        payload += raw.size() + uint64_t(h.Size);
    }
    if (dos) stub = PackDosImage(stub, position, block);
    if (stub.size() + payload > 0x7FFFFFFF)
        Refuse("the package would be " + std::to_string(stub.size() + payload) +
               " bytes; the installer's 32-bit counters hold at most 2147483647");
    if (dos) {
        out.Write(stub.data(), stub.size());
        InputFile waited(waiting->TempPath());
        CopyRange(waited, 0, waited.size(), out.fd(), o.output.string());
    } else {
        SealImage(stub, position, block);
        out.WriteAt(position, &block, sizeof block);
    }
    out.Commit(true);
    BuildResult r;
    r.kind = KindOf(stub.data(), stub.size());
    r.entries = entries.size();
    for (const auto& e : entries) r.unpacked += e.StoredSize();
    r.payload = payload;
    r.size = stub.size() + payload;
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
    if (o.windowsStub && !dos) Refuse("a Windows program can stand behind a DOS stub only; " + stubName + " is " + KindLabel(kind));
    if (dos) stub = DosStubModule(stub);
    // The Windows program of a package for both: its block is the DOS one's twin.
    std::vector<uint8_t> windows;
    size_t windowsPosition = 0;
    std::string windowsName = o.windowsStub ? "Windows stub " + o.windowsStub->string() : std::string();
    if (o.windowsStub) {
        windows = ReadWholeFile(*o.windowsStub);
        if (KindOf(windows.data(), windows.size()) != StubKind::WINDOWS_PE)
            Refuse(windowsName + " is not a Windows PE program");
        windowsPosition = StubBlockPosition(windows.data(), windows.size(), windowsName);
    }
    size_t position = StubBlockPosition(stub.data(), stub.size(), stubName);
    AlignImage(stub, kind);

    SourceNotes notes;
    notes.followLinks = o.followLinks;
    std::vector<PlannedEntry> entries = ReadSource(o.source, o.output, notes);
    CheckPlan(entries, stub.size(), &notes);
    if (o.stamp) {
        // The release's own date and time ("31-08-97", "00:14") on every file.
        int day = std::stoi(o.date.substr(0, 2)), month = std::stoi(o.date.substr(3, 2));
        int year = CenturyYear(std::stoi(o.date.substr(6, 2)));
        int hour = std::stoi(o.time.substr(0, 2)), minute = std::stoi(o.time.substr(3, 2));
        for (auto& e : entries) {
            if (e.directory) continue;
            e.time = uint16_t(hour << 11 | minute << 5);
            e.date = uint16_t((year - 1980) << 9 | month << 5 | day);
        }
    }

    PackageData block = ReadBlockAt(stub.data(), position);
    if (o.picture) {
        Screen screen = LoadPicture(*o.picture);
        CheckPicture(screen, o.picture->string(), false);
        std::memcpy(block.BackgroundScreen, screen.data(), sizeof block.BackgroundScreen);
    }
    block.PayloadOffset = int32_t(stub.size());
    StoreReleaser(block, o.releaser);
    StoreText(block.ReleaseDate, RELEASE_DATE_LENGTH, o.date);
    StoreText(block.ReleaseTime, RELEASE_TIME_LENGTH, o.time);
    if (NeedsStream(entries)) return BuildStream(o, stub, position, block, entries, notes, dos);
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
        if (entries[i].directory) continue;
        block.FileTime[i] = entries[i].time;
        block.FileDate[i] = entries[i].date;
        block.FileFlags[i] = uint8_t((entries[i].executable ? FLAG_EXECUTABLE : 0) | (entries[i].asIs ? FLAG_AS_IS : 0));
    }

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
    std::vector<WrittenBody> written = WriteBodies(bodies, entries, o.store, PoolThreads(o.threads));
    int32_t offset = 0;
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].directory) continue;
        const WrittenBody& body = written[i];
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
    if (dos && o.windowsStub) {
        stub = PackDosImage(stub, position, block, windows.size(), PeHeaderOffset(windows, windowsName));
        // The Windows program behind the packed image, with the same block; the image's
        // CRC-32, which both stubs check over everything before the payload, sealed in the
        // Windows block's balance word (the packed image's own CRC stays as the DOS stub
        // checks it).
        size_t at = WindowsProgramAt(stub.size());
        std::vector<uint8_t> placed = PlacePe(windows, at, windowsName);
        std::memcpy(placed.data() + windowsPosition, &block, sizeof block);
        stub.resize(at, 0);
        stub.insert(stub.end(), placed.begin(), placed.end());
        BalanceCrc(stub, at + windowsPosition + offsetof(PackageData, ImageBalance), IMAGE_CRC);
        out.Write(stub.data(), stub.size());
        InputFile waited(waiting->TempPath());
        CopyRange(waited, 0, waited.size(), out.fd(), o.output.string());
    } else if (dos) {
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

// The buffer takes at most 15 characters and the terminator; the two formats used below give 8 and
// 5.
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
