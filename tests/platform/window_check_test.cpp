// The window rule's walk over whole deflate streams (platform/host/window_check.h): it
// takes what zlib writes with the installer's 16 KB window in every form of block, and
// refuses a distance past the window, a cut stream and bytes behind one, walked whole or
// in parts at the stream's joins (bytes that only look like one included); libdeflate
// inflates each stream it takes.
#include <gtest/gtest.h>
#include <libdeflate.h>
#include <zlib.h>

#include <string>
#include <vector>

#include "window_check.h"

namespace {

std::vector<uint8_t> Deflated(const std::string& bytes, int level, int windowBits, int strategy,
                              bool flushHalfway = false) {
    z_stream z{};
    EXPECT_EQ(deflateInit2(&z, level, Z_DEFLATED, windowBits, 9, strategy), Z_OK);
    std::vector<uint8_t> out(deflateBound(&z, (uLong)bytes.size()) + 64);
    z.next_out = out.data();
    z.avail_out = (uInt)out.size();
    size_t half = flushHalfway ? bytes.size() / 2 : 0;
    if (half) {
        z.next_in = (Bytef*)bytes.data();
        z.avail_in = (uInt)half;
        EXPECT_EQ(deflate(&z, Z_SYNC_FLUSH), Z_OK);
    }
    z.next_in = (Bytef*)bytes.data() + half;
    z.avail_in = (uInt)(bytes.size() - half);
    EXPECT_EQ(deflate(&z, Z_FINISH), Z_STREAM_END);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

bool Inflates(const std::vector<uint8_t>& body, size_t size) {
    libdeflate_decompressor* d = libdeflate_alloc_decompressor();
    std::vector<uint8_t> out(size + 1);
    size_t made = 0;
    bool ok = libdeflate_deflate_decompress(d, body.data(), body.size(), out.data(), out.size(), &made) ==
                  LIBDEFLATE_SUCCESS && made == size;
    libdeflate_free_decompressor(d);
    return ok;
}

std::string Noise(size_t size, uint32_t seed) {
    std::string s(size, 0);
    for (char& c : s) c = (char)((seed = seed * 1103515245u + 12345u) >> 16);
    return s;
}

TEST(WindowCheck, TakesTheInstallersStreamsAndRefusesWhatReachesFurther) {
    std::string text;
    for (int i = 0; text.size() < 300000; i++) text += "line " + std::to_string(i * 7919 % 1000) + " of it\n";
    std::string edge = Noise(16384, 1);
    edge += edge.substr(0, 3000);  // again exactly 16,384 bytes on
    std::string far = Noise(20000, 2);
    far += far.substr(0, 3000);  // again 20,000 bytes on
    std::string mixed = Noise(100000, 3) + text + Noise(70000, 4);
    // Bytes that look like a join inside a stored block's data.
    std::string lookalike;
    for (int i = 0; i < 40000; i++) lookalike += std::string("ab\0\0\xff\xff" "cd", 8);
    struct {
        const char* what;
        std::vector<uint8_t> body;
        size_t size;
        bool within;
    } cases[] = {
        {"text, level 9", Deflated(text, 9, -14, Z_DEFAULT_STRATEGY), text.size(), true},
        {"text, level 1", Deflated(text, 1, -14, Z_DEFAULT_STRATEGY), text.size(), true},
        {"stored blocks", Deflated(mixed, 0, -14, Z_DEFAULT_STRATEGY), mixed.size(), true},
        {"fixed codes", Deflated(mixed, 9, -14, Z_FIXED), mixed.size(), true},
        {"literals only", Deflated(mixed, 9, -14, Z_HUFFMAN_ONLY), mixed.size(), true},
        {"a sync flush halfway", Deflated(mixed, 9, -14, Z_DEFAULT_STRATEGY, true), mixed.size(), true},
        {"the window's edge", Deflated(edge, 9, -15, Z_DEFAULT_STRATEGY), edge.size(), true},
        {"an empty body", Deflated("", 9, -14, Z_DEFAULT_STRATEGY), 0, true},
        {"past the window", Deflated(far, 9, -15, Z_DEFAULT_STRATEGY), far.size(), false},
        {"past the window, fixed codes", Deflated(far, 9, -15, Z_FIXED), far.size(), false},
        {"past the window behind a join", Deflated(far, 9, -15, Z_DEFAULT_STRATEGY, true), far.size(), false},
        {"joins in stored data", Deflated(lookalike, 0, -14, Z_DEFAULT_STRATEGY, true), lookalike.size(), true},
        {"a distance before the first byte", {0x03, 0x02, 0x00}, 3, false},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(WithinWindow(c.body.data(), (uint32_t)c.body.size()), c.within);
        for (unsigned parts : {2u, 5u})
            EXPECT_EQ(WithinWindowInParts(c.body.data(), (uint32_t)c.body.size(), parts), c.within) << parts;
        // libdeflate takes all but the distance before the first byte.
        EXPECT_EQ(Inflates(c.body, c.size), c.within || c.body.size() > 3);
        if (!c.within || c.body.size() < 2) continue;
        std::vector<uint8_t> cut(c.body.begin(), c.body.end() - 1), behind = c.body;
        behind.push_back(0);
        EXPECT_FALSE(WithinWindow(cut.data(), (uint32_t)cut.size())) << "cut";
        EXPECT_FALSE(WithinWindow(behind.data(), (uint32_t)behind.size())) << "a byte behind";
    }
}

}  // namespace
