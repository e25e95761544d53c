// The seam between the installer and the inflater its backend brings (as FoldCrc is one):
// the shared one of package/format/inflate_core.h under DOS (platform/dos/inflate_stream.cpp),
// zlib's on the host (platform/host/inflate_zlib.cpp), which inflates the same streams
// faster. The installer gives both the same input and output routines.
#pragma once
#include <stdint.h>

#include "package/format/inflate.h"

// The next byte of the body.
uint8_t InflateInput();
// Decoded bytes, in order, a window's worth (at most INFLATE_WINDOW_BYTES) at a time.
void InflateOutput(const uint8_t* bytes, uint16_t count);
// The body does not inflate to its recorded length (why: INFLATE_BROKEN, ...).
[[noreturn]] void InflateFailed(uint8_t why);
// For an inflater that takes a body whole (the host's, for bodies up to its bound): the
// next count bytes of the body in one move, as count calls of InflateInput would give
// them; the new file's handle, to write the decoded body with one call of the backend;
// and the failure of that write (its code), reported as InflateOutput reports one.
void InflateInputBlock(uint8_t* bytes, uint32_t count);
uint16_t InflateTarget();
[[noreturn]] void InflateWriteFailed(uint16_t code);

// Inflates the body's bodyBytes bytes, which must give exactly decodedBytes bytes.
void InflateStream(int32_t bodyBytes, int32_t decodedBytes);
