// The raw deflate (RFC 1951) decoder that the installer and relpack share: small enough
// for the DOS program, with no heap and a 16 KB window, so a package is deflated with a
// window of that size (zlib's windowBits -14).
//
// It is source to be included, once, by each program part that inflates. Before the
// include that part declares the three routines through which the decoder meets the
// world, with whatever linkage suits it (the installer's are external, declared in
// platform/inflate_stream.h and defined in package/inflate_file.cpp; relpack's are in an
// unnamed namespace):
//   uint8_t InflateInput();     the next byte of the stream
//   void InflateOutput(const uint8_t* bytes, uint16_t count);   bytes decoded, in
//                               order, a window's worth at a time
//   [[noreturn]] void InflateFailed(uint8_t why);   the stream is not sound
//                               (INFLATE_BROKEN, INFLATE_TOO_FAR, INFLATE_LENGTH)
// and defines the window itself, InflateWindow: an array of INFLATE_WINDOW_BYTES bytes
// or a pointer to them. Everything defined here has internal linkage, so the installer
// and relpack each keep their own copy and a program that links both (the damage sweep)
// links two decoders, each with its own I/O.
//
// Inflate reads at most the body's bytes and writes at most the decoded length it is
// told; a stream that wants more of either, leaves bytes of the body unread, decodes to
// fewer bytes, or breaks a rule of the format fails at once, so nothing here has to
// carry a failure back. Bits are read one at a time in 8 and 16 bits: on DOS every
// 32-bit operation costs a prefix.
#pragma once
#include <stdint.h>

#include "package/format/inflate.h"

namespace {

// A canonical Huffman code: how many codes there are of each length, and the symbols in
// code order (a distance code uses 30 of them).
struct HuffmanCode {
    uint16_t Count[16];
    uint16_t Symbol[288];
};

struct InflateState {
    uint8_t Byte;          // what is left of the byte being read, the next bit lowest
    uint8_t BitsLeft;      // bits of it not yet taken
    uint8_t Wrapped;       // 1 once the window has been filled: every distance reaches
    uint16_t At;           // next byte of the window
    int32_t InputLeft;     // bytes of the body not yet read
    int32_t OutputLeft;    // bytes still to be decoded
    HuffmanCode Literals, Distances;
    uint8_t Lengths[288 + 32];  // the code lengths of a block's two codes
};
InflateState Inflater;

// The order in which a dynamic block gives the lengths of the code-length code.
const uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// The next bit of the stream.
__attribute__((noinline)) uint8_t TakeBit() {
    InflateState& s = Inflater;
    if (!s.BitsLeft) {
        if (--s.InputLeft < 0) InflateFailed(INFLATE_BROKEN);
        s.Byte = InflateInput();
        s.BitsLeft = 8;
    }
    uint8_t bit = (uint8_t)(s.Byte & 1);
    s.Byte = (uint8_t)(s.Byte >> 1);
    s.BitsLeft--;
    return bit;
}

// The next n bits (n <= 16), the first read lowest.
__attribute__((noinline)) uint16_t TakeBits(uint8_t n) {
    uint16_t value = 0;
    for (uint8_t k = 0; k < n; k++) value = (uint16_t)(value | (uint16_t)TakeBit() << k);
    return value;
}

// Builds a code from the lengths of symbols 0 to n-1 (0: the symbol has no code).
__attribute__((noinline)) void BuildCode(HuffmanCode& code, const uint8_t* lengths, uint16_t n) {
    uint16_t next[16];
    for (uint8_t k = 0; k < 16; k++) code.Count[k] = 0;
    for (uint16_t i = 0; i < n; i++) code.Count[lengths[i]]++;
    uint16_t at = 0;
    for (uint8_t k = 1; k < 16; k++) {
        next[k] = at;
        at = (uint16_t)(at + code.Count[k]);
    }
    for (uint16_t i = 0; i < n; i++)
        if (lengths[i]) code.Symbol[next[lengths[i]]++] = i;
}

// The next symbol of a code, one bit at a time; a code the lengths left unused fails.
// Value is how far the bits read run past the codes of their length, so it is never
// below -Count and the index never leaves the symbols, whatever the lengths were.
__attribute__((noinline)) uint16_t DecodeSymbol(const HuffmanCode& code) {
    int16_t value = 0, index = 0;
    for (uint8_t length = 1; length < 16; length++) {
        value = (int16_t)(2 * value + TakeBit() - code.Count[length]);
        index = (int16_t)(index + code.Count[length]);
        if (value < 0) return code.Symbol[index + value];
    }
    InflateFailed(INFLATE_BROKEN);
}

__attribute__((noinline)) void PutByte(uint8_t byte) {
    InflateState& s = Inflater;
    if (--s.OutputLeft < 0) InflateFailed(INFLATE_LENGTH);
    InflateWindow[s.At++] = byte;
    if (s.At == INFLATE_WINDOW_BYTES) {
        InflateOutput(InflateWindow, s.At);
        s.At = 0;
        s.Wrapped = 1;
    }
}

// Base value and extra bits of a length (group 2: symbols 257 and on, less 257) or a
// distance (group 1) code: the first 2 << group codes stand for themselves, then each
// run of 1 << group codes doubles the step.
__attribute__((noinline)) uint16_t LengthOrDistance(uint16_t index, uint8_t group, uint8_t offset) {
    uint8_t extra = (uint8_t)(index >> group);
    if (extra) extra--;
    if (extra) index = (uint16_t)(((index & ((1 << group) - 1)) | 1 << group) << extra);
    return (uint16_t)(index + offset + TakeBits(extra));
}

// The block's two codes from the lengths of its literals and then its distances.
__attribute__((noinline)) void BuildCodes(uint16_t literals, uint8_t distances) {
    InflateState& s = Inflater;
    BuildCode(s.Literals, s.Lengths, literals);
    BuildCode(s.Distances, s.Lengths + literals, distances);
}

// A dynamic block's header: its two codes, given by way of the code-length code.
// The codes 16, 17 and 18 repeat: the last length 3-6 times, 0 3-10 or 11-138 times.
void ReadDynamicCodes() {
    static const uint8_t REPEAT_BITS[3] = {2, 3, 7};
    static const uint8_t REPEAT_BASE[3] = {3, 3, 11};
    InflateState& s = Inflater;
    uint16_t literals = (uint16_t)(TakeBits(5) + 257);
    uint8_t distances = (uint8_t)(TakeBits(5) + 1);
    uint8_t lengthCodes = (uint8_t)(TakeBits(4) + 4);
    // Counts up to 288 and 32 fit the codes; the symbols past 285 and 29 that they would
    // add are refused where they are decoded.
    for (uint8_t k = 0; k < 19; k++) s.Lengths[CODE_LENGTH_ORDER[k]] = k < lengthCodes ? (uint8_t)TakeBits(3) : 0;
    BuildCode(s.Distances, s.Lengths, 19);
    uint16_t total = (uint16_t)(literals + distances);
    for (uint16_t i = 0; i < total;) {
        uint16_t symbol = DecodeSymbol(s.Distances);
        if (symbol < 16) {
            s.Lengths[i++] = (uint8_t)symbol;
            continue;
        }
        symbol = (uint16_t)(symbol - 16);
        uint8_t fill = 0;
        if (!symbol) {
            if (!i) InflateFailed(INFLATE_BROKEN);
            fill = s.Lengths[i - 1];
        }
        uint16_t repeat = (uint16_t)(REPEAT_BASE[symbol] + TakeBits(REPEAT_BITS[symbol]));
        if (i + repeat > total) InflateFailed(INFLATE_BROKEN);
        while (repeat--) s.Lengths[i++] = fill;
    }
    BuildCodes(literals, distances);
}

// The fixed codes, as runs of code lengths: literals 0-143 8 bits, 144-255 9, 256-279 7,
// 280-287 8, and 30 distances of 5 bits.
void FixedCodes() {
    static const uint8_t RUNS[5][2] = {{144, 8}, {112, 9}, {24, 7}, {8, 8}, {30, 5}};
    uint8_t* length = Inflater.Lengths;
    for (uint8_t r = 0; r < 5; r++)
        for (uint8_t k = RUNS[r][0]; k; k--) *length++ = RUNS[r][1];
    BuildCodes(288, 30);
}

// Decodes a body of bodyBytes bytes that must give exactly decodedBytes bytes.
void Inflate(int32_t bodyBytes, int32_t decodedBytes) {
    InflateState& s = Inflater;
    s.BitsLeft = 0;
    s.Wrapped = 0;
    s.At = 0;
    s.InputLeft = bodyBytes;
    s.OutputLeft = decodedBytes;
    uint16_t last;
    do {
        last = TakeBits(1);
        uint16_t type = TakeBits(2);
        if (type == 0) {
            // A stored block starts at a byte: the bits left of the current one go.
            s.BitsLeft = 0;
            uint16_t length = TakeBits(16);
            if ((uint16_t)~TakeBits(16) != length) InflateFailed(INFLATE_BROKEN);
            while (length--) PutByte((uint8_t)TakeBits(8));
            continue;
        }
        if (type == 1) FixedCodes();
        else if (type == 2) ReadDynamicCodes();
        else InflateFailed(INFLATE_BROKEN);
        for (;;) {
            uint16_t symbol = DecodeSymbol(s.Literals);
            if (symbol < 256) {
                PutByte((uint8_t)symbol);
                continue;
            }
            if (symbol == 256) break;
            symbol = (uint16_t)(symbol - 257);
            if (symbol >= 29) InflateFailed(INFLATE_BROKEN);
            uint16_t length = symbol == 28 ? 258 : LengthOrDistance(symbol, 2, 3);
            uint16_t code = DecodeSymbol(s.Distances);
            if (code >= 30) InflateFailed(INFLATE_BROKEN);
            uint16_t distance = LengthOrDistance(code, 1, 1);
            if (distance > INFLATE_WINDOW_BYTES || (!s.Wrapped && distance > s.At)) InflateFailed(INFLATE_TOO_FAR);
            while (length--) PutByte(InflateWindow[(uint16_t)(s.At - distance) & (INFLATE_WINDOW_BYTES - 1)]);
        }
    } while (!last);
    if (s.At) InflateOutput(InflateWindow, s.At);
    if (s.InputLeft) InflateFailed(INFLATE_BROKEN);
    if (s.OutputLeft) InflateFailed(INFLATE_LENGTH);
}

}  // namespace
