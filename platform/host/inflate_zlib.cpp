// Contract (platform/machine.h): [x] 8 inflate seam.
// The host's inflater: zlib's, which decodes several times as fast as the shared one's
// bit at a time, through the same input and output routines. It takes what RFC 1951
// allows, distances up to 32 KB included, so a hand-made stream that the DOS installer
// and relpack verify refuse for a distance past their 16 KB window installs here; relpack
// never writes one.
#include <zlib.h>

#include "platform/inflate_stream.h"

void InflateStream(int32_t bodyBytes, int32_t decodedBytes) {
    static uint8_t input[1 << 16], output[INFLATE_WINDOW_BYTES];
    // One stream for the program, reset for each body: a failure that ends the program
    // in the middle of a body (a read of the payload) leaves nothing behind.
    static z_stream z;
    static bool ready = inflateInit2(&z, -15) == Z_OK;
    if (!ready || inflateReset(&z) != Z_OK) InflateFailed(INFLATE_BROKEN);
    int32_t inputLeft = bodyBytes, outputLeft = decodedBytes;
    int status = Z_OK;
    while (status != Z_STREAM_END) {
        if (z.avail_in == 0 && inputLeft > 0) {
            uint32_t n = inputLeft < (int32_t)sizeof input ? (uint32_t)inputLeft : (uint32_t)sizeof input;
            for (uint32_t k = 0; k < n; k++) input[k] = InflateInput();
            inputLeft -= (int32_t)n;
            z.next_in = input;
            z.avail_in = n;
        }
        z.next_out = output;
        z.avail_out = sizeof output;
        status = inflate(&z, Z_NO_FLUSH);
        uint32_t made = (uint32_t)(sizeof output - z.avail_out);
        // A stream that wants more than its body, or gives more than recorded, fails.
        if ((status != Z_OK && status != Z_STREAM_END) || (int64_t)made > outputLeft ||
            (status == Z_OK && made == 0 && z.avail_in == 0 && inputLeft == 0)) {
            InflateFailed(status == Z_OK || status == Z_STREAM_END ? INFLATE_LENGTH : INFLATE_BROKEN);
        }
        outputLeft -= (int32_t)made;
        if (made) InflateOutput(output, (uint16_t)made);
    }
    if (z.avail_in != 0 || inputLeft != 0) InflateFailed(INFLATE_BROKEN);
    if (outputLeft) InflateFailed(INFLATE_LENGTH);
}
