// Contract (platform/machine.h): [x] 5 stream limits.
// Buffer and copy sizes of the shared stream layer on the host: large character-stream
// buffers, and the start-up pass over the payload in pieces of 128 KB (ReadCopy, then
// WriteCopy, which on the host only records them: payload_view.h), so that the
// installation costs few system calls. The copy size is also the buffer the payload
// check reads each copy into, so it is kept small: larger copies save no time and cost
// resident memory.
#pragma once
#include <stdint.h>

const uint16_t TEXT_BUFFER_SIZE = 32768;

// Bytes of one payload copy (ReadCopy, WriteCopy), and the type that counts them.
typedef uint32_t CopyCount;
const CopyCount COPY_CHUNK = 128 * 1024;
