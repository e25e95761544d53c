// The Windows stub placed behind a packed DOS image, for the one .EXE that DOS and
// Windows both run (docs/format.md, "One file for DOS and Windows"): the PE program moved
// whole to a later place in the file, its file offsets moved with it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace relpack {

// Where the Windows program's PE headers stand in its own file (its e_lfanew).
size_t PeHeaderOffset(const std::vector<uint8_t>& pe, const std::string& name);

// The PE program pe as it reads when it starts at file offset at (a multiple of its file
// alignment) instead of 0: every file offset its headers hold moved by at, the headers'
// size grown by at, so that the loader maps the bytes in front of it (the DOS image) as
// headers. Refuses a program whose sections start below what those headers then need.
std::vector<uint8_t> PlacePe(const std::vector<uint8_t>& pe, size_t at, const std::string& name);

// The file alignment the placed program needs (512 for every program the build makes).
const size_t PE_FILE_ALIGNMENT = 512;

}  // namespace relpack
