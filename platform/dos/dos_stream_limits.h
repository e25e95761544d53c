// Contract (platform/machine.h): [x] 5 stream limits.
// Buffer and copy sizes of the shared stream layer under DOS: the 128-byte
// character-stream buffer of the classic runtime and 8 KB payload copies, so memory stays
// inside the one 64 KB segment (and a 2 MB payload takes 256 DOS reads, not 1,024: each
// call costs time of its own).
#pragma once
#include <stdint.h>

const uint16_t TEXT_BUFFER_SIZE = 128;

// Bytes of one payload copy (ReadCopy, WriteCopy), and the type that counts them.
typedef uint16_t CopyCount;
const CopyCount COPY_CHUNK = 8192;
