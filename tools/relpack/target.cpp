// Telling DOS MZ images from Linux ELF programs, and the names each may be written under.
#include "target.h"

#include <cstring>
#include <fstream>

#include "error.h"

namespace fs = std::filesystem;

namespace relpack {

// Sorts a stub by its leading bytes and holds the output name and the requested target against the
// result. KindOf decides from memory, and KindOfFile feeds it the head of a file; the other
// functions take the StubKind and do not look at the bytes again. The two Check functions return
// silently when all fits and refuse otherwise.
StubKind KindOf(const uint8_t* bytes, size_t length) {
    if (length >= 2 && bytes[0] == 'M' && bytes[1] == 'Z') return StubKind::DOS_MZ;
    // The literal is split because "\x7FE" would read the E as one more hex digit.
    if (length >= 4 && std::memcmp(bytes, "\x7F" "ELF", 4) == 0) return StubKind::LINUX_ELF;
    return StubKind::OTHER;
}

StubKind KindOfFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) IoFailure("cannot open the stub " + path.string());
    uint8_t head[4] = {};
    in.read(reinterpret_cast<char*>(head), sizeof head);
    // gcount passes on how many bytes were really read, so a file shorter than four bytes is not
    // judged by the zeros that fill head.
    return KindOf(head, size_t(in.gcount()));
}

std::string KindLabel(StubKind kind) {
    switch (kind) {
        case StubKind::DOS_MZ: return "DOS MZ";
        case StubKind::LINUX_ELF: return "Linux ELF";
        case StubKind::OTHER: break;
    }
    return "neither DOS MZ nor Linux ELF";
}

std::string KindTarget(StubKind kind) {
    switch (kind) {
        case StubKind::DOS_MZ: return "dos";
        case StubKind::LINUX_ELF: return "host";
        case StubKind::OTHER: break;
    }
    return "other";
}

void AlignImage(std::vector<uint8_t>& stub, StubKind kind) {
    if (kind != StubKind::LINUX_ELF) return;
    // Pads with zeros up to the next multiple; a size already on one stays. With an alignment of
    // 16, 100 bytes leave a rest of 4 and grow by 12 to 112.
    size_t rest = stub.size() % HOST_IMAGE_ALIGNMENT;
    if (rest) stub.resize(stub.size() + HOST_IMAGE_ALIGNMENT - rest, 0);
}

void CheckOutputName(const fs::path& output, StubKind kind) {
    if (kind == StubKind::DOS_MZ) return;
    std::string ext = output.extension().string();
    // Upper-cases ASCII letters, so "out.exe" is caught like "OUT.EXE".
    for (char& c : ext) c = char(c >= 'a' && c <= 'z' ? c - 32 : c);
    if (ext != ".EXE" && ext != ".COM") return;
    Refuse("output " + output.filename().string() + ": a name ending in " + ext +
           " is for a DOS program, but the stub is " + KindLabel(kind) +
           (kind == StubKind::LINUX_ELF ? " (a host package)" : "") +
           ", which DOS cannot run; build with --target dos, or give the host package a name "
           "without .EXE or .COM");
}

void CheckStubFitsTarget(const fs::path& stub, StubKind kind, const std::string& target) {
    if (KindTarget(kind) == target) return;
    Refuse("stub " + stub.string() + " is " + KindLabel(kind) + ", not a " + target +
           " stub (" + (target == "dos" ? "DOS MZ" : "Linux ELF") +
           "); drop --target to use the stub as it is, or name a " + target + " stub");
}

}  // namespace relpack
