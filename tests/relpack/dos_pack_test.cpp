// The packed DOS image: the stream's format against a reference unpacker written here from
// docs/format.md, the packer's round trips (the real image, random data blocks, data of
// every kind), the unpacker's refusals, the packed image's header, parameters and CRCs
// as the start-up stub checks them, and packages built from the real stub.
#include <random>

#include "block.h"
#include "builder.h"
#include "dos_pack.h"
#include "error.h"
#include "fixture.h"
#include "platform/crc32.h"
#include "reader.h"
#include "report.h"

using namespace relpack;

namespace {

// The stream as docs/format.md describes it, decoded as plainly as it can be: a control
// byte is fetched when a bit is wanted and none is left, raw bytes when they are read.
// Returns false for a stream that ends early or reaches before its start.
bool ReferenceUnpack(const std::vector<uint8_t>& in, std::vector<uint8_t>& out) {
    size_t next = 0;
    int bitsLeft = 0;
    uint8_t control = 0;
    bool ok = true;
    auto raw = [&]() -> uint8_t {
        if (next >= in.size()) ok = false;
        return ok ? in[next++] : 0;
    };
    auto bit = [&]() -> int {
        if (bitsLeft == 0) {
            control = raw();
            bitsLeft = 8;
        }
        --bitsLeft;
        return (control >> bitsLeft) & 1;
    };
    auto number = [&]() -> uint32_t {
        uint32_t n = 1;
        while (ok && bit() == 0) n = 2 * n + uint32_t(bit());
        return n;
    };
    out.clear();
    uint32_t lastOffset = 0;
    bool literalsBefore = false;
    while (ok) {
        int flag = bit();
        if (flag == 0 && !literalsBefore) {
            for (uint32_t n = number(); ok && n > 0; --n) out.push_back(raw());
            literalsBefore = true;
            continue;
        }
        uint32_t length;
        if (flag == 0) {
            length = number();
        } else {
            uint32_t high = number() - 1;
            if (high == 255) return ok;
            uint32_t low = raw();
            lastOffset = (high << 8 | low) + 1;
            length = number() + 1;
        }
        if (!ok || lastOffset == 0 || lastOffset > out.size()) return false;
        for (uint32_t k = 0; k < length; ++k) out.push_back(out[out.size() - lastOffset]);
        literalsBefore = false;
    }
    return false;
}

// The call filter undone, as docs/format.md describes it: every 66h E8h met scanning up,
// with 6 bytes to go, has its 4-byte field less the field's address (100h + its offset).
void ReferenceUnfilter(std::vector<uint8_t>& image) {
    size_t p = 0;
    while (p + 6 <= image.size()) {
        if (image[p] == 0x66 && image[p + 1] == 0xE8) {
            uint32_t field = uint32_t(0x100 + p + 2), v = 0;
            for (int k = 3; k >= 0; --k) v = v << 8 | image[p + 2 + size_t(k)];
            v -= field;
            for (int k = 0; k < 4; ++k) image[p + 2 + size_t(k)] = uint8_t(v >> (8 * k));
            p += 6;
        } else {
            p += 1;
        }
    }
}

std::vector<uint8_t> Random(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = uint8_t(rng());
    return v;
}

std::vector<uint8_t> RealModule() {
    fs::path image = BuildDir() / "relinst-unpacked.exe";
    if (!fs::exists(image)) return {};
    std::vector<uint8_t> bytes = ReadBytes(image);
    return std::vector<uint8_t>(bytes.begin() + MZ_HEADER_BYTES, bytes.end());
}

// The real image as linked, or in a build without the DOS stub one made up like it: code
// with calls, the block, a mark.
std::vector<uint8_t> SomeModule() {
    std::vector<uint8_t> module = RealModule();
    if (!module.empty()) return module;
    module = Pattern(12000, 11);
    for (size_t i = 0; i + 6 < module.size(); i += 53) module[i] = 0x66, module[i + 1] = 0xE8;
    PackageData block{};  // one empty file, as a stub as built holds
    std::memcpy(block.Signature, PACKAGE_SIGNATURE, SIGNATURE_LENGTH);
    block.EntryCount = 1;
    block.FileIndex[0].NameLength = 5;
    std::memcpy(block.FileIndex[0].Name, "A.TXT", 5);
    block.FileIndex[0].Kind = KIND_FILE;
    StoreReleaser(block, "TESTERS");
    StoreText(block.ReleaseDate, RELEASE_DATE_LENGTH, "31-08-97");
    StoreText(block.ReleaseTime, RELEASE_TIME_LENGTH, "00:14");
    const auto* p = reinterpret_cast<const uint8_t*>(&block);
    module.insert(module.end(), p, p + sizeof block);
    module.insert(module.end(), {0x5A, 0xC3});
    return module;
}

uint32_t Read32(const uint8_t* p) { return uint32_t(p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24); }
uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }

}  // namespace

TEST(DosPackStream, HandMadeStreamDecodesAsDocumented) {
    // Control byte 1Ch: 0 (literals), 001 (2), then the raw "AB"; 1 (new match), 1 (high 0),
    // raw 01h (offset 2), 00 0 (length less one: 5, continued in 69h: 011); 0 (literals),
    // 1 (1), raw "C"; 0 (last offset), 01 1 (3, ended in C0h); 1 (new match), sixteen 0
    // bits and a 1 (256: the end).
    std::vector<uint8_t> stream = {0x1C, 0x41, 0x42, 0x01, 0x69, 0x43, 0xC0, 0x00, 0x20};
    std::vector<uint8_t> reference, unpacked;
    ASSERT_TRUE(ReferenceUnpack(stream, reference));
    EXPECT_EQ(std::string(reference.begin(), reference.end()), "ABABABABCBCB");
    size_t consumed = 0;
    ASSERT_TRUE(UnpackStream(stream.data(), stream.size(), 100, unpacked, &consumed));
    EXPECT_EQ(unpacked, reference);
    EXPECT_EQ(consumed, stream.size());
}

TEST(DosPackStream, RoundTripsDataOfEveryKind) {
    std::vector<std::pair<std::string, std::vector<uint8_t>>> inputs = {
        {"empty", {}},
        {"one byte", {0x5A}},
        {"zeros", std::vector<uint8_t>(40000, 0)},
        {"random", Random(30000, 1)},
        {"every byte value", Pattern(5000, 3)},
    };
    std::vector<uint8_t> periods;
    for (int period : {1, 2, 3, 7, 255, 256, 257, 300}) {
        std::vector<uint8_t> part = Random(size_t(period), uint32_t(period));
        for (int k = 0; k < 20000 / period + 3; ++k) periods.insert(periods.end(), part.begin(), part.end());
    }
    inputs.push_back({"periodic", periods});
    // Far matches: a block of random bytes repeated 60 KB later, past a 255-offset high byte.
    std::vector<uint8_t> far = Random(2000, 9);
    std::vector<uint8_t> gap = Random(58000, 10);
    std::vector<uint8_t> farData = far;
    farData.insert(farData.end(), gap.begin(), gap.end());
    farData.insert(farData.end(), far.begin(), far.end());
    inputs.push_back({"far match", farData});
    std::vector<uint8_t> module = RealModule();
    if (!module.empty()) inputs.push_back({"the stub's image", module});
    for (const auto& [what, data] : inputs) {
        std::vector<uint8_t> stream = PackStream(data.data(), data.size());
        std::vector<uint8_t> reference, unpacked;
        ASSERT_TRUE(ReferenceUnpack(stream, reference)) << what;
        EXPECT_EQ(reference, data) << what;
        ASSERT_TRUE(UnpackStream(stream.data(), stream.size(), 1 << 20, unpacked)) << what;
        EXPECT_EQ(unpacked, data) << what;
        EXPECT_EQ(PackStream(data.data(), data.size()), stream) << what << ": not deterministic";
        // Random bytes cost little more than themselves; repetition nearly nothing.
        if (what == "random") {
            EXPECT_LT(stream.size(), data.size() + data.size() / 64 + 8);
        }
        if (what == "zeros") {
            EXPECT_LT(stream.size(), data.size() / 200);
        }
    }
}

TEST(DosPackStream, UnpackerRefusesStreamsThatDoNotEnd) {
    std::vector<uint8_t> data = Pattern(3000, 5);
    data.insert(data.end(), data.begin(), data.begin() + 1000);
    std::vector<uint8_t> stream = PackStream(data.data(), data.size()), out;
    // Every stream cut short.
    for (size_t n = 0; n < stream.size(); ++n)
        ASSERT_FALSE(UnpackStream(stream.data(), n, 1 << 20, out)) << "cut to " << n;
    // More than the limit.
    EXPECT_FALSE(UnpackStream(stream.data(), stream.size(), data.size() - 1, out));
    EXPECT_TRUE(UnpackStream(stream.data(), stream.size(), data.size(), out));
    // A match before the output's start: after one literal, a new match of offset 2.
    // 7Ch: 0 (literals) 1 (one) "A"; 1 (new match) 1 (high 0) 01h (offset 2) 1 (length 2);
    // 1 (new match) and 256 (the end) through 02h.
    std::vector<uint8_t> early = {0x7C, 0x41, 0x01, 0x00, 0x02};
    EXPECT_FALSE(UnpackStream(early.data(), early.size(), 100, out));
    EXPECT_FALSE(ReferenceUnpack(early, out));
}

TEST(DosPackImage, RandomDataBlocksRoundTripAndSeal) {
    std::vector<uint8_t> module = SomeModule();
    size_t position = StubBlockPosition(module.data(), module.size(), "the image as linked");
    for (uint32_t seed = 1; seed <= 12; ++seed) {
        // The block filled with random bytes behind its signature: the picture, the index
        // and the release data all incompressible.
        std::vector<uint8_t> noise = Random(sizeof(PackageData), seed);
        PackageData block;
        std::memcpy(&block, noise.data(), sizeof block);
        std::memcpy(block.Signature, PACKAGE_SIGNATURE, SIGNATURE_LENGTH);
        std::vector<uint8_t> image = PackDosImage(module, position, block);
        size_t length = image.size();
        // The MZ header declares the whole image; PayloadOffset is its length.
        ASSERT_EQ(image[0], 'M');
        EXPECT_EQ(Read16(&image[4]) * 512u - (Read16(&image[2]) ? 512u - Read16(&image[2]) : 0u), length);
        EXPECT_EQ(block.PayloadOffset, int32_t(length));
        EXPECT_EQ(FoldCrc(0, image.data(), CopyCount(length)), IMAGE_CRC) << seed;
        // As the stub checks it: its parameters, the marks, the register over what DOS
        // loads, from the register the header leaves.
        const std::vector<uint8_t>& stub = DepackStub();
        const uint8_t* params = &image[MZ_HEADER_BYTES + stub.size() - 6];
        EXPECT_EQ(Read16(params), DOS_LOAD_ADDRESS + length - MZ_HEADER_BYTES);
        EXPECT_EQ(Read32(params + 2), ~FoldCrc(0, image.data(), CopyCount(MZ_HEADER_BYTES)));
        EXPECT_EQ(Read16(&image[length - 2]), DOS_IMAGE_MARK);
        EXPECT_EQ(Read16(params - 2), DOS_IMAGE_MARK);
        // The stream unpacks to the module with the block in it, sealed.
        std::vector<uint8_t> stream(image.begin() + MZ_HEADER_BYTES + stub.size(), image.end()), unpacked;
        ASSERT_TRUE(ReferenceUnpack(stream, unpacked)) << seed;
        ReferenceUnfilter(unpacked);
        ASSERT_EQ(unpacked.size(), module.size());
        EXPECT_EQ(std::memcmp(&unpacked[position], &block, sizeof block), 0);
        EXPECT_EQ(FoldCrc(0, unpacked.data(), CopyCount(unpacked.size())), IMAGE_CRC);
        std::vector<uint8_t> outside = unpacked;
        std::memcpy(&outside[position], &module[position], sizeof block);
        EXPECT_EQ(outside, module);
        // relpack reads it back, from where the header says the stream starts; behind a
        // stub of another length too.
        EXPECT_EQ(std::string(image.begin() + 28, image.begin() + 30), "RP");
        EXPECT_EQ(Read16(&image[30]), MZ_HEADER_BYTES + stub.size());
        std::vector<uint8_t> back;
        bool ours = false;
        ASSERT_TRUE(UnpackDosImage(image.data(), image.size(), back, &ours));
        EXPECT_TRUE(ours);
        EXPECT_EQ(back, unpacked);
        std::vector<uint8_t> longer = image;
        longer.insert(longer.begin() + long(MZ_HEADER_BYTES + stub.size()), 3, 0x90);
        longer[30] = uint8_t(image[30] + 3);
        ASSERT_TRUE(UnpackDosImage(longer.data(), longer.size(), back, &ours));
        EXPECT_FALSE(ours);
        EXPECT_EQ(back, unpacked);
    }
}

TEST(DosPackImage, CallFilterTurnsBack) {
    // Calls at the start, back to back, overlapping a 66h, and one too near the end.
    std::vector<uint8_t> image = {0x66, 0xE8, 1, 2, 3, 4, 0x66, 0xE8, 0xFF, 0xFF, 0xFF, 0xFF, 0x66,
                                  0x66, 0xE8, 0x10, 0, 0, 0, 0x90, 0x66, 0xE8, 1, 2, 3};
    std::vector<uint8_t> filtered = image;
    FilterCalls(filtered, true);
    // The first field: 04030201h + 102h.
    EXPECT_EQ(std::vector<uint8_t>(filtered.begin() + 2, filtered.begin() + 6),
              (std::vector<uint8_t>{0x03, 0x03, 0x03, 0x04}));
    EXPECT_EQ(std::vector<uint8_t>(filtered.end() - 5, filtered.end()), std::vector<uint8_t>(image.end() - 5, image.end()));
    ReferenceUnfilter(filtered);
    EXPECT_EQ(filtered, image);
    std::vector<uint8_t> random = Random(5000, 2), back = random;
    for (size_t i = 0; i + 1 < random.size(); i += 37) random[i] = 0x66, random[i + 1] = 0xE8;
    back = random;
    FilterCalls(back, true);
    EXPECT_NE(back, random);
    FilterCalls(back, false);
    EXPECT_EQ(back, random);
}

TEST(DosPackImage, RefusesAnImageTooLargeToUnpackInItsSegment) {
    // 40 KB of random bytes pack to about as much: image and packed image overlap.
    std::vector<uint8_t> module = Random(40000, 4);
    PackageData block{};
    std::memcpy(block.Signature, PACKAGE_SIGNATURE, SIGNATURE_LENGTH);
    std::memcpy(module.data() + 100, &block, sizeof block);
    std::string message;
    try {
        PackDosImage(module, 100, block);
    } catch (const Failure& f) {
        message = f.what();
    }
    EXPECT_NE(message.find("cannot unpack within its 64 KB segment"), std::string::npos) << message;
}

class DosPackage : public Scratch {
protected:
    fs::path Build(const fs::path& source, const std::string& name) {
        BuildOptions o;
        o.source = source;
        o.output = dir / name;
        o.stub = BuildDir() / "relinst.exe";
        o.releaser = "TESTERS";
        o.date = "01-02-03";
        o.time = "04:05";
        BuildPackage(o);
        return o.output;
    }
};

TEST_F(DosPackage, DemoAnd25EntriesRoundTripDeterministically) {
    if (!fs::exists(BuildDir() / "relinst.exe")) GTEST_SKIP() << "no DOS build";
    // 25 entries: 23 files of every size class, a directory, one more file.
    std::string list;
    for (int k = 0; k < 23; ++k) {
        WriteBytes(dir / "src" / ("F" + std::to_string(k) + ".BIN"), Pattern(size_t(k) * 301, uint32_t(k)));
        list += "file F" + std::to_string(k) + ".BIN src/F" + std::to_string(k) + ".BIN\n";
    }
    WriteText(dir / "src" / "NOTES.TXT", "the quick brown fox\r\n");
    list += "dir SUB\nfile NOTES.TXT src/NOTES.TXT\n";
    WriteText(dir / "pkg.lst", list);
    std::vector<uint8_t> module = RealModule();
    for (const fs::path& source : {fs::path(SourceDir() / "demo" / "demo.lst"), dir / "pkg.lst"}) {
        fs::path package = Build(source, "A.EXE");
        std::vector<uint8_t> bytes = ReadBytes(package);
        EXPECT_EQ(ReadBytes(Build(source, "B.EXE")), bytes) << source << ": not deterministic";
        EXPECT_NE(VerifyPackage(package).find(" bytes packed from " + Grouped(module.size() + 32)), std::string::npos);
        // The packed image, unpacked by the reference: the stub's image with the package's
        // block, whose payload offset is where the packed image ends.
        size_t streamAt = MZ_HEADER_BYTES + DepackStub().size();
        std::vector<uint8_t> stream(bytes.begin() + long(streamAt), bytes.begin() + long(std::min<size_t>(bytes.size(), 0x10000)));
        std::vector<uint8_t> unpacked;
        ASSERT_TRUE(ReferenceUnpack(stream, unpacked)) << source;
        ReferenceUnfilter(unpacked);
        ASSERT_EQ(unpacked.size(), module.size());
        size_t position = StubBlockPosition(unpacked.data(), unpacked.size(), "unpacked");
        PackageData block = ReadBlockAt(unpacked.data(), position);
        EXPECT_EQ(FoldCrc(0, bytes.data(), CopyCount(size_t(block.PayloadOffset))), IMAGE_CRC);
        EXPECT_EQ(std::memcmp(unpacked.data(), module.data(), position), 0);
        EXPECT_EQ(std::memcmp(unpacked.data() + position + sizeof block, module.data() + position + sizeof block,
                              module.size() - position - sizeof block), 0);
    }
}

TEST_F(DosPackage, VerifyRefusesAnImageThatUnpacksToOtherCode) {
    // An image whose own CRC is sound (so the stub would run it) but whose stream was made
    // from a changed module: the installer would run other code than was packed.
    std::vector<uint8_t> module = SomeModule();
    size_t position = StubBlockPosition(module.data(), module.size(), "unpacked");
    PackageData block = ReadBlockAt(module.data(), position);
    std::vector<uint8_t> image = PackDosImage(module, position, block);
    std::vector<uint8_t> sound;
    ASSERT_TRUE(UnpackDosImage(image.data(), image.size(), sound));
    size_t streamAt = MZ_HEADER_BYTES + DepackStub().size();
    // A code byte whose change packs into no more room than the stream had.
    std::vector<uint8_t> stream;
    for (size_t at = 10;; ++at) {
        ASSERT_LT(at, 200u);
        std::vector<uint8_t> changed = sound;
        changed[at] ^= 1;
        FilterCalls(changed, true);
        stream = PackStream(changed.data(), changed.size());
        if (streamAt + stream.size() + 6 <= image.size()) break;
    }
    std::fill(image.begin() + long(streamAt), image.end() - 6, 0);
    std::copy(stream.begin(), stream.end(), image.begin() + long(streamAt));
    BalanceCrc(image, image.size() - 6, IMAGE_CRC);
    WriteBytes(dir / "P.EXE", image);
    std::string message;
    try {
        VerifyPackage(dir / "P.EXE");
    } catch (const Failure& f) {
        message = f.what();
    }
    EXPECT_NE(message.find("does not unpack to the image that was packed"), std::string::npos) << message;
}

TEST_F(DosPackage, VerifyRefusesEveryChangedImageByteAsTheImage) {
    // Changed bytes through the packed image, stub, stream and trailer: each a damaged
    // image, whether its stream still unpacks (a wrong CRC, a wrong payload offset) or not.
    if (!fs::exists(BuildDir() / "relinst.exe")) GTEST_SKIP() << "no DOS build";
    WriteText(dir / "src" / "A.TXT", "some text\r\n");
    fs::path package = Build(dir / "src", "P.EXE");
    std::vector<uint8_t> sound = ReadBytes(package);
    size_t image = size_t(sound[4] | sound[5] << 8) * 512 - (512 - size_t(sound[2] | sound[3] << 8));
    int unpackable = 0;
    for (size_t at = MZ_HEADER_BYTES; at < image; at += 41) {
        std::vector<uint8_t> bytes = sound;
        bytes[at] ^= 0xFF;
        WriteBytes(package, bytes);
        std::string message;
        int code = 0;
        try {
            VerifyPackage(package);
        } catch (const Failure& f) {
            message = f.what();
            code = f.code;
        }
        EXPECT_EQ(code, EXIT_DAMAGED) << at;
        EXPECT_NE(message.find("the installer's own image is damaged"), std::string::npos) << at << ": " << message;
        if (message.find("does not unpack") != std::string::npos) ++unpackable;
    }
    EXPECT_GT(unpackable, 0);
}
