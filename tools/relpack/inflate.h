// Deflated bodies on the host: the installer's own inflater (package/format/inflate_core.h) over
// a body in memory, and zlib's deflate with the window that inflater holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "package/format/inflate.h"

namespace relpack {

// What a body inflates to, handed to sink a window's worth (16 KB) at a time, the body
// taken from source (which fills up to `count` bytes at `into` with its next bytes and
// returns how many) in pieces of 64 KB at most: memory stays bounded whatever the body.
// INFLATE_DONE when the body's `size` bytes are one deflate stream that decodes to
// exactly `decoded` bytes, else the installer's verdict on it.
using InflateSink = std::function<void(const uint8_t* bytes, size_t count)>;
using InflateSource = std::function<size_t(uint8_t* into, size_t count)>;
uint8_t InflateBody(const InflateSource& source, uint64_t size, int64_t decoded, const InflateSink& sink);
// The same over a body in memory.
uint8_t InflateBody(const uint8_t* body, size_t size, int64_t decoded, const InflateSink& sink);

// The verdict in words: "does not inflate", "uses a distance past the installer's 16 KB window", ...
// The same verdict, for a body of up to 64 MiB taken whole (libdeflate and the window
// walk, platform/host/window_check.h) and handed to sink in one piece when it is sound;
// larger bodies, and any verdict but a sound one, go through InflateBody.
uint8_t InflateBodyFast(const InflateSource& source, uint64_t size, int64_t decoded, const InflateSink& sink);
const char* InflateVerdict(uint8_t verdict);

// A raw deflate stream (zlib level 9, the inflater's window) fed piece by piece.
class Deflater {
public:
    explicit Deflater(std::function<void(const uint8_t*, size_t)> out);
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;
    void Add(const uint8_t* bytes, size_t count);
    void Finish();
    uint64_t Written() const { return written_; }

private:
    void Run(int flush);
    void* stream_;
    std::function<void(const uint8_t*, size_t)> out_;
    uint64_t written_ = 0;
};

}  // namespace relpack
