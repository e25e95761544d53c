// The inflate seam (contract item 8 of platform/machine.h): the inflater the installer's
// package steps call, which each backend brings: the shared one of
// package/format/inflate_core.h under DOS (platform/dos/inflate_stream.cpp), zlib's on
// the host (platform/host/inflate_zlib.cpp), which inflates the same streams faster. The
// installer gives both the same input and output routines (package/inflate_file.cpp).
// The window and the verdicts are the seam's: they are what every inflater behind it
// must keep to, and the package format takes its window from here
// (package/format/inflate.h).
#pragma once
#include <stdint.h>

// The farthest distance a stream may use: the window the DOS program holds in its one
// segment, so a package is deflated with a window of that size.
const uint16_t INFLATE_WINDOW_BYTES = 16384;

// What an inflation found (INFLATE_DONE: the whole body decoded to exactly the length told).
const uint8_t INFLATE_DONE = 0;
const uint8_t INFLATE_BROKEN = 1;     // not a deflate stream, or one that runs past its body
const uint8_t INFLATE_TOO_FAR = 2;    // a distance past the window or before the first byte
const uint8_t INFLATE_LENGTH = 3;     // more or fewer bytes than the length told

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
