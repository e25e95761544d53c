// The installer's inflater (relpack's copy of package/format/inflate_core.h) against zlib,
// both ways, on any bytes: zlib's raw inflate with a 16 KB window, handed one byte of room
// a call so that every copy's distance is held to the bytes that window holds (with more
// room zlib also reaches into what the same call has written), is the reference. Where
// zlib takes the bytes as one whole stream, the inflater told zlib's length gives zlib's
// bytes; where zlib refuses them, the inflater told as many bytes as zlib gave before it
// stopped refuses them too, for a distance too far back when zlib said so. On any input
// the inflater never reads past the body nor hands out more than it is told, in pieces of
// at most its window.
#include <zlib.h>

#include <string.h>

#include <vector>

#include "fuzz_support.h"
#include "inflate.h"

namespace {

const size_t LIMIT = 1 << 18;  // bytes of output followed; a stream that gives more is let go

struct Reference {
    bool whole;      // one whole stream, nothing behind it, at most LIMIT bytes
    bool tooFar;     // refused for a distance before the first byte or past the window
    bool followed;   // decoding ended (either way) within LIMIT bytes
    std::vector<uint8_t> bytes;
};

Reference ZlibInflate(const uint8_t* data, size_t size) {
    Reference r{};
    z_stream z{};
    if (inflateInit2(&z, -14) != Z_OK) abort();
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = uInt(size);
    uint8_t byte;
    int status = Z_OK;
    while (r.bytes.size() <= LIMIT) {
        z.next_out = &byte;
        z.avail_out = 1;
        status = inflate(&z, Z_NO_FLUSH);
        if (z.avail_out == 0) r.bytes.push_back(byte);
        if (status != Z_OK) break;  // the end, a refusal, or no input left (Z_BUF_ERROR)
    }
    r.followed = r.bytes.size() <= LIMIT;
    r.whole = r.followed && status == Z_STREAM_END && z.avail_in == 0;
    r.tooFar = status == Z_DATA_ERROR && z.msg && strcmp(z.msg, "invalid distance too far back") == 0;
    inflateEnd(&z);
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The body in a buffer of its own size, so that ASan sees any read past it.
    std::vector<uint8_t> body(data, data + size);
    Reference reference = ZlibInflate(body.data(), body.size());
    if (!reference.followed) return 0;
    int64_t told = int64_t(reference.bytes.size());
    std::vector<uint8_t> got;
    uint8_t verdict = relpack::InflateBody(body.data(), body.size(), told, [&](const uint8_t* bytes, size_t n) {
        fuzz::Require(n > 0 && n <= INFLATE_WINDOW_BYTES, "a piece larger than the window");
        got.insert(got.end(), bytes, bytes + n);
        fuzz::Require(got.size() <= size_t(told), "more bytes handed out than told");
    });
    if (reference.whole) {
        fuzz::Require(verdict == INFLATE_DONE, "refused a stream zlib inflates");
        fuzz::Require(got == reference.bytes, "bytes other than zlib's");
        // One byte more or fewer than the stream gives is a wrong length.
        uint8_t longer = relpack::InflateBody(body.data(), body.size(), told + 1, [](const uint8_t*, size_t) {});
        fuzz::Require(longer == INFLATE_LENGTH, "took a length longer than the stream's");
    } else {
        fuzz::Require(verdict != INFLATE_DONE, "took a stream zlib refuses");
        fuzz::Require((verdict == INFLATE_TOO_FAR) == reference.tooFar,
                      reference.tooFar ? "zlib found a distance too far back, the inflater did not"
                                       : "a distance too far back that zlib did not find");
    }
    return 0;
}
