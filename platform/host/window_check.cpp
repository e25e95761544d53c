// The window rule's walk over a deflate stream's symbols (window_check.h): table-driven
// Huffman decoding (9 bits at once, the longer codes bit by bit), no output written.
#include "window_check.h"

#include <string.h>

#include "package/format/inflate.h"

namespace {

const int FAST_BITS = 9;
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
    uint16_t Fast[1 << FAST_BITS];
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
                code.Fast[at] = (uint16_t)(code.Sorted[k] << 4 | len);
        }
        next <<= 1;
    }
    return true;
}

// The next symbol, or -1 for bits that are no code.
int Decode(Bits& bits, const Code& code) {
    if (bits.Count < MAX_BITS) bits.Fill();
    uint16_t e = code.Fast[bits.Held & ((1u << FAST_BITS) - 1)];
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

// The symbols of one block with codes lit and dist; false on a fault of the rule.
bool WalkBlock(Bits& bits, const Code& lit, const Code& dist, uint64_t& made) {
    for (;;) {
        int s = Decode(bits, lit);
        // Past the end by more than a lookahead's worth: the symbols are made up.
        if (s < 0 || bits.Beyond > 16) return false;
        if (s < 256) {
            made++;
            continue;
        }
        if (s == 256) return true;
        s -= 257;
        if (s >= 29) return false;
        uint32_t length = LENGTH_BASE[s] + bits.Take(LENGTH_EXTRA[s]);
        int d = Decode(bits, dist);
        if (d < 0 || d >= 30) return false;
        uint32_t distance = DIST_BASE[d] + bits.Take(DIST_EXTRA[d]);
        if (distance > INFLATE_WINDOW_BYTES || distance > made) return false;
        made += length;
    }
}

}  // namespace

bool WithinWindow(const uint8_t* body, uint32_t bodyBytes) {
    static Code lit, dist, lengthsCode;
    Bits bits{body, body + bodyBytes};
    uint64_t made = 0;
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
    }
    // Nothing behind the final block but the bits that fill its last byte.
    return bits.Used(body) == (int64_t)bodyBytes;
}
