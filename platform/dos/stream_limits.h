// Buffer sizes of the shared stream layer under DOS: the 128-byte character-stream
// buffer of the classic runtime, so memory stays inside the one 64 KB segment.
#pragma once
#include <stdint.h>

const uint16_t TEXT_BUFFER_SIZE = 128;
