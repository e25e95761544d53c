// The seam between the installer and its inflater (as FoldCrc is one): the shared one of
// package/format/inflate_core.h on every backend (platform/common/inflate_stream.cpp),
// through the installer's input and output routines.
#pragma once
#include <stdint.h>

#include "package/format/inflate.h"

// The next bytes of the body in place, 1 to most of them (the shared inflater's input).
uint16_t InflateInputBytes(const uint8_t** bytes, uint16_t most);
// Decoded bytes, in order, a window's worth (at most INFLATE_WINDOW_BYTES) at a time.
void InflateOutput(const uint8_t* bytes, uint16_t count);
// The body does not inflate to its recorded length (why: INFLATE_BROKEN, ...).
[[noreturn]] void InflateFailed(uint8_t why);

// Inflates the body's bodyBytes bytes, which must give exactly decodedBytes bytes.
void InflateStream(int32_t bodyBytes, int32_t decodedBytes);
