// The inflate seam (contract item 8 of platform/machine.h): the inflater the installer's
// package steps call, which each backend brings: the shared one of
// package/format/inflate_core.h on both (platform/dos/inflate_stream.cpp,
// platform/host/inflate_stream.cpp), so that every installer takes and refuses the same
// streams as relpack verify (zlib, or any decoder that works in buffers, reaches into
// what one call has written whatever window it is given, and so took distances past 16
// KB). The installer gives it its input and output routines (package/inflate_file.cpp).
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

// The next bytes of the body in place, 1 to most of them (the shared inflater's input).
uint16_t InflateInputBytes(const uint8_t** bytes, uint16_t most);
// Decoded bytes, in order, a window's worth (at most INFLATE_WINDOW_BYTES) at a time.
void InflateOutput(const uint8_t* bytes, uint16_t count);
// The body does not inflate to its recorded length (why: INFLATE_BROKEN, ...).
[[noreturn]] void InflateFailed(uint8_t why);
// For an inflater that takes a body whole (the host's, for bodies up to its bound): the
// new file's handle, to write the decoded body with one call of the backend
// (NO_INFLATE_TARGET when the check inflates with nowhere to write), and the failure of
// that write (its code), reported as InflateOutput reports one.
const uint16_t NO_INFLATE_TARGET = 0xFFFF;
uint16_t InflateTarget();
[[noreturn]] void InflateWriteFailed(uint16_t code);

// Inflates the body's bodyBytes bytes, which must give exactly decodedBytes bytes.
void InflateStream(int32_t bodyBytes, int32_t decodedBytes);
