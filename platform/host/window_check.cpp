// Contract (platform/machine.h): none (the window rule of item 8's inflate seam, inflate_zlib.cpp).
// The window rule's walk over a deflate stream's symbols (window_check.h): table-driven
// Huffman decoding (11 bits at once, the longer codes bit by bit), no output written.
#include "window_check.h"

#include <string.h>

#include <thread>
#include <vector>

#include "platform/inflate_stream.h"

namespace {

const int FAST_BITS = 11;
const int MAX_BITS = 15;

// Bits from the stream, least significant first, 64 at a time where the input allows.
struct Bits {
    const uint8_t* At;
    const uint8_t* End;
    uint64_t Held = 0;
    int Count = 0;
    int Beyond = 0;  // zero bytes put in past the end of the body

    // Bytes of the body used so far (the last one in part).
    int64_t Used(const uint8_t* body) const { return (At - body) + Beyond - Count / 8; }

    void Fill() {
        if (End - At >= 8) {
            uint64_t word;
            memcpy(&word, At, 8);
            Held |= word << Count;
            At += (63 - Count) >> 3;
            Count |= 56;
            return;
        }
        while (Count <= 56) {
            if (At < End) {
                Held |= (uint64_t)*At++ << Count;
            } else {
                Beyond++;
            }
            Count += 8;
        }
    }
    uint32_t Take(int n) {
        if (Count < n) Fill();
        uint32_t v = (uint32_t)(Held & ((1ull << n) - 1));
        Held >>= n;
        Count -= n;
        return v;
    }
};

// A canonical Huffman code: a table of the codes up to FAST_BITS (symbol << 4 | length,
// 0 for a longer code) and the counts and sorted symbols for the rest.
struct Code {
    uint32_t Fast[1 << FAST_BITS];
    uint16_t Counts[MAX_BITS + 1];
    uint16_t Sorted[288];
};

// False for an over-subscribed set of lengths (an incomplete one is allowed: libdeflate
// takes the ones RFC 1951 leaves open, and a code that is never met decodes nothing).
bool Build(Code& code, const uint8_t* lengths, int n) {
    memset(code.Counts, 0, sizeof code.Counts);
    for (int s = 0; s < n; s++) code.Counts[lengths[s]]++;
    code.Counts[0] = 0;
    int left = 1;
    for (int len = 1; len <= MAX_BITS; len++) {
        left = (left << 1) - code.Counts[len];
        if (left < 0) return false;
    }
    uint16_t offsets[MAX_BITS + 2];
    offsets[1] = 0;
    for (int len = 1; len <= MAX_BITS; len++) offsets[len + 1] = (uint16_t)(offsets[len] + code.Counts[len]);
    for (int s = 0; s < n; s++)
        if (lengths[s]) code.Sorted[offsets[lengths[s]]++] = (uint16_t)s;
    memset(code.Fast, 0, sizeof code.Fast);
    // Canonical codes, each entered at its bit-reversed place with every suffix.
    uint32_t next = 0;
    int k = 0;
    for (int len = 1; len <= MAX_BITS; len++) {
        for (int c = 0; c < code.Counts[len]; c++, k++, next++) {
            if (len > FAST_BITS) continue;
            uint32_t reversed = 0;
            for (int b = 0; b < len; b++) reversed |= ((next >> b) & 1) << (len - 1 - b);
            for (uint32_t at = reversed; at < (1u << FAST_BITS); at += 1u << len)
                code.Fast[at] = (uint32_t)(code.Sorted[k] << 4 | len);
        }
        next <<= 1;
    }
    return true;
}

// The next symbol, or -1 for bits that are no code.
__attribute__((noinline)) int Decode(Bits& bits, const Code& code) {
    if (bits.Count < MAX_BITS) bits.Fill();
    uint32_t e = code.Fast[bits.Held & ((1u << FAST_BITS) - 1)];
    if (e) {
        bits.Held >>= (e & 15);
        bits.Count -= (e & 15);
        return e >> 4;
    }
    int first = 0, index = 0, value = 0;
    for (int len = 1; len <= MAX_BITS; len++) {
        value |= (int)bits.Take(1);
        int count = code.Counts[len];
        if (value - first < count) return code.Sorted[index + value - first];
        index += count;
        first = (first + count) << 1;
        value <<= 1;
    }
    return -1;
}

const uint16_t LENGTH_BASE[29] = {3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31,
                                  35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2,
                                  3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint32_t DIST_BASE[30] = {1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097,
                                6145, 8193, 12289, 16385, 24577};
const uint8_t DIST_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// The symbols of one block with codes lit and dist; false on a fault of the rule. The
// bits are held in locals here, refilled once a symbol (a literal, or a length and its
// distance, take at most 48 bits); a code longer than FAST_BITS goes the slow way.
bool WalkBlock(Bits& bits, const Code& lit, const Code& dist, uint64_t& made) {
    const uint32_t MASK = (1u << FAST_BITS) - 1;
    uint64_t held = bits.Held;
    int count = bits.Count;
    const uint8_t* at = bits.At;
    const uint8_t* const end = bits.End;
    uint64_t out = made;
    for (;;) {
        if (count < 48) {
            if (end - at >= 8) {
                uint64_t word;
                memcpy(&word, at, 8);
                held |= word << count;
                at += (63 - count) >> 3;
                count |= 56;
            } else {
                bits.Held = held;
                bits.Count = count;
                bits.At = at;
                bits.Fill();
                held = bits.Held;
                count = bits.Count;
                at = bits.At;
                // Past the end by more than a lookahead's worth: the symbols are made up.
                if (bits.Beyond > 16) return false;
            }
        }
        uint32_t e = lit.Fast[held & MASK];
        int s;
        if (e) {
            held >>= (e & 15);
            count -= (int)(e & 15);
            s = (int)(e >> 4);
        } else {
            // Out of line, with the bits handed over and taken back (no local's address
            // is taken, so that the loop keeps them in registers).
            bits.Held = held;
            bits.Count = count;
            bits.At = at;
            s = Decode(bits, lit);
            held = bits.Held;
            count = bits.Count;
            at = bits.At;
            if (s < 0) return false;
        }
        if (s < 256) {
            out++;
            continue;
        }
        if (s == 256) break;
        s -= 257;
        if (s >= 29) return false;
        int extra = LENGTH_EXTRA[s];
        uint32_t length = LENGTH_BASE[s] + (uint32_t)(held & ((1u << extra) - 1));
        held >>= extra;
        count -= extra;
        e = dist.Fast[held & MASK];
        int d;
        if (e) {
            held >>= (e & 15);
            count -= (int)(e & 15);
            d = (int)(e >> 4);
        } else {
            bits.Held = held;
            bits.Count = count;
            bits.At = at;
            d = Decode(bits, dist);
            held = bits.Held;
            count = bits.Count;
            at = bits.At;
            if (d < 0) return false;
        }
        if (d >= 30) return false;
        extra = DIST_EXTRA[d];
        // At least 13 bits are left: 48 at the refill, less 35 for the codes and the
        // length's extra bits.
        uint32_t distance = DIST_BASE[d] + (uint32_t)(held & ((1u << extra) - 1));
        held >>= extra;
        count -= extra;
        if (distance > INFLATE_WINDOW_BYTES || distance > out) return false;
        out += length;
    }
    bits.Held = held;
    bits.Count = count;
    bits.At = at;
    made = out;
    return true;
}

// The blocks from byte from (a block's first bit) on: true when they end with the final
// block exactly at byte to (toEnd), or else reach byte to right behind an empty stored
// block that is not the last (the joins relpack's pieces have).
bool WalkRange(const uint8_t* body, uint32_t bodyBytes, uint32_t from, uint32_t to, bool toEnd) {
    // Per thread: the walks of one body's parts run side by side.
    thread_local Code lit, dist, lengthsCode;
    Bits bits{body + from, body + bodyBytes};
    // A distance before the first byte is found by the part that begins there (and by
    // libdeflate): a later part's history is taken to hold the whole window.
    uint64_t made = from ? INFLATE_WINDOW_BYTES : 0;
    for (bool last = false; !last;) {
        last = bits.Take(1);
        uint32_t type = bits.Take(2);
        if (bits.Used(body) > (int64_t)bodyBytes) return false;
        if (type == 0) {
            // Stored: to the byte boundary, then LEN and NLEN and the bytes.
            bits.Take(bits.Count & 7);
            int64_t used = bits.Used(body);
            if (used > (int64_t)bodyBytes) return false;
            const uint8_t* at = body + used;
            bits = Bits{at, body + bodyBytes};
            if (bits.End - at < 4) return false;
            uint32_t len = at[0] | at[1] << 8, nlen = at[2] | at[3] << 8;
            if ((len ^ 0xFFFF) != nlen || (uint32_t)(bits.End - at - 4) < len) return false;
            bits.At = at + 4 + len;
            made += len;
            if (!toEnd && !last && len == 0 && bits.At == body + to) return true;
            if (!toEnd && bits.At > body + to) return false;
            continue;
        }
        uint8_t lengths[320];
        int nlit = 288, ndist = 30;
        if (type == 1) {
            for (int s = 0; s < 288; s++) lengths[s] = s < 144 ? 8 : s < 256 ? 9 : s < 280 ? 7 : 8;
            for (int s = 0; s < 30; s++) lengths[288 + s] = 5;
        } else if (type == 2) {
            nlit = (int)bits.Take(5) + 257;
            ndist = (int)bits.Take(5) + 1;
            int nlen = (int)bits.Take(4) + 4;
            static const uint8_t ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
            uint8_t codeLengths[19] = {};
            for (int k = 0; k < nlen; k++) codeLengths[ORDER[k]] = (uint8_t)bits.Take(3);
            if (!Build(lengthsCode, codeLengths, 19)) return false;
            for (int k = 0; k < nlit + ndist;) {
                int s = Decode(bits, lengthsCode);
                if (s < 0 || bits.Beyond > 16) return false;
                int repeat = 1;
                uint8_t value = (uint8_t)s;
                if (s == 16) {
                    if (k == 0) return false;
                    value = lengths[k - 1];
                    repeat = 3 + (int)bits.Take(2);
                } else if (s == 17) {
                    value = 0;
                    repeat = 3 + (int)bits.Take(3);
                } else if (s == 18) {
                    value = 0;
                    repeat = 11 + (int)bits.Take(7);
                }
                if (k + repeat > nlit + ndist) return false;
                while (repeat--) lengths[k++] = value;
            }
            // The distance lengths after the literal ones, as the fixed code has them.
            memmove(lengths + 288, lengths + nlit, (size_t)ndist);
            for (int s = nlit; s < 288; s++) lengths[s] = 0;
        } else {
            return false;
        }
        if (!Build(lit, lengths, nlit) || !Build(dist, lengths + 288, ndist)) return false;
        if (!WalkBlock(bits, lit, dist, made)) return false;
        if (!toEnd && bits.Used(body) > (int64_t)to) return false;
    }
    // Nothing behind the final block but the bits that fill its last byte.
    return toEnd && bits.Used(body) == (int64_t)to;
}

}  // namespace

bool WithinWindow(const uint8_t* body, uint32_t bodyBytes) {
    return WalkRange(body, bodyBytes, 0, bodyBytes, true);
}

bool WithinWindowInParts(const uint8_t* body, uint32_t bodyBytes, unsigned parts) {
    // Where the parts begin: behind an empty stored block (00 00 FF FF, byte-aligned) near
    // each even share of the body. Bytes that only look like one make their part fail,
    // and then the one walk decides.
    std::vector<uint32_t> starts{0};
    for (unsigned k = 1; k < parts; k++) {
        uint32_t from = (uint32_t)((uint64_t)bodyBytes * k / parts);
        if (from < starts.back() + 4) from = starts.back() + 4;
        for (uint32_t at = from; at + 4 <= bodyBytes; at++) {
            if (body[at] == 0 && body[at + 1] == 0 && body[at + 2] == 0xFF && body[at + 3] == 0xFF) {
                if (at + 4 < bodyBytes) starts.push_back(at + 4);
                break;
            }
        }
    }
    if (starts.size() == 1) return WithinWindow(body, bodyBytes);
    starts.push_back(bodyBytes);
    size_t n = starts.size() - 1;
    std::vector<char> sound(n, 0);
    std::vector<std::thread> walks;
    for (size_t k = 1; k < n; k++)
        walks.emplace_back([&, k] { sound[k] = WalkRange(body, bodyBytes, starts[k], starts[k + 1], k + 1 == n); });
    sound[0] = WalkRange(body, bodyBytes, 0, starts[1], n == 1);
    for (auto& w : walks) w.join();
    for (char ok : sound)
        if (!ok) return WithinWindow(body, bodyBytes);
    return true;
}
