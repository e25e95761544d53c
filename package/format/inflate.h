// What the shared deflate decoder (package/format/inflate_core.h) needs and gives: the size of
// its window, which fixes the window a package is deflated with, and its verdicts.
#pragma once
#include <stdint.h>

const uint16_t INFLATE_WINDOW_BYTES = 16384;  // the farthest distance a stream may use

// What Inflate found (INFLATE_DONE: the whole body decoded to exactly the length told).
const uint8_t INFLATE_DONE = 0;
const uint8_t INFLATE_BROKEN = 1;     // not a deflate stream, or one that runs past its body
const uint8_t INFLATE_TOO_FAR = 2;    // a distance past the window or before the first byte
const uint8_t INFLATE_LENGTH = 3;     // more or fewer bytes than the length told

// A verdict in words, as relpack verify and the installer's check give it after "its
// deflated body".
inline const char* InflateVerdictWords(uint8_t verdict) {
    if (verdict == INFLATE_DONE) return "inflates to its recorded length";
    if (verdict == INFLATE_TOO_FAR) return "uses a distance past the installer's 16 KB window";
    if (verdict == INFLATE_LENGTH) return "does not inflate to its recorded length";
    return "is not one whole deflate stream";
}
