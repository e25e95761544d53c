// What the shared deflate decoder (package/format/inflate_core.h) needs and gives: the size of
// its window, which fixes the window a package is deflated with, and its verdicts. Both
// are the inflate seam's (platform/inflate_stream.h), which every inflater of the
// installer keeps to; relpack's decoder keeps to them too.
#pragma once
#include <stdint.h>

#include "platform/inflate_stream.h"

// A verdict in words, as relpack verify and the installer's check give it after "its
// deflated body".
inline const char* InflateVerdictWords(uint8_t verdict) {
    if (verdict == INFLATE_DONE) return "inflates to its recorded length";
    if (verdict == INFLATE_TOO_FAR) return "uses a distance past the installer's 16 KB window";
    if (verdict == INFLATE_LENGTH) return "does not inflate to its recorded length";
    return "is not one whole deflate stream";
}
