// Buffer and copy sizes of the shared stream layer on the host: large character-stream
// buffers, and payload copies of 1 MB that the kernel makes (CopyBlock), so that the
// installation costs few system calls. The memory stays small: four stream buffers and
// the one buffer that the payload check reads into.
#pragma once
#include <stdint.h>

const uint16_t TEXT_BUFFER_SIZE = 32768;

// Bytes of one payload copy (CopyBlock), and the type that counts them.
typedef uint32_t CopyCount;
const CopyCount COPY_CHUNK = 1024 * 1024;
