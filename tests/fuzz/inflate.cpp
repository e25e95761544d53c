// The installer's inflater (relpack's copy of package/format/inflate_core.h) over any stream:
// it never reads past the body nor hands out more than the length it is told, in pieces
// of at most its window; and on every stream that zlib inflates whole, it gives zlib's
// bytes, or refuses a distance past its 16 KB window.
#include <zlib.h>

#include <string.h>

#include <vector>

#include "fuzz_support.h"
#include "inflate.h"

namespace {

// zlib's raw inflate with its largest window: true when data is one whole stream, with
// nothing behind it, that decodes to at most limit bytes.
bool ZlibInflate(const uint8_t* data, size_t size, size_t limit, std::vector<uint8_t>& out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) abort();
    static std::vector<uint8_t> buffer;
    buffer.resize(limit + 1);
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = uInt(size);
    z.next_out = buffer.data();
    z.avail_out = uInt(buffer.size());
    int status = inflate(&z, Z_FINISH);
    bool whole = status == Z_STREAM_END && z.avail_in == 0 && z.total_out <= limit;
    out.assign(buffer.begin(), buffer.begin() + long(z.total_out));
    inflateEnd(&z);
    return whole;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const size_t LIMIT = 1 << 18;
    // The body in a buffer of its own size, so that ASan sees any read past it.
    std::vector<uint8_t> body(data, data + size);
    std::vector<uint8_t> expected;
    bool valid = ZlibInflate(body.data(), body.size(), LIMIT, expected);
    // Told zlib's length for a valid stream, else one that depends on the input.
    int64_t told = valid ? int64_t(expected.size()) : int64_t(size ? data[0] * 61 % LIMIT : 0);
    std::vector<uint8_t> got;
    uint8_t verdict = relpack::InflateBody(body.data(), body.size(), told, [&](const uint8_t* bytes, size_t n) {
        fuzz::Require(n > 0 && n <= INFLATE_WINDOW_BYTES, "a piece larger than the window");
        got.insert(got.end(), bytes, bytes + n);
        fuzz::Require(got.size() <= size_t(told), "more bytes handed out than told");
    });
    if (verdict == INFLATE_DONE) fuzz::Require(got.size() == size_t(told), "done with fewer bytes than told");
    if (!valid) return 0;
    fuzz::Require(verdict == INFLATE_DONE || verdict == INFLATE_TOO_FAR, "refused a stream zlib inflates");
    if (verdict == INFLATE_DONE) fuzz::Require(got == expected, "bytes other than zlib's");
    return 0;
}
