// relpack's copy of the installer's inflater, fed piece by piece from a source that
// refills its buffer (the package is never read whole), and the deflater that builds
// bodies for it.
#include "inflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/host/window_check.h"

namespace {

// The inflater's I/O: the body's bytes through a buffer the source refills (the inflater
// never reads past the size it is told), the sink, and a failure thrown back to
// InflateBody.
const relpack::InflateSource* InflateFrom;
uint64_t InflateLeft;  // bytes of the body the buffer has not taken yet
uint8_t InflateBuffer[1 << 16];
size_t InflateAt, InflateHeld;
const relpack::InflateSink* InflateTo;
uint8_t InflateWindow[INFLATE_WINDOW_BYTES];

struct InflateFailure {
    uint8_t why;
};

uint16_t InflateInputBytes(const uint8_t** bytes, uint16_t most) {
    if (InflateAt == InflateHeld) {
        size_t n = InflateLeft < sizeof InflateBuffer ? size_t(InflateLeft) : sizeof InflateBuffer;
        InflateHeld = n ? (*InflateFrom)(InflateBuffer, n) : 0;
        InflateLeft -= InflateHeld;
        InflateAt = 0;
        if (InflateHeld == 0) throw InflateFailure{INFLATE_BROKEN};  // the source ran dry
    }
    size_t n = std::min(InflateHeld - InflateAt, size_t(most));
    *bytes = InflateBuffer + InflateAt;
    InflateAt += n;
    return uint16_t(n);
}
void InflateOutput(const uint8_t* bytes, uint16_t count) { (*InflateTo)(bytes, count); }
[[noreturn]] void InflateFailed(uint8_t why) { throw InflateFailure{why}; }

}  // namespace

#include "package/format/inflate_core.h"

namespace relpack {

uint8_t InflateBody(const InflateSource& source, uint64_t size, int64_t decoded, const InflateSink& sink) {
    if (size > 0x7FFFFFFF || decoded < 0 || decoded > 0x7FFFFFFF) return INFLATE_LENGTH;
    InflateFrom = &source;
    InflateLeft = size;
    InflateAt = InflateHeld = 0;
    InflateTo = &sink;
    try {
        Inflate(int32_t(size), int32_t(decoded));
    } catch (const InflateFailure& failure) {
        return failure.why;
    }
    return INFLATE_DONE;
}

uint8_t InflateBody(const uint8_t* body, size_t size, int64_t decoded, const InflateSink& sink) {
    size_t at = 0;
    return InflateBody(
        [&](uint8_t* into, size_t count) {
            std::memcpy(into, body + at, count);
            at += count;
            return count;
        },
        size, decoded, sink);
}

uint8_t InflateBodyFast(const InflateSource& source, uint64_t size, int64_t decoded, const InflateSink& sink) {
    // Bodies up to the installer's whole-body bound, as the host installs them: libdeflate
    // inflates the body whole while the window walk runs beside it; only when both find it
    // sound does the sink get it, in one piece. Any other verdict is the shared
    // inflater's, over the same bytes, so that its reason is the one the installer gives.
    const uint64_t WHOLE_BOUND = 64 << 20;
    // The shared inflater keeps its state in globals: one body at a time goes through it.
    static std::mutex shared;
    if (size == 0 || size > WHOLE_BOUND || decoded < 0 || uint64_t(decoded) > WHOLE_BOUND) {
        std::lock_guard<std::mutex> one(shared);
        return InflateBody(source, size, decoded, sink);
    }
    // Kept from body to body (new pages cost more than inflating into them), not zeroed.
    struct Buffer {
        std::unique_ptr<uint8_t[]> bytes;
        size_t size = 0;
        uint8_t* Take(size_t n) {
            if (n > size) bytes.reset(new uint8_t[size = n]);
            return bytes.get();
        }
    };
    thread_local Buffer bodyBuffer, outputBuffer;
    uint8_t* body = bodyBuffer.Take(size_t(size));
    uint8_t* output = outputBuffer.Take(size_t(decoded) + 1);
    for (size_t at = 0; at < size;) {
        size_t got = source(body + at, size - at);
        if (got == 0) return INFLATE_BROKEN;
        at += got;
    }
    unsigned parts = unsigned(size / (256 * 1024));
    parts = parts < 1 ? 1 : parts > 8 ? 8 : parts;
    bool within = false;
    std::thread walk([&] { within = WithinWindowInParts(body, uint32_t(size), parts); });
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    size_t used = 0, made = 0;
    libdeflate_result result = d ? libdeflate_deflate_decompress_ex(d, body, size_t(size), output,
                                                                    size_t(decoded) + 1, &used, &made)
                                 : LIBDEFLATE_BAD_DATA;
    walk.join();
    if (d) libdeflate_free_decompressor(d);
    if (result == LIBDEFLATE_SUCCESS && within && used == size && made == size_t(decoded)) {
        if (made) sink(output, made);
        return INFLATE_DONE;
    }
    std::lock_guard<std::mutex> one(shared);
    return InflateBody(body, size_t(size), decoded, sink);
}

const char* InflateVerdict(uint8_t verdict) { return InflateVerdictWords(verdict); }

Deflater::Deflater(std::function<void(const uint8_t*, size_t)> out) : out_(std::move(out)) {
    auto* z = new z_stream{};
    // The installer's window: windowBits -14 is a raw stream with 16 KB distances at most.
    static_assert(INFLATE_WINDOW_BYTES == 1 << 14, "windowBits follows the inflater's window");
    if (deflateInit2(z, 9, Z_DEFLATED, -14, 9, Z_DEFAULT_STRATEGY) != Z_OK) {
        delete z;
        throw std::runtime_error("zlib's deflateInit2 failed");
    }
    stream_ = z;
}

Deflater::~Deflater() {
    auto* z = static_cast<z_stream*>(stream_);
    deflateEnd(z);
    delete z;
}

void Deflater::Run(int flush) {
    auto* z = static_cast<z_stream*>(stream_);
    uint8_t buffer[1 << 16];
    int status;
    do {
        z->next_out = buffer;
        z->avail_out = sizeof buffer;
        status = deflate(z, flush);
        if (status == Z_STREAM_ERROR) throw std::runtime_error("zlib's deflate failed");
        size_t n = sizeof buffer - z->avail_out;
        written_ += n;
        if (n) out_(buffer, n);
    } while (z->avail_out == 0 || (flush == Z_FINISH && status != Z_STREAM_END));
}

void Deflater::Add(const uint8_t* bytes, size_t count) {
    auto* z = static_cast<z_stream*>(stream_);
    while (count) {
        uInt piece = count > (1u << 30) ? 1u << 30 : uInt(count);
        z->next_in = const_cast<uint8_t*>(bytes);
        z->avail_in = piece;
        Run(Z_NO_FLUSH);
        bytes += piece;
        count -= piece;
    }
}

void Deflater::Finish() { Run(Z_FINISH); }

}  // namespace relpack
