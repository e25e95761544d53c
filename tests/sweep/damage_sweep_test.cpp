// The damage sweep: a package with a directory, an empty file, a word-coded entry and
// deflated ones (the word-coded one among them),
// every byte of its data block and of its stub image changed (XOR 01h and XOR FFh), every
// payload byte changed, and cuts at sampled lengths. Each case runs the installer on the
// script front end in this process (its block taken from the damaged file, as a loader
// would load it) and relpack's verify. Every case must end refused (exit 100, the
// damaged-package line, nothing written but the package) or installed byte-identical,
// and verify must call unsound every package the installer refuses.
#include <algorithm>
#include <cstdio>
#include <map>

#include "core/installer_fixture.h"
#include "installer/sequence.h"
#include "builder.h"
#include "reader.h"
#include "error.h"

namespace {

class DamageSweep : public InstallerTest {
protected:
    std::vector<uint8_t> sound;             // the package as built
    size_t blockAt = 0;                     // where its data block lies
    std::map<std::string, std::string> expected;  // installed path -> bytes
    std::map<std::string, int> counts;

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
        put("pkg.lst", "file A.TXT a\nfile EMPTY e\ndir SUB\nword TOOL.EX_ t\nfile B.BIN b\n");
        expected = {{"A.TXT", a}, {"EMPTY", ""}, {"SUB/TOOL.EXC", tool}, {"SUB/B.BIN", b}};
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
        for (int n : {0, 3, 4}) EXPECT_EQ(built.FileIndex[n].Kind, KIND_DEFLATED) << "entry " << n + 1;
        EXPECT_EQ(built.FileIndex[1].Kind, KIND_FILE);
        fs::remove_all(src);
        fs::remove(drive / "STUB");
        fs::remove(drive / "BUILT");
    }

    // Runs one case; returns its outcome and checks its promises.
    std::string Run(const std::vector<uint8_t>& file, const std::string& what) {
        fs::remove_all(drive / "OUT");
        ScriptReset(drive.string());
        ConsoleLayerReset();
        FilesLayerReset();
        ConsoleInit();
        {
            std::ofstream out(drive / "PKG", std::ios::binary);
            out.write((const char*)file.data(), (std::streamsize)file.size());
        }
        // The loader's view: the block as the (damaged) file holds it.
        PackageData& block = Block();
        std::memcpy(&block, sound.data() + blockAt, sizeof block);
        size_t have = file.size() > blockAt ? std::min(file.size() - blockAt, sizeof block) : 0;
        std::memcpy(&block, file.data() + blockAt, have);
        ScriptSetProgramPath("C:\\PKG");
        Destination.Length = 0;
        ScriptAddText("OUT\r");
        ScriptAddText("x");
        ScriptAddText("y");
        int code = ScriptRun([] { InstallerSequence(); });
        std::vector<std::string> names;
        for (auto& e : fs::directory_iterator(drive)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        bool verifySound = true;
        try {
            relpack::VerifyPackage(drive / "PKG");
        } catch (const relpack::Failure&) {
            verifySound = false;
        }
        std::string outcome;
        if (code == 100 && Row(3, 1, 17) == "damaged package: " && names == std::vector<std::string>{"PKG"}) {
            outcome = "refused";
            EXPECT_FALSE(verifySound) << what << ": verify calls sound what the installer refuses";
        } else if (code == 0 && Installed()) {
            outcome = "installed identical";
        } else if (code == 0 && names == std::vector<std::string>{"PKG"} && file.size() == (size_t)block.PayloadOffset) {
            outcome = "empty payload, nothing written";
        } else {
            outcome = "WRONG";
            ADD_FAILURE() << what << ": exit " << code << ", row 3 \"" << Row(3) << "\", " << names.size()
                          << " names in the drive";
        }
        counts[outcome]++;
        return outcome;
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
    EXPECT_EQ(counts["empty payload, nothing written"], 1);  // the cut at the payload offset
}

}  // namespace
