// Deflated bodies: relpack's deflater and the installer's inflater on a varied corpus, the
// choice between deflating and storing, --store, and what verify finds in a deflated body
// that does not inflate.
#include <zlib.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <sstream>

#include "block.h"
#include "builder.h"
#include "error.h"
#include "fixture.h"
#include "inflate.h"
#include "reader.h"
#include "source.h"

using namespace relpack;

namespace {

// All bytes go in with one Add, and Finish closes the stream; only after that do Written() and the
// bytes gathered by the callback have to agree. The check sits here so that every body the tests
// deflate goes through it.
std::vector<uint8_t> Deflate(const std::vector<uint8_t>& bytes) {
    std::vector<uint8_t> out;
    Deflater deflater([&](const uint8_t* b, size_t n) { out.insert(out.end(), b, b + n); });
    deflater.Add(bytes.data(), bytes.size());
    deflater.Finish();
    EXPECT_EQ(deflater.Written(), out.size());
    return out;
}

// The installer's inflater over a whole body; the verdict, the bytes and the largest piece.
struct Inflated {
    // Set from InflateBody's return value, not by a default: INFLATE_DONE or the reason the body
    // was refused.
    uint8_t verdict;
    std::vector<uint8_t> bytes;
    size_t largestPiece = 0;
};
Inflated Inflate(const std::vector<uint8_t>& body, int64_t decoded) {
    Inflated r;
    // The output arrives in pieces, which are joined here while the size of the largest is kept.
    // `decoded` is the length the body is expected to inflate to; a body that inflates to another
    // length gets its own verdict, INFLATE_LENGTH.
    r.verdict = InflateBody(body.data(), body.size(), decoded, [&](const uint8_t* b, size_t n) {
        r.bytes.insert(r.bytes.end(), b, b + n);
        r.largestPiece = std::max(r.largestPiece, n);
    });
    return r;
}

// Text that deflates well without being one plain repeat: the numbers run 0, 919, 838 and so on,
// and come round only after 1000 lines, or 21890 bytes, which is further back than the 16 KB
// window. The last line is cut wherever `size` falls.
std::vector<uint8_t> Lines(size_t size) {
    std::string text;
    for (int i = 0; text.size() < size; i++) text += "line " + std::to_string(i * 7919 % 1000) + " of the text\r\n";
    return std::vector<uint8_t>(text.begin(), text.begin() + long(size));
}

std::vector<uint8_t> DemoFile(const char* name) { return ReadBytes(SourceDir() / "demo" / "release" / name); }

// Keyed by path relative to `root`, so two trees compare equal wherever they lie. Directories get
// no key: an empty one does not show in a comparison.
std::map<std::string, std::vector<uint8_t>> Tree(const fs::path& root) {
    std::map<std::string, std::vector<uint8_t>> tree;
    for (auto& e : fs::recursive_directory_iterator(root))
        if (e.is_regular_file()) tree[fs::relative(e.path(), root).string()] = ReadBytes(e.path());
    return tree;
}

// Takes the first signature found, so the package must hold at least one.
PackageData BlockOf(const fs::path& package) {
    std::vector<uint8_t> bytes = ReadBytes(package);
    return ReadBlockAt(bytes.data(), SignaturePositions(bytes.data(), bytes.size())[0]);
}

}  // namespace

TEST(Deflate, CorpusRoundTripsThroughTheInstallersInflater) {
    // The second copy could only be coded as a repeat from 16385 bytes back. If the deflater did
    // that, the inflater would answer INFLATE_TOO_FAR, so INFLATE_DONE below shows that the
    // deflater keeps to the smaller window.
    std::vector<uint8_t> overWindow = Pattern(INFLATE_WINDOW_BYTES + 1, 5);
    overWindow.insert(overWindow.end(), overWindow.begin(), overWindow.end());  // repeats from 16 KB + 1 back
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"text", Lines(300000)},
        {"demo picture", DemoFile("TITLE.ANS")},
        {"demo program", DemoFile("GAME.EXE")},
        {"random bytes", Pattern(70000, 3)},
        {"empty", {}},
        {"one byte", {0x41}},
        {"just over the window", overWindow},
        {"one run", std::vector<uint8_t>(100000, 0)},
    };
    for (auto& c : cases) {
        std::vector<uint8_t> body = Deflate(c.bytes);
        Inflated r = Inflate(body, int64_t(c.bytes.size()));
        EXPECT_EQ(r.verdict, INFLATE_DONE) << c.what;
        EXPECT_EQ(r.bytes, c.bytes) << c.what;
        // The installer's inflater must never hand over more than one window at a time, however
        // long the body is; the 300000 bytes of text need many pieces.
        EXPECT_LE(r.largestPiece, INFLATE_WINDOW_BYTES) << c.what;
    }
}

// zlib with its own 32 KB window reaches further back than the installer; the inflater
// takes a distance of exactly its window and refuses one beyond it.
TEST(Deflate, TheWindowEndsAt16KB) {
    // The two periods lie on either side of the limit, 16384 and 16385 bytes.
    for (size_t period : {size_t(INFLATE_WINDOW_BYTES), size_t(INFLATE_WINDOW_BYTES) + 1}) {
        std::vector<uint8_t> bytes = Pattern(period, 8);
        // Pattern bytes hardly repeat by themselves, so the 3000 copied bytes can be coded as
        // matches only at a distance of exactly `period`.
        bytes.insert(bytes.end(), bytes.begin(), bytes.begin() + 3000);
        z_stream z{};
        // Negative window bits ask zlib for a raw stream without header or checksum, which is the
        // form InflateBody reads; 15 gives the full 32 KB window.
        ASSERT_EQ(deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY), Z_OK);
        // deflateBound gives room for the worst case, so that the single deflate call with
        // Z_FINISH can reach Z_STREAM_END.
        std::vector<uint8_t> body(deflateBound(&z, uLong(bytes.size())));
        z.next_in = bytes.data();
        z.avail_in = uInt(bytes.size());
        z.next_out = body.data();
        z.avail_out = uInt(body.size());
        ASSERT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
        body.resize(z.total_out);
        deflateEnd(&z);
        // Without the long match the body would be about as large as the input, and neither
        // verdict below would say anything about distances.
        ASSERT_LT(body.size(), bytes.size() - 2000) << "zlib found the repeat";
        Inflated r = Inflate(body, int64_t(bytes.size()));
        EXPECT_EQ(r.verdict, period == INFLATE_WINDOW_BYTES ? INFLATE_DONE : INFLATE_TOO_FAR) << period;
        // A refused stream has stopped part way, so its bytes are compared only when it inflated
        // to the end.
        if (r.verdict == INFLATE_DONE) {
            EXPECT_EQ(r.bytes, bytes);
        }
    }
}

// The crafted streams of tests/common/crafted_streams.py, each with the one verdict that
// every reader of a package gives it, in well under a second each.
struct Crafted {
    std::string name;
    uint8_t verdict;
    int64_t decoded;
    std::vector<uint8_t> body;
};
std::vector<Crafted> CraftedStreams() {
    std::string command = "python3 " + (SourceDir() / "tests" / "common" / "crafted_streams.py").string();
    FILE* pipe = popen(command.c_str(), "r");
    EXPECT_NE(pipe, nullptr);
    std::string text;
    char buffer[65536];
    for (size_t n; pipe && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
    EXPECT_EQ(pipe ? pclose(pipe) : -1, 0);
    const std::map<std::string, uint8_t> verdicts = {
        {"done", INFLATE_DONE}, {"broken", INFLATE_BROKEN}, {"too far", INFLATE_TOO_FAR}, {"length", INFLATE_LENGTH}};
    std::vector<Crafted> cases;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream fields(line);
        Crafted c;
        std::string verdict, decoded, hex;
        std::getline(fields, c.name, '|');
        std::getline(fields, verdict, '|');
        std::getline(fields, decoded, '|');
        std::getline(fields, hex);
        c.verdict = verdicts.at(verdict);
        c.decoded = std::stoll(decoded);
        for (size_t k = 0; k + 1 < hex.size(); k += 2) c.body.push_back(uint8_t(std::stoi(hex.substr(k, 2), nullptr, 16)));
        cases.push_back(c);
    }
    EXPECT_GE(cases.size(), 20u);
    return cases;
}

TEST(Deflate, CraftedStreamsGetTheirVerdict) {
    for (const Crafted& c : CraftedStreams()) {
        auto start = std::chrono::steady_clock::now();
        Inflated r = Inflate(c.body, c.decoded);
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        EXPECT_EQ(int(r.verdict), int(c.verdict)) << c.name;
        EXPECT_LT(seconds, 1.0) << c.name;
        if (c.verdict == INFLATE_DONE) {
            EXPECT_EQ(int64_t(r.bytes.size()), c.decoded) << c.name;
        }
    }
}

class DeflateBuild : public Scratch {};

// A body is deflated when that saves a sixteenth of it, else stored; --store stores all,
// which gives the payload as the files are. Both extract and verify as the files were.
TEST_F(DeflateBuild, EachBodyDeflatedWhenItShrinksEnoughAndStoreStoresAll) {
    fs::path src = dir / "src";
    std::map<std::string, std::vector<uint8_t>> files = {
        {"A.TXT", Lines(40000)}, {"B.BIN", Pattern(20000, 2)}, {"EMPTY", {}}, {"ONE", {0x41}},
    };
    for (auto& [name, bytes] : files) WriteBytes(src / name, bytes);
    // The order of the lines is the order of the index: entries 0 to 3 are the four files, entry 4
    // is A.TXT again, word-coded.
    std::string list = "file A.TXT src/A.TXT\nfile B.BIN src/B.BIN\nfile EMPTY src/EMPTY\nfile ONE src/ONE\n"
                       "word A.TX_ src/A.TXT\n";
    WriteBytes(dir / "pkg.lst", std::vector<uint8_t>(list.begin(), list.end()));
    for (bool store : {false, true}) {
        BuildOptions o;
        o.source = dir / "pkg.lst";
        o.output = dir / "PKG";
        o.stub = MakeStub();
        o.releaser = "TESTERS";
        o.date = "31-08-97";
        o.time = "00:14";
        o.store = store;
        BuildResult result = BuildPackage(o);
        PackageData b = BlockOf(dir / "PKG");
        // The two text bodies shrink enough. Pattern bytes do not, and for no bytes or one byte a
        // deflated stream would be longer than the body itself.
        uint8_t kinds[] = {KIND_DEFLATED, KIND_FILE, KIND_FILE, KIND_FILE, KIND_DEFLATED};
        for (int n = 0; n < 5; n++) {
            EXPECT_EQ(b.FileIndex[n].Kind, store ? KIND_FILE : kinds[n]) << n << " " << store;
            // A stored body records 0 here, since its Size already tells its length. Word coding
            // makes two bytes of each one, so entry 4 inflates to 80000 bytes, not 40000.
            EXPECT_EQ(b.DecodedSize[n], b.FileIndex[n].Kind == KIND_DEFLATED ? (n == 4 ? 80000 : 40000) : 0) << n;
        }
        // EMPTY adds nothing, and the word entry counts with its coded length.
        uint64_t unpacked = 40000 + 20000 + 1 + 80000;
        EXPECT_EQ(result.unpacked, unpacked);
        if (store) {
            EXPECT_EQ(result.payload, unpacked);
        } else {
            // B.BIN and ONE are stored whole, which leaves less than 10000 bytes for both text
            // bodies together.
            EXPECT_LT(result.payload, 20000 + 1 + 40000 / 4);
        }
        std::vector<uint8_t> package = ReadBytes(dir / "PKG");
        EXPECT_EQ(package.size(), fs::file_size(o.stub) + result.payload);
        if (store) {
            // The word-coded body is last, so leaving out the final 80000 bytes gives the 60001
            // bytes of the four plain files.
            std::vector<uint8_t> payload(package.end() - long(unpacked), package.end() - 80000);
            std::vector<uint8_t> plain = files["A.TXT"];
            plain.insert(plain.end(), files["B.BIN"].begin(), files["B.BIN"].end());
            plain.push_back(0x41);
            EXPECT_EQ(payload, plain) << "the bodies as the files are, back to back";
        }
        EXPECT_NO_THROW(VerifyPackage(dir / "PKG"));
        std::ostringstream notes;
        // The first pass's files must go, or they could hide one that the second pass fails to
        // write.
        fs::remove_all(dir / "out");
        ExtractPackage(dir / "PKG", dir / "out", notes);
        // The word entry A.TX_ is decoded on extraction and lands as A.TXC with the bytes of
        // A.TXT. The key is added just for the comparison and taken out again, so that the map
        // goes back to the source files.
        files["A.TXC"] = files["A.TXT"];
        EXPECT_EQ(Tree(dir / "out"), files) << store;
        files.erase("A.TXC");
    }
}

// A deflated body whose CRC is right but whose stream does not inflate to the recorded
// length is refused by verify (and so by extract) with the reason.
TEST_F(DeflateBuild, VerifyInflatesEveryDeflatedBody) {
    WriteBytes(dir / "src" / "A.TXT", Lines(10000));
    BuildOptions o;
    o.source = dir / "src";
    o.output = dir / "PKG";
    o.stub = MakeStub();
    o.releaser = "TESTERS";
    o.date = "31-08-97";
    o.time = "00:14";
    BuildPackage(o);
    std::vector<uint8_t> package = ReadBytes(dir / "PKG");
    size_t at = SignaturePositions(package.data(), package.size())[0];
    PackageData b = ReadBlockAt(package.data(), at);
    ASSERT_EQ(b.FileIndex[0].Kind, KIND_DEFLATED);
    // One more than the stream really yields, 10001 for 10000; the body and its CRC are left
    // alone.
    b.DecodedSize[0] += 1;
    std::vector<uint8_t> image(package.begin(), package.begin() + b.PayloadOffset);
    // The block lies in the image, so the changed field breaks the image's CRC. Without sealing it
    // again verify would stop at the image and never come to the body.
    SealImage(image, at, b);
    std::memcpy(package.data(), image.data(), image.size());
    WriteBytes(dir / "PKG", package);
    try {
        VerifyPackage(dir / "PKG");
        // Reached only when VerifyPackage returns without throwing.
        ADD_FAILURE() << "verify called it sound";
    } catch (const Failure& e) {
        EXPECT_NE(std::string(e.what()).find("entry 1 \"A.TXT\": its deflated body does not inflate to its recorded length (10001 bytes)"),
                  std::string::npos)
            << e.what();
    }
}

namespace {

BuildOptions Options(const fs::path& stub, const fs::path& source, const fs::path& output) {
    BuildOptions o;
    o.source = source;
    o.output = output;
    o.stub = stub;
    o.releaser = "TESTERS";
    o.date = "31-08-97";
    o.time = "00:14";
    return o;
}

std::vector<uint8_t> Joined(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

// The bodies are made in pieces on the threads and written in order: the package is the
// same byte for byte for one thread or many, and extracts as the files were (bodies of
// several pieces, word-coded, stored and deflated, empty).
TEST_F(DeflateBuild, ThePackageIsTheSameWhateverTheThreadCount) {
    fs::path src = dir / "src";
    std::map<std::string, std::vector<uint8_t>> files = {
        {"TEXT.TXT", Lines(3300000)}, {"RANDOM.BIN", Pattern(2600000, 5)}, {"EMPTY", {}},
        {"SMALL.TXT", Lines(900)}, {"MIXED.BIN", Joined(Pattern(1500000, 6), Lines(1500000))},
    };
    for (auto& [name, bytes] : files) WriteBytes(src / name, bytes);
    std::string list = "file TEXT.TXT src/TEXT.TXT\nfile RANDOM.BIN src/RANDOM.BIN\nfile EMPTY src/EMPTY\n"
                       "word TEXT.TX_ src/TEXT.TXT\nfile SMALL.TXT src/SMALL.TXT\nfile MIXED.BIN src/MIXED.BIN\n";
    WriteBytes(dir / "pkg.lst", std::vector<uint8_t>(list.begin(), list.end()));
    std::vector<uint8_t> first;
    for (unsigned threads : {1u, 2u, 7u, 0u}) {
        SCOPED_TRACE(threads);
        BuildOptions o = Options(MakeStub(), dir / "pkg.lst", dir / "PKG");
        o.threads = threads;
        BuildPackage(o);
        std::vector<uint8_t> package = ReadBytes(dir / "PKG");
        if (first.empty()) {
            first = package;
            PackageData b = BlockOf(dir / "PKG");
            uint8_t kinds[] = {KIND_DEFLATED, KIND_FILE, KIND_FILE, KIND_DEFLATED, KIND_DEFLATED, KIND_DEFLATED};
            for (int n = 0; n < 6; n++) EXPECT_EQ(b.FileIndex[n].Kind, kinds[n]) << n;
            EXPECT_NO_THROW(VerifyPackage(dir / "PKG"));
            std::ostringstream notes;
            ExtractPackage(dir / "PKG", dir / "out", notes);
            std::map<std::string, std::vector<uint8_t>> expected = files;
            expected["TEXT.TXC"] = files["TEXT.TXT"];
            EXPECT_EQ(Tree(dir / "out"), expected);
        } else {
            EXPECT_TRUE(package == first) << "differs from the one-thread build";
        }
    }
}

// The probe before a whole deflate: random bytes are stored untried, text and a body
// with text anywhere its samples fall are tried; the whole then decides (random with a
// text end is tried and stored), and a body of at most 1 MB is always tried.
TEST_F(DeflateBuild, TheSamplesDecideWhetherABodyIsTriedWhole) {
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        bool tried;
        uint8_t kind;
    } cases[] = {
        {"RANDOM", Pattern(4000000, 1), false, KIND_FILE},
        {"TEXT", Lines(4000000), true, KIND_DEFLATED},
        {"MIXED", Joined(Pattern(2000000, 2), Lines(2000000)), true, KIND_DEFLATED},
        {"TEXTEND", Joined(Pattern(4000000, 3), Lines(70000)), true, KIND_FILE},
        {"SMALLRND", Pattern(1 << 20, 4), true, KIND_FILE},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(dir / "src");
        WriteBytes(dir / "src" / c.name, c.bytes);
        PlannedEntry e;
        e.name = c.name;
        e.source = dir / "src" / c.name;
        e.sourceSize = c.bytes.size();
        EXPECT_EQ(SamplesShrink(e), c.tried);
        BuildPackage(Options(MakeStub(), dir / "src", dir / "PKG"));
        EXPECT_EQ(BlockOf(dir / "PKG").FileIndex[0].Kind, c.kind);
    }
}
