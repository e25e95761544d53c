// Contract (platform/machine.h): [x] 8 inflate seam.
// The installer's inflater on the host. A body that inflates to at most WHOLE_BOUND
// bytes is taken whole: libdeflate inflates it into one buffer (three times the shared
// inflater's speed) while other threads walk its symbols for the window rule
// (window_check.h), and only when both find it sound is the file written, with one
// call; nothing is written for a body that fails. Larger bodies go through the shared
// inflater (package/format/inflate_core.h), as under DOS and in relpack, so that the
// host takes and refuses exactly the streams they do. (libdeflate alone, like zlib or any
// decoder that works in buffers, reaches into what one call has written whatever window
// it is given: hence the walk.) The shared inflater's window is in the storage it shares
// with the word decoder.
#include <libdeflate.h>
#include <string.h>

#include <thread>
#include <vector>

#include "host.h"
#include "platform/console.h"
#include "platform/decode_area.h"
#include "platform/dos_codes.h"
#include "platform/inflate_stream.h"
#include "window_check.h"

static_assert(INFLATE_WINDOW_BYTES <= DECODE_AREA_BYTES, "the window fits the decoders' storage");
static uint8_t* const InflateWindow = DecodeStorage.Bytes;
#include "package/format/inflate_core.h"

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
    for (uint32_t at = 0; at < (uint32_t)bodyBytes;) {
        uint32_t left = (uint32_t)bodyBytes - at;
        const uint8_t* bytes;
        uint16_t n = InflateInputBytes(&bytes, left < 0xFFFF ? (uint16_t)left : (uint16_t)0xFFFF);
        memcpy(input.data() + at, bytes, n);
        at += n;
    }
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
    uint16_t target = InflateTarget();
    if (target != NO_INFLATE_TARGET) {
        uint32_t done = 0;
        uint16_t code = HostWrite(target, output.data(), (uint32_t)decodedBytes, &done);
        if (!code && done < (uint32_t)decodedBytes) code = ERR_SHORT_WRITE;
        if (code) InflateWriteFailed(code);
    }
    CheckBreak();
}

}  // namespace

void InflateStream(int32_t bodyBytes, int32_t decodedBytes) {
    // The check (--check) names why a body fails: that is the shared inflater's verdict,
    // so it inflates there. An installation only needs to know whether.
    if (InflateTarget() != NO_INFLATE_TARGET && decodedBytes <= WHOLE_BOUND &&
        bodyBytes <= WHOLE_BOUND && bodyBytes > 0) {
        InflateWhole(bodyBytes, decodedBytes);
        return;
    }
    Inflate(bodyBytes, decodedBytes);
}
