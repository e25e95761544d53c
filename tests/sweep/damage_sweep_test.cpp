// The damage sweep: a package with a directory, an empty file, a word-coded entry and
// deflated ones (the word-coded one among them),
// every byte of its data block and of its stub image changed (XOR 01h and XOR FFh), every
// payload byte changed, and cuts at sampled lengths. Each case runs the installer on the
// script front end in this process (its block taken from the damaged file, as a loader
// would load it) and relpack's verify. Every case must end refused (exit 100, the
// damaged-package line, nothing written but the package) or installed byte-identical,
// and verify must refuse every package the installer refuses, naming the same fault:
// the installer's line is the one verify's verdict gives.
#include <algorithm>
#include <cstdio>
#include <map>

#include "core/installer_fixture.h"
#include "installer/sequence.h"
#include "builder.h"
#include "block.h"
#include "reader.h"
#include "error.h"

namespace {

class DamageSweep : public InstallerTest {
protected:
    std::vector<uint8_t> sound;             // the package as built
    size_t blockAt = 0;                     // where its data block lies
    std::map<std::string, std::string> expected;  // installed path -> bytes
    std::map<std::string, int> counts;
    bool stream = false;                    // the extended layout: the index in the payload

    // The package's list file, and what it installs (path -> bytes).
    virtual std::string ListText(const std::string&, const std::string&, const std::string&) const {
        return "file A.TXT a\nfile EMPTY e\ndir SUB\nword TOOL.EX_ t\nfile B.BIN b\n";
    }
    virtual std::map<std::string, std::string> Expected(const std::string& a, const std::string& tool,
                                                         const std::string& b) const {
        return {{"A.TXT", a}, {"EMPTY", ""}, {"SUB/TOOL.EXC", tool}, {"SUB/B.BIN", b}};
    }

    void SetUp() override {
        InstallerTest::SetUp();
        fs::path src = drive / "SRC";
        fs::create_directories(src);
        auto put = [&](const std::string& name, const std::string& bytes) {
            std::ofstream(src / name, std::ios::binary) << bytes;
        };
        std::string a, tool, b;
        for (int i = 0; i < 700; i++) a += (char)(i * 13);
        for (int i = 0; i < 300; i++) tool += (char)(255 - i);
        for (int i = 0; i < 900; i++) b += (char)(i / 3);
        put("a", a);
        put("e", "");
        put("t", tool);
        put("b", b);
        put("pkg.lst", ListText(a, tool, b));
        expected = Expected(a, tool, b);
        // A small stub: the installer's block between filler, as in a real one.
        std::string stub(256, 'Z');
        stub.append((const char*)&PackageBlock(), sizeof(PackageData));
        stub.append(128, 'Y');
        std::ofstream(drive / "STUB", std::ios::binary) << stub;
        relpack::BuildOptions o;
        o.source = src / "pkg.lst";
        o.output = drive / "BUILT";
        o.stub = drive / "STUB";
        o.releaser = "SWEEP";
        o.date = "31-08-97";
        o.time = "00:14";
        relpack::BuildPackage(o);
        std::ifstream in(drive / "BUILT", std::ios::binary);
        sound.assign(std::istreambuf_iterator<char>(in), {});
        blockAt = 256;
        const PackageData& built = *reinterpret_cast<const PackageData*>(sound.data() + blockAt);
        stream = !built.EntryCount;
        if (!stream) {
            for (int n : {0, 3, 4}) EXPECT_EQ(built.FileIndex[n].Kind, KIND_DEFLATED) << "entry " << n + 1;
            EXPECT_EQ(built.FileIndex[1].Kind, KIND_FILE);
        }
        fs::remove_all(src);
        fs::remove(drive / "STUB");
        fs::remove(drive / "BUILT");
    }

    // The line the installer shows for a verdict: a body's fault names its entry, every
    // other names the image.
    // In the extended layout a fault of the index in the payload names the index, one of
    // an entry whose header told its name names the entry.
    std::string InstallerLine(const relpack::PackageCheck& check, const PackageData& block) const {
        Verdict verdict = check.verdict;
        uint8_t rule = VerdictRule(verdict);
        if (rule == FAULT_TOO_LONG) return "package refused: a package must be below 2 GiB";
        std::string named = verdict >= VERDICT_NAMES_ENTRY ? relpack::EntryName(block.FileIndex[VerdictEntry(verdict) - 1])
                                                           : "the installer's own image";
        if (stream && rule != FAULT_TOO_LONG && rule != FAULT_IMAGE_CUT && rule != FAULT_IMAGE_CRC)
            named = verdict >= VERDICT_NAMES_ENTRY && !check.entryName.empty() ? check.entryName : "the file index";
        return "damaged package: " + named + " fails its check";
    }

    // Runs one case; returns its outcome and checks its promises.
    std::string Run(const std::vector<uint8_t>& file, const std::string& what) {
        {
            std::ofstream out(drive / "PKG", std::ios::binary);
            out.write((const char*)file.data(), (std::streamsize)file.size());
        }
        return RunWritten(what);
    }

    // Runs the case of the file C:\PKG as it stands.
    std::string RunWritten(const std::string& what) {
        fs::remove_all(drive / "OUT");
        ScriptReset(drive.string());
        ConsoleInit();
        // The loader's view: the block as the (damaged) file holds it.
        PackageData& block = Block();
        std::memcpy(&block, sound.data() + blockAt, sizeof block);
        {
            std::ifstream in(drive / "PKG", std::ios::binary);
            in.seekg((std::streamoff)blockAt);
            in.read((char*)&block, sizeof block);
        }
        ScriptSetProgramPath("C:\\PKG");
        Destination.Length = 0;
        ScriptAddText("OUT\r");
        ScriptAddText("x");
        ScriptAddText("y");
        int code = ScriptRun([] { InstallerSequence(); });
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(drive)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        // A file whose block relpack cannot find (its signature changed, or cut before
        // its end) is refused before any verdict; the installer, whose block DOS loads
        // wherever it lies, then finds the image changed.
        relpack::PackageCheck check;
        try {
            check = relpack::CheckPackage(drive / "PKG");
        } catch (const relpack::Failure& f) {
            check = {MakeVerdict(FAULT_IMAGE_CRC, 0), f.what()};
        }
        bool verifySound = check.verdict == VERDICT_SOUND;
        std::string outcome;
        bool refusedLine = Row(3, 1, 17) == "damaged package: " || Row(3, 1, 17) == "package refused: ";
        if (code == 100 && refusedLine && names == std::vector<std::string>{"PKG"}) {
            outcome = "refused";
            EXPECT_FALSE(verifySound) << what << ": verify calls sound what the installer refuses";
            std::string line = InstallerLine(check, block);
            EXPECT_EQ(Row(3, 1, (int)line.size()), line) << what << ": verify says " << check.words;
        } else if (code == 0 && Installed()) {
            outcome = "installed identical";
        } else {
            outcome = "WRONG";
            ADD_FAILURE() << what << ": exit " << code << ", row 3 \"" << Row(3) << "\", " << names.size()
                          << " names in the drive";
        }
        counts[outcome]++;
        return outcome;
    }

    // The sound package's data block, changed by change and sealed again (its image CRC
    // sound), as a foreign builder could write it.
    std::vector<uint8_t> Resealed(void (*change)(PackageData&)) const {
        std::vector<uint8_t> file = sound;
        PackageData block = relpack::ReadBlockAt(file.data(), blockAt);
        change(block);
        std::vector<uint8_t> image(file.begin(), file.begin() + block.PayloadOffset);
        relpack::SealImage(image, blockAt, block);
        std::copy(image.begin(), image.end(), file.begin());
        return file;
    }

    bool Installed() const {
        for (auto& [path, bytes] : expected)
            if (ReadHostFile("OUT/" + path) != bytes || !fs::exists(Host("OUT/" + path))) return false;
        size_t files = 0;
        for (auto& e : fs::recursive_directory_iterator(drive / "OUT"))
            if (e.is_regular_file()) files++;
        std::vector<std::string> top;
        for (auto& e : fs::directory_iterator(drive)) top.push_back(e.path().filename().string());
        return files == expected.size() && top.size() == 2;  // PKG and OUT, nothing else
    }

    void Print(const char* title) const {
        std::printf("%s:", title);
        for (auto& [outcome, n] : counts) std::printf(" %s %d;", outcome.c_str(), n);
        std::printf("\n");
    }
};

TEST_F(DamageSweep, EveryChangedByteAndEveryCut) {
    ASSERT_EQ(Run(sound, "the sound package"), "installed identical");
    counts.clear();
    size_t payloadAt = (size_t)PackageBlock().PayloadOffset;
    ASSERT_EQ(payloadAt, 256 + sizeof(PackageData) + 128);
    // Every byte of the image (stub filler, data block with its index) and of the payload.
    for (size_t at = 0; at < sound.size(); at++) {
        for (uint8_t mask : {0x01, 0xFF}) {
            std::vector<uint8_t> file = sound;
            file[at] ^= mask;
            Run(file, "byte " + std::to_string(at) + " ^ " + std::to_string(mask));
        }
    }
    Print("changed bytes");
    int changed = counts["refused"];
    EXPECT_EQ(changed, (int)sound.size() * 2) << "every changed byte is refused";
    counts.clear();
    // Cuts: every length through the payload, every 7th through the image.
    std::vector<size_t> lengths;
    for (size_t length = 0; length < payloadAt; length += 7) lengths.push_back(length);
    for (size_t length = payloadAt; length < sound.size(); length++) lengths.push_back(length);
    for (size_t length : lengths) {
        std::vector<uint8_t> file(sound.begin(), sound.begin() + (long)length);
        Run(file, "cut at " + std::to_string(length));
    }
    Print("cuts");
    EXPECT_EQ(counts["WRONG"], 0);
    // The cut at the payload offset too: its index declares bytes the payload lacks.
    EXPECT_EQ(counts["refused"], (int)lengths.size());
}

// Faults the byte sweep does not make, each named alike by verify and the installer (Run
// checks the line against verify's verdict); the verdict each must reach is the table's.
TEST_F(DamageSweep, VerifyAndTheInstallerNameTheSameFault) {
    size_t payloadAt = (size_t)relpack::ReadBlockAt(sound.data(), blockAt).PayloadOffset;
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        Verdict verdict;
    };
    std::vector<Case> cases;
    auto changed = [&](std::initializer_list<size_t> at) {
        std::vector<uint8_t> file = sound;
        for (size_t k : at) file[k] ^= 0x01;
        return file;
    };
    // A damaged image comes first: its index and CRCs are what the bodies are checked against.
    cases.push_back({"an image byte and a body byte", changed({100, payloadAt + 5}), MakeVerdict(FAULT_IMAGE_CRC, 0)});
    cases.push_back({"a block byte and the last body byte", changed({blockAt + 30, sound.size() - 1}),
                     MakeVerdict(FAULT_IMAGE_CRC, 0)});
    cases.push_back({"bytes of two bodies", changed({payloadAt + 5, sound.size() - 1}), MakeVerdict(FAULT_BODY_CRC, 1)});
    // A cut explains the bodies it leaves wrong.
    std::vector<uint8_t> cut = changed({payloadAt + 5});
    cut.resize(sound.size() - 10);
    cases.push_back({"a body byte and a cut", cut, MakeVerdict(RULE_BEYOND_PAYLOAD, 5)});
    cases.push_back({"one name twice", Resealed([](PackageData& b) { std::memcpy(b.FileIndex[4].Name, "TOOL.EXC", 8), b.FileIndex[4].NameLength = 8; }),
                     MakeVerdict(RULE_DUPLICATE, 5)});
    cases.push_back({"a file and a directory of one name",
                     Resealed([](PackageData& b) { std::memcpy(b.FileIndex[2].Name, "A.TXT", 5), b.FileIndex[2].NameLength = 5; }),
                     MakeVerdict(RULE_FILE_AND_DIRECTORY, 3)});
    cases.push_back({"a device name", Resealed([](PackageData& b) { std::memcpy(b.FileIndex[0].Name, "AUX.T", 5); }),
                     MakeVerdict(RULE_RESERVED_NAME, 1)});
    for (const Case& c : cases) {
        EXPECT_EQ(Run(c.file, c.what), "refused") << c.what;
        EXPECT_EQ(relpack::CheckPackage(drive / "PKG").verdict, c.verdict) << c.what;
    }
    // 2 GiB appended (sparse): past the installer's 32-bit length, refused by both
    // before a byte of it is read.
    {
        std::ofstream out(drive / "PKG", std::ios::binary);
        out.write((const char*)sound.data(), (std::streamsize)sound.size());
    }
    fs::resize_file(drive / "PKG", sound.size() + (uint64_t(1) << 31));
    EXPECT_EQ(RunWritten("2 GiB appended"), "refused");
    relpack::PackageCheck check = relpack::CheckPackage(drive / "PKG");
    EXPECT_EQ(check.verdict, MakeVerdict(FAULT_TOO_LONG, 0));
    EXPECT_NE(check.words.find("so a package must be below 2 GiB"), std::string::npos) << check.words;
    fs::remove(drive / "PKG");
}

// The same sweeps over a package of the extended layout: a folder below another, so the
// index stands in the payload, a header in front of each body; a "_" file kept as it is.
class StreamDamageSweep : public DamageSweep {
protected:
    std::string ListText(const std::string&, const std::string&, const std::string&) const override {
        return "file A.TXT a\nfile EMPTY e\ndir SUB\nword TOOL.EX_ t\nfile KEEP.EX_ t\ndir SUB\\DEEP\nfile B.BIN b\n";
    }
    std::map<std::string, std::string> Expected(const std::string& a, const std::string& tool,
                                                 const std::string& b) const override {
        return {{"A.TXT", a}, {"EMPTY", ""}, {"SUB/TOOL.EXC", tool}, {"SUB/KEEP.EX_", tool}, {"SUB/DEEP/B.BIN", b}};
    }
};

TEST_F(StreamDamageSweep, EveryChangedByteAndEveryCut) {
    ASSERT_TRUE(stream);
    ASSERT_EQ(Run(sound, "the sound package"), "installed identical");
    counts.clear();
    size_t payloadAt = (size_t)relpack::ReadBlockAt(sound.data(), blockAt).PayloadOffset;
    for (size_t at = 0; at < sound.size(); at++) {
        // The image every 3rd byte (its CRC is the one the block's layout sweeps whole),
        // every byte of the payload: headers and bodies.
        if (at < payloadAt && at % 3) continue;
        for (uint8_t mask : {0x01, 0xFF}) {
            std::vector<uint8_t> file = sound;
            file[at] ^= mask;
            Run(file, "byte " + std::to_string(at) + " ^ " + std::to_string(mask));
        }
    }
    Print("changed bytes (extended)");
    EXPECT_EQ(counts["WRONG"], 0);
    EXPECT_EQ(counts["installed identical"], 0) << "every changed byte is refused";
    counts.clear();
    for (size_t length = payloadAt; length < sound.size(); length++) {
        std::vector<uint8_t> file(sound.begin(), sound.begin() + (long)length);
        Run(file, "cut at " + std::to_string(length));
    }
    Print("cuts (extended)");
    EXPECT_EQ(counts["WRONG"], 0);
    EXPECT_EQ(counts["refused"], int(sound.size() - payloadAt));
}

}  // namespace
