// The raw deflate (RFC 1951) decoder that the installer and relpack share: small enough
// for the DOS program, with no heap and a 16 KB window, so a package is deflated with a
// window of that size (zlib's windowBits -14).
//
// It is source to be included, once, by each program part that inflates. Before the
// include that part declares the three routines through which the decoder meets the
// world, with whatever linkage suits it (the installer's are external, declared in
// platform/inflate_stream.h and defined in package/inflate_file.cpp; relpack's are in an
// unnamed namespace):
//   uint16_t InflateInputBytes(const uint8_t** bytes, uint16_t most);   the next bytes
//                               of the stream in place: 1 to most of them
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
// carry a failure back. The rules are zlib's (with its window held to 16 KB), so that a
// stream this decoder takes is one that every other decoder takes too, with the same
// bytes: a code whose lengths over-subscribe it or leave it incomplete is refused, save
// a literal or distance code of one symbol of one bit (which the format allows for a
// block of one distance, and zlib for a code of the end of the block alone).
//
// Codes are decoded through tables built for each block: the first 9 bits (literals and
// lengths) or 7 bits (distances, and a dynamic block's code-length code) of a code index
// its symbol and length at once, and only a longer code is walked bit by bit. The bits
// come through a 32-bit buffer straight from the input's own buffer, two bytes at a time
// in the decoding loop; the counts of the loops are 16-bit, as on DOS every 32-bit
// operation costs a prefix. A symbol is one look-up, not a walk of up to 15 bits: 2 MB
// of text installed in DOSBox at 20,000 cycles in 2.53 s so, 9.83 s bit by bit
// (bench/dos).
#pragma once
#include <stdint.h>

#include "package/format/inflate.h"

namespace {

const uint8_t LITERAL_TABLE_BITS = 9;
const uint8_t DISTANCE_TABLE_BITS = 7;  // at least 7: the code-length code's longest
const uint8_t CODE_LENGTHS = 0, LITERALS = 1, DISTANCES = 2;  // the codes, for BuildCode

// A canonical Huffman code: how many codes there are of each length, its symbols in code
// order (LiteralSymbols, DistanceSymbols), and its table (LiteralTable, DistanceTable):
// for each value of its first bits read, the symbol and (bits 12 to 15) the length of
// the code they begin, or 0 when the code is longer than the table (or unused).
struct HuffmanCode {
    uint16_t Count[16];
    uint16_t* Symbol;
};

struct InflateState {
    uint32_t Hold;         // bits read and not yet taken, the next lowest
    uint8_t Bits;          // how many
    uint8_t Padding;       // zero bytes of Hold's top that lie past the body (at most 4)
    const uint8_t* In;     // the input's bytes in hand
    const uint8_t* InEnd;
    uint8_t Wrapped;       // 1 once the window has been filled: every distance reaches
    uint8_t FixedBuilt;    // 1 while the tables hold the fixed codes
    uint16_t At;           // next byte of the window
    int32_t InputLeft;     // bytes of the body not yet in hand
    int32_t OutputLeft;    // bytes still to be handed out
    HuffmanCode Literals, Distances;
};
uint16_t LiteralSymbols[288], DistanceSymbols[32];
InflateState Inflater = {.Literals = {{}, LiteralSymbols}, .Distances = {{}, DistanceSymbols}};
uint16_t DistanceTable[1 << DISTANCE_TABLE_BITS];
// The code lengths of a block's two codes are read into the literals' table, which is
// filled from them last of all: no byte of the segment is spent on them.
union {
    uint16_t Table[1 << LITERAL_TABLE_BITS];
    uint8_t Lengths[288 + 32];
} LiteralArea;
uint16_t* const LiteralTable = LiteralArea.Table;
uint8_t* const CodeLengths = LiteralArea.Lengths;

// The order in which a dynamic block gives the lengths of the code-length code.
const uint8_t CODE_LENGTH_ORDER[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

const uint8_t NO_BYTE[1] = {0};

// More input in hand: the body's next bytes, or past the body a zero byte that must
// never be taken: the tables look a whole 9 bits ahead, which may run past the last code
// of a body, and a look that took one of those bits before shows here, at the next
// byte, or at the end.
__attribute__((noinline)) void NextInput() {
    InflateState& s = Inflater;
    if (s.InputLeft) {
        uint16_t n = InflateInputBytes(&s.In, s.InputLeft < 0xFFFF ? (uint16_t)s.InputLeft : (uint16_t)0xFFFF);
        s.InEnd = s.In + n;
        s.InputLeft -= n;
    } else {
        if (s.Bits < (uint8_t)(8 * s.Padding)) InflateFailed(INFLATE_BROKEN);
        s.Padding++;
        s.In = NO_BYTE;
        s.InEnd = NO_BYTE + 1;
    }
}

// At least n bits (n <= 25) in the bit buffer.
__attribute__((noinline)) void NeedBits(uint8_t n) {
    InflateState& s = Inflater;
    while (s.Bits < n) {
        if (s.In == s.InEnd) NextInput();
        s.Hold |= (uint32_t)*s.In++ << s.Bits;
        s.Bits = (uint8_t)(s.Bits + 8);
    }
}

// A failure for what the stream holds: but a stream that ran past its body first is one
// that is cut short, whatever the bits made of its end meant.
[[noreturn]] __attribute__((noinline)) void StreamFailed(uint8_t why) {
    InflateState& s = Inflater;
    InflateFailed(s.Bits < (uint8_t)(8 * s.Padding) ? INFLATE_BROKEN : why);
}

__attribute__((always_inline)) inline void DropBits(uint8_t n) {
    InflateState& s = Inflater;
    s.Hold >>= n;
    s.Bits = (uint8_t)(s.Bits - n);
}

// The next n bits (n <= 16), the first read lowest.
__attribute__((always_inline)) inline uint16_t NextBits(uint8_t n) {
    InflateState& s = Inflater;
    if (s.Bits < n) NeedBits(n);
    uint16_t value = (uint16_t)(s.Hold & ((1u << n) - 1));
    DropBits(n);
    return value;
}
__attribute__((noinline)) uint16_t TakeBits(uint8_t n) { return NextBits(n); }

// Builds a code from the lengths of symbols 0 to n-1 (0: the symbol has no code), or
// fails when the lengths do not make one that may be used.
__attribute__((noinline)) void BuildCode(HuffmanCode& code, const uint8_t* lengths, uint16_t n, uint8_t which) {
    uint16_t* table = which == LITERALS ? LiteralTable : DistanceTable;
    uint8_t tableBits = which == LITERALS ? LITERAL_TABLE_BITS : DISTANCE_TABLE_BITS;
    uint16_t next[16];
    for (uint8_t k = 0; k < 16; k++) code.Count[k] = 0;
    for (uint16_t i = 0; i < n; i++) code.Count[lengths[i]]++;
    code.Count[0] = 0;
    // Left: the codes of this length not yet given; none may be wanting, and none left
    // over but in the case of one code of one bit.
    uint16_t left = 1, at = 0;
    uint8_t longest = 0;
    for (uint8_t k = 1; k < 16; k++) {
        left = (uint16_t)(2 * left);
        if (code.Count[k] > left) InflateFailed(INFLATE_BROKEN);
        left = (uint16_t)(left - code.Count[k]);
        if (code.Count[k]) longest = k;
        next[k] = at;
        at = (uint16_t)(at + code.Count[k]);
    }
    if (left && (which == CODE_LENGTHS || longest > 1)) InflateFailed(INFLATE_BROKEN);
    for (uint16_t i = 0; i < n; i++)
        if (lengths[i]) code.Symbol[next[lengths[i]]++] = i;
    // The table: each code of up to its bits fills every entry whose low bits are it
    // (read first, so reversed); the others stay 0.
    uint16_t size = (uint16_t)(1u << tableBits);
    for (uint16_t k = 0; k < size; k++) table[k] = 0;
    uint16_t value = 0, index = 0;
    for (uint8_t length = 1; length < 16; length++) {
        for (uint16_t k = code.Count[length]; k; k--) {
            uint16_t reversed = 0;
            for (uint8_t b = 0; b < length; b++) reversed = (uint16_t)(reversed << 1 | (value >> b & 1));
            uint16_t entry = (uint16_t)(code.Symbol[index++] | length << 12);
            if (length <= tableBits)
                for (uint16_t r = reversed; r < size; r = (uint16_t)(r + (1u << length))) table[r] = entry;
            value++;
        }
        value = (uint16_t)(value << 1);
    }
}

// The next symbol of a code whose table does not hold it, one bit at a time; a code the
// lengths left unused fails. Value is how far the bits read run past the codes of their
// length, so it is never below -Count and the index never leaves the symbols.
__attribute__((noinline)) uint16_t DecodeLongSymbol(const HuffmanCode& code) {
    int16_t value = 0, index = 0;
    for (uint8_t length = 1; length < 16; length++) {
        value = (int16_t)(2 * value + TakeBits(1) - code.Count[length]);
        index = (int16_t)(index + code.Count[length]);
        if (value < 0) return code.Symbol[index + value];
    }
    InflateFailed(INFLATE_BROKEN);
}

// The next symbol of a code: through its table when the code is short enough. The
// decoding loop has 16 bits in the buffer already (filled: 1).
__attribute__((always_inline)) inline uint16_t DecodeSymbol(const HuffmanCode& code, const uint16_t* table,
                                                            uint8_t tableBits, uint8_t filled = 0) {
    InflateState& s = Inflater;
    if (!filled && s.Bits < tableBits) NeedBits(tableBits);
    uint16_t entry = table[s.Hold & ((1u << tableBits) - 1)];
    if (!(entry >> 12)) return DecodeLongSymbol(code);
    DropBits((uint8_t)(entry >> 12));
    return (uint16_t)(entry & 0x1FF);
}

__attribute__((noinline)) uint16_t DecodeLength() {
    return DecodeSymbol(Inflater.Distances, DistanceTable, DISTANCE_TABLE_BITS);
}

// Hands the window out and starts it again; never more bytes than are still to come.
__attribute__((noinline)) void FlushWindow() {
    InflateState& s = Inflater;
    if (s.OutputLeft < (int32_t)s.At) StreamFailed(INFLATE_LENGTH);
    s.OutputLeft -= s.At;
    InflateOutput(InflateWindow, s.At);
    s.At = 0;
    s.Wrapped = 1;
}

__attribute__((always_inline)) inline void PutByte(uint8_t byte) {
    InflateState& s = Inflater;
    InflateWindow[s.At++] = byte;
    if (s.At == INFLATE_WINDOW_BYTES) FlushWindow();
}

// Base values and extra bits of the length (symbols 257 to 285, less 257) and distance
// codes.
const uint16_t LENGTH_BASE[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t LENGTH_EXTRA[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t DISTANCE_BASE[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                    33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t DISTANCE_EXTRA[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

// At least 16 bits in the buffer, two bytes at a time while the input in hand has them.
__attribute__((always_inline)) inline void FillBits16() {
    InflateState& s = Inflater;
    if (s.Bits < 16) {
        if (s.InEnd - s.In >= 2) {
            s.Hold |= (uint32_t)(s.In[0] | s.In[1] << 8) << s.Bits;
            s.In += 2;
            s.Bits = (uint8_t)(s.Bits + 16);
        } else {
            NeedBits(16);
        }
    }
}

// The block's two codes from the lengths of its literals and then its distances.
__attribute__((noinline)) void BuildCodes(uint16_t literals, uint8_t distances) {
    InflateState& s = Inflater;
    // A block must be able to end. The literals' code comes last, as its table is
    // where the lengths are.
    if (!CodeLengths[256]) InflateFailed(INFLATE_BROKEN);
    BuildCode(s.Distances, CodeLengths + literals, distances, DISTANCES);
    BuildCode(s.Literals, CodeLengths, literals, LITERALS);
}

// A dynamic block's header: its two codes, given by way of the code-length code (built
// in the distances' place). The codes 16, 17 and 18 repeat: the last length 3-6 times,
// 0 3-10 or 11-138 times.
void ReadDynamicCodes() {
    static const uint8_t REPEAT_BITS[3] = {2, 3, 7};
    static const uint8_t REPEAT_BASE[3] = {3, 3, 11};
    InflateState& s = Inflater;
    s.FixedBuilt = 0;
    uint16_t literals = (uint16_t)(TakeBits(5) + 257);
    uint8_t distances = (uint8_t)(TakeBits(5) + 1);
    uint8_t lengthCodes = (uint8_t)(TakeBits(4) + 4);
    if (literals > 286 || distances > 30) InflateFailed(INFLATE_BROKEN);
    for (uint8_t k = 0; k < 19; k++) CodeLengths[CODE_LENGTH_ORDER[k]] = k < lengthCodes ? (uint8_t)TakeBits(3) : 0;
    BuildCode(s.Distances, CodeLengths, 19, CODE_LENGTHS);
    uint16_t total = (uint16_t)(literals + distances);
    for (uint16_t i = 0; i < total;) {
        uint16_t symbol = DecodeLength();
        if (symbol < 16) {
            CodeLengths[i++] = (uint8_t)symbol;
            continue;
        }
        symbol = (uint16_t)(symbol - 16);
        uint8_t fill = 0;
        if (!symbol) {
            if (!i) InflateFailed(INFLATE_BROKEN);
            fill = CodeLengths[i - 1];
        }
        uint16_t repeat = (uint16_t)(REPEAT_BASE[symbol] + TakeBits(REPEAT_BITS[symbol]));
        if (i + repeat > total) InflateFailed(INFLATE_BROKEN);
        while (repeat--) CodeLengths[i++] = fill;
    }
    BuildCodes(literals, distances);
}

// The fixed codes, as runs of code lengths: literals 0-143 8 bits, 144-255 9, 256-279 7,
// 280-287 8, and 32 distances of 5 bits (of which 30 and 31 are refused where they are
// decoded, as are literals 286 and 287). Built once, and again only after a dynamic
// block has put its own codes in the tables.
void FixedCodes() {
    static const uint8_t RUNS[5][2] = {{144, 8}, {112, 9}, {24, 7}, {8, 8}, {32, 5}};
    InflateState& s = Inflater;
    if (s.FixedBuilt) return;
    uint8_t* length = CodeLengths;
    for (uint8_t r = 0; r < 5; r++)
        for (uint8_t k = RUNS[r][0]; k; k--) *length++ = RUNS[r][1];
    BuildCodes(288, 32);
    s.FixedBuilt = 1;
}

// A block's codes, literal by literal and copy by copy, until its end.
void InflateCodes() {
    InflateState& s = Inflater;
    for (;;) {
        FillBits16();
        uint16_t symbol = DecodeSymbol(s.Literals, LiteralTable, LITERAL_TABLE_BITS, 1);
        if (symbol < 256) {
            PutByte((uint8_t)symbol);
            continue;
        }
        if (symbol == 256) return;
        symbol = (uint16_t)(symbol - 257);
        if (symbol >= 29) InflateFailed(INFLATE_BROKEN);
        uint16_t length = LENGTH_BASE[symbol];
        if (LENGTH_EXTRA[symbol]) length = (uint16_t)(length + NextBits(LENGTH_EXTRA[symbol]));
        FillBits16();
        uint16_t code = DecodeSymbol(s.Distances, DistanceTable, DISTANCE_TABLE_BITS, 1);
        if (code >= 30) InflateFailed(INFLATE_BROKEN);
        uint16_t distance = (uint16_t)(DISTANCE_BASE[code] + NextBits(DISTANCE_EXTRA[code]));
        if (distance > INFLATE_WINDOW_BYTES || (!s.Wrapped && distance > s.At)) StreamFailed(INFLATE_TOO_FAR);
        if (distance <= s.At && s.At + length < INFLATE_WINDOW_BYTES) {
            // Within the window as it stands: a straight copy, forward, byte by byte,
            // as a copy may overlap what it writes (a run repeats its first bytes).
            uint8_t* to = InflateWindow + s.At;
            const uint8_t* from = to - distance;
            s.At = (uint16_t)(s.At + length);
#if defined(__i386__)
            // The 386's string move is that copy, one instruction for all of it.
            asm volatile("rep movsb" : "+D"(to), "+S"(from), "+c"(length) : : "memory");
#else
            do *to++ = *from++;
            while (--length);
#endif
        } else {
            while (length--) PutByte(InflateWindow[(uint16_t)(s.At - distance) & (INFLATE_WINDOW_BYTES - 1)]);
        }
    }
}

// Decodes a body of bodyBytes bytes that must give exactly decodedBytes bytes.
void Inflate(int32_t bodyBytes, int32_t decodedBytes) {
    InflateState& s = Inflater;
    s.Hold = 0;
    s.Bits = 0;
    s.Padding = 0;
    s.Wrapped = 0;
    s.At = 0;
    s.InputLeft = bodyBytes;
    s.In = s.InEnd = 0;
    s.OutputLeft = decodedBytes;
    uint16_t last;
    do {
        last = TakeBits(1);
        uint16_t type = TakeBits(2);
        if (type == 0) {
            // A stored block starts at a byte: the bits left of the current one go.
            DropBits((uint8_t)(s.Bits & 7));
            uint16_t length = TakeBits(16);
            if ((uint16_t)~TakeBits(16) != length) InflateFailed(INFLATE_BROKEN);
            // What the bit buffer holds first (whole bytes now), then the input in place.
            for (; length && s.Bits; length--) PutByte((uint8_t)TakeBits(8));
            while (length) {
                if (s.In == s.InEnd) {
                    if (s.Padding || !s.InputLeft) InflateFailed(INFLATE_BROKEN);
                    NextInput();
                }
                PutByte(*s.In++);
                length--;
            }
            continue;
        }
        if (type == 1) FixedCodes();
        else if (type == 2) ReadDynamicCodes();
        else InflateFailed(INFLATE_BROKEN);
        InflateCodes();
    } while (!last);
    // Nothing taken past the body, and nothing of it left but the bits of its last byte.
    if (s.Bits < (uint8_t)(8 * s.Padding) || s.Bits - 8 * s.Padding >= 8 || s.In != s.InEnd || s.InputLeft)
        InflateFailed(INFLATE_BROKEN);
    if (s.OutputLeft != (int32_t)s.At) InflateFailed(INFLATE_LENGTH);
    if (s.At) InflateOutput(InflateWindow, s.At);
}

}  // namespace
