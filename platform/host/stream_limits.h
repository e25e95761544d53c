// Buffer sizes of the shared stream layer on the host: large character-stream buffers
// so that a byte-at-a-time copy costs few system calls.
#pragma once
#include <stdint.h>

const uint16_t TEXT_BUFFER_SIZE = 32768;
