// Which platform a stub or package is for, told from its first bytes, and the output names
// that fit it: a DOS program is an MZ image, the host stub a Linux ELF program, the
// Windows stub a PE program (an MZ header whose e_lfanew at 3Ch points at "PE\0\0").
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace relpack {

// DOS_AND_WINDOWS: the one .EXE for both, a packed DOS image whose MZ header points at
// the Windows program behind it.
enum class StubKind { DOS_MZ, LINUX_ELF, WINDOWS_PE, DOS_AND_WINDOWS, OTHER };

// Bytes of a file's start that KindOf needs to tell a Windows program from a DOS one.
const size_t KIND_HEAD_BYTES = 65536;

StubKind KindOf(const uint8_t* bytes, size_t length);
StubKind KindOfFile(const std::filesystem::path& path);

// "DOS MZ", "Linux ELF", "Windows PE", or "neither DOS MZ, Linux ELF nor Windows PE".
std::string KindLabel(StubKind kind);
// The --target word of the kind: "dos", "host", "windows", or "other" for a stub that is
// none of them.
std::string KindTarget(StubKind kind);

// A name ending in .EXE or .COM promises a DOS program; anything else written under such a
// name is refused, since DOS would load it as code.
void CheckOutputName(const std::filesystem::path& output, StubKind kind);

// The image a package carries for a stub of this kind. A Linux program is padded with
// zero bytes to a whole number of 4 KiB blocks, so that the payload starts on a file
// system block: the installer's first kernel copy (program file to temporary payload) can
// then share the blocks on a file system that clones (XFS with reflink, btrfs). A DOS
// image stays as it is: DOS loads what the MZ header declares, and every byte is
// conventional memory.
const size_t HOST_IMAGE_ALIGNMENT = 4096;
void AlignImage(std::vector<uint8_t>& stub, StubKind kind);

// With both --target and --stub given, the stub must be of the target's kind.
void CheckStubFitsTarget(const std::filesystem::path& stub, StubKind kind, const std::string& target);

}  // namespace relpack
