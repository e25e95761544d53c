// Telling DOS MZ images from Linux ELF programs, and the names each may be written under.
#include "target.h"

#include <cstring>
#include <fstream>

#include "error.h"

namespace fs = std::filesystem;

namespace relpack {

// Classifies a program image by its leading bytes and applies what follows from the kind: its
// wording, its --target word, its padding and the output names it may have. KindOfFile reads the
// start of a file and passes it to KindOf, whose StubKind is what the other functions take. They
// keep no state between calls, and the checks return quietly when the combination fits and call
// Refuse with a full explanation when it does not.
StubKind KindOf(const uint8_t* bytes, size_t length) {
    if (length >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') {
        // A Windows program's MZ header is at least 64 bytes, its e_lfanew pointing at
        // the PE signature; the DOS stub's 32-byte header is followed by its code.
        if (length >= 0x40) {
            uint32_t pe = uint32_t(bytes[0x3C]) | uint32_t(bytes[0x3D]) << 8 |
                          uint32_t(bytes[0x3E]) << 16 | uint32_t(bytes[0x3F]) << 24;
            // The header size is counted in 16-byte paragraphs, so 4 means 64 bytes, enough to
            // contain the field at 3Ch. A 32-byte header gives 2 and stays DOS_MZ, whatever its
            // code happens to hold at 3Ch.
            uint16_t headerParagraphs = uint16_t(bytes[8] | bytes[9] << 8);
            if (headerParagraphs >= 4 && pe >= 0x40 && pe + 4 <= length &&
                std::memcmp(bytes + pe, "PE\0\0", 4) == 0) {
                // A packed DOS image notes its format at 1Ch.
                bool packed = bytes[0x1C] == 'R' && bytes[0x1D] == 'P';
                return packed ? StubKind::DOS_AND_WINDOWS : StubKind::WINDOWS_PE;
            }
        }
        return StubKind::DOS_MZ;
    }
    if (length >= 4 && std::memcmp(bytes, "\x7F" "ELF", 4) == 0) return StubKind::LINUX_ELF;
    return StubKind::OTHER;
}

StubKind KindOfFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) IoFailure("cannot open the stub " + path.string());
    std::vector<uint8_t> head(KIND_HEAD_BYTES);
    in.read(reinterpret_cast<char*>(head.data()), std::streamsize(head.size()));
    // A file shorter than the buffer ends the read early; gcount passes on only the bytes really
    // read, so the zero-filled rest is not taken for file content.
    return KindOf(head.data(), size_t(in.gcount()));
}

std::string KindLabel(StubKind kind) {
    switch (kind) {
        case StubKind::DOS_MZ: return "DOS MZ";
        case StubKind::LINUX_ELF: return "Linux ELF";
        case StubKind::WINDOWS_PE: return "Windows PE";
        case StubKind::DOS_AND_WINDOWS: return "DOS MZ and Windows PE";
        case StubKind::OTHER: break;
    }
    return "neither DOS MZ, Linux ELF nor Windows PE";
}

std::string KindTarget(StubKind kind) {
    switch (kind) {
        case StubKind::DOS_MZ: return "dos";
        case StubKind::LINUX_ELF: return "host";
        case StubKind::WINDOWS_PE: return "windows";
        case StubKind::DOS_AND_WINDOWS: return "dos+windows";
        case StubKind::OTHER: break;
    }
    return "other";
}

void AlignImage(std::vector<uint8_t>& stub, StubKind kind) {
    if (kind != StubKind::LINUX_ELF) return;
    size_t rest = stub.size() % HOST_IMAGE_ALIGNMENT;
    // A 10000-byte image leaves 1808, so it grows by 2288 to 12288, three blocks. Without the test
    // for 0, an image already aligned would gain a whole empty block.
    if (rest) stub.resize(stub.size() + HOST_IMAGE_ALIGNMENT - rest, 0);
}

void CheckOutputName(const fs::path& output, StubKind kind) {
    if (kind == StubKind::DOS_MZ) return;
    if (kind == StubKind::WINDOWS_PE || kind == StubKind::DOS_AND_WINDOWS) {
        std::string ext = output.extension().string();
        for (char& c : ext) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
        if (ext == ".EXE") return;
        Refuse("output " + output.filename().string() +
               ": a Windows package must be named NAME.exe, or Windows will not run it");
    }
    std::string ext = output.extension().string();
    // Upper-casing ASCII letters makes the check ignore case: "setup.Exe" and "setup.EXE" are
    // treated alike.
    for (char& c : ext) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (ext != ".EXE" && ext != ".COM") return;
    Refuse("output " + output.filename().string() + ": a name ending in " + ext +
           " is for a DOS program, but the stub is " + KindLabel(kind) +
           (kind == StubKind::LINUX_ELF ? " (a host package)" : "") +
           ", which DOS cannot run; build with --target dos, or give the host package a name "
           "without .EXE or .COM");
}

void CheckStubFitsTarget(const fs::path& stub, StubKind kind, const std::string& target) {
    // The words must match exactly, so a DOS_AND_WINDOWS stub, whose word is "dos+windows", is
    // refused for both "dos" and "windows".
    if (KindTarget(kind) == target) return;
    Refuse("stub " + stub.string() + " is " + KindLabel(kind) + ", not a " + target +
           " stub (" + (target == "dos" ? "DOS MZ" : target == "windows" ? "Windows PE" : "Linux ELF") +
           "); drop --target to use the stub as it is, or name a " + target + " stub");
}

}  // namespace relpack
