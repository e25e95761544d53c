// The packed DOS image (docs/format.md, "The packed DOS image"): the LZ stream that the
// start-up stub of platform/dos/depack.S unpacks, its packer (an optimal parse for the
// stream's bit costs) and unpacker, and the whole packed image: MZ header, stub with its
// parameters, stream, CRC balance and mark, with PayloadOffset at its fixed point.
#pragma once
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <vector>

#include "package/format/package_data.h"

namespace relpack {

const size_t MZ_HEADER_BYTES = 32;
const uint16_t DOS_IMAGE_MARK = 0xC35A;  // the last word of every DOS image, packed or not
// Where the depacker and the stream run from: they end at DEPACK_TOP, below the stack;
// the CRC table of the stub's check lies there too, so nothing DOS loads may reach it.
const uint32_t DOS_LOAD_ADDRESS = 0x100;
const uint32_t DEPACK_TOP = 0xF000;

// The stub as assembled: code, messages, then the two parameters (image end, header CRC
// register) in its last 6 bytes; the stream follows it.
const std::vector<uint8_t>& DepackStub();

// The stream of `length` bytes: deterministic, the same bytes for the same input.
std::vector<uint8_t> PackStream(const uint8_t* data, size_t length);
// Unpacks a stream read from at most `length` bytes into `out`; false (out then holds
// what came before the fault) when the stream runs past `length`, reaches before the
// start of its output, or unpacks to more than `limit` bytes. `consumed` gets the
// stream's length.
bool UnpackStream(const uint8_t* stream, size_t length, size_t limit, std::vector<uint8_t>& out,
                  size_t* consumed = nullptr);

// The most a module (the image less its MZ header) can unpack to.
const size_t MAX_MODULE = DEPACK_TOP - DOS_LOAD_ADDRESS;

// The calls of a module as packed (pack) or back as unpacked (docs/format.md).
void FilterCalls(std::vector<uint8_t>& module, bool pack);

// The module a packed image holds, when `file` starts with one: an MZ program whose
// header notes a stream (at 1Ch) that unpacks to a module that holds the package data
// signature exactly once. `packedStub` tells whether the stub is this relpack's.
bool UnpackDosImage(const uint8_t* file, size_t length, std::vector<uint8_t>& module, bool* packedStub = nullptr);

// The module of a DOS stub: unpacked from a packed stub, or the bytes behind the MZ
// header of one that is not packed.
std::vector<uint8_t> DosStubModule(const std::vector<uint8_t>& stub);

// Puts block into module at position, with PayloadOffset the length of the packed image
// that results and the module's CRC-32 sealed to IMAGE_CRC (as the unpacked image is
// checked), and returns that packed image, whose own CRC-32 is IMAGE_CRC too. Refuses
// a module that cannot unpack within one 64 KB segment.
std::vector<uint8_t> PackDosImage(std::vector<uint8_t> module, size_t position, PackageData& block);

// The build's step for a DOS stub: `stub` (an MZ program with its data block, packed or
// not) written to `packed` as a packed stub with an empty payload; `stub` is not changed.
void StampPackedStub(const std::filesystem::path& stub, const std::filesystem::path& packed);

}  // namespace relpack
