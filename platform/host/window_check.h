// Contract (platform/machine.h): none (the window rule of item 8's inflate seam, inflate_zlib.cpp).
// The window rule for a deflated body taken whole: every distance within the 16 KB that
// the DOS installer's window holds. libdeflate, which inflates whole bodies on the host,
// takes the 32 KB that RFC 1951 allows, and zlib with a 16 KB window still reaches back
// through what one call has written besides its window; so this walk decodes the
// body's symbols itself (writing nothing) to give the DOS installer's verdict on them.
#pragma once
#include <stdint.h>

// True when the raw deflate stream body[0..bodyBytes) ends with its final block and no
// distance in it reaches past INFLATE_WINDOW_BYTES or before the first byte. Other faults
// (a stream that is not deflate, lengths) are libdeflate's to find; a stream it takes is
// decoded here exactly as it decodes it.
bool WithinWindow(const uint8_t* body, uint32_t bodyBytes);
// The same verdict, walked in up to `parts` parts side by side where the stream has
// joins to part it at (an empty stored block that is not the last, as relpack's pieces
// end); a part that does not end at the next one's start leaves it to the one walk.
bool WithinWindowInParts(const uint8_t* body, uint32_t bodyBytes, unsigned parts);
