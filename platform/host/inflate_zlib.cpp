// Contract (platform/machine.h): [x] 8 inflate seam.
// The host's inflater. A body that inflates to at most WHOLE_BOUND bytes is taken whole:
// libdeflate inflates it into one buffer (three times zlib's speed) while other threads
// walk its symbols for the window rule (window_check.h), and only when both
// find it sound is the file written, with one call; nothing is written for a body that
// fails. Larger bodies stream through zlib 16 KB at a time, through the same input and
// output routines as the shared inflater.
#include <libdeflate.h>
#include <zlib.h>

#include <thread>
#include <vector>

#include "host.h"
#include "platform/dos_codes.h"
#include "platform/console.h"
#include "platform/inflate_stream.h"
#include "window_check.h"

namespace {

// The bound of the whole-body path: the buffers it keeps (the largest body's input and
// output, reused) stay under 2 x 64 MiB, and a 64 MiB body is written in about 20 ms, so
// that a break still ends a run within a fraction of a second.
const int32_t WHOLE_BOUND = 64 << 20;

void InflateWhole(int32_t bodyBytes, int32_t decodedBytes) {
    static std::vector<uint8_t> input, output;
    static libdeflate_decompressor* decompressor = libdeflate_alloc_decompressor();
    if (!decompressor) InflateFailed(INFLATE_BROKEN);
    if (input.size() < (size_t)bodyBytes) input.resize((size_t)bodyBytes);
    if (output.size() < (size_t)decodedBytes) output.resize((size_t)decodedBytes);
    InflateInputBlock(input.data(), (uint32_t)bodyBytes);
    bool withinWindow = false;
    // In parts side by side where the stream has joins (one for each 256 KB, at most 8),
    // so that the walk ends before libdeflate does.
    unsigned parts = (unsigned)(bodyBytes / (256 * 1024));
    parts = parts < 1 ? 1 : parts > 8 ? 8 : parts;
    std::thread walk([&] { withinWindow = WithinWindowInParts(input.data(), (uint32_t)bodyBytes, parts); });
    size_t used = 0, made = 0;
    libdeflate_result result = libdeflate_deflate_decompress_ex(
        decompressor, input.data(), (size_t)bodyBytes, output.data(), (size_t)decodedBytes, &used, &made);
    walk.join();
    if (result == LIBDEFLATE_INSUFFICIENT_SPACE) InflateFailed(INFLATE_LENGTH);
    if (result != LIBDEFLATE_SUCCESS || used != (size_t)bodyBytes) InflateFailed(INFLATE_BROKEN);
    if (!withinWindow) InflateFailed(INFLATE_TOO_FAR);
    if (made != (size_t)decodedBytes) InflateFailed(INFLATE_LENGTH);
    uint32_t done = 0;
    uint16_t code = HostWrite(InflateTarget(), output.data(), (uint32_t)decodedBytes, &done);
    if (!code && done < (uint32_t)decodedBytes) code = ERR_SHORT_WRITE;
    if (code) InflateWriteFailed(code);
    CheckBreak();
}

}  // namespace

void InflateStream(int32_t bodyBytes, int32_t decodedBytes) {
    if (decodedBytes <= WHOLE_BOUND && bodyBytes <= WHOLE_BOUND && bodyBytes > 0) {
        InflateWhole(bodyBytes, decodedBytes);
        return;
    }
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
            InflateInputBlock(input, n);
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
