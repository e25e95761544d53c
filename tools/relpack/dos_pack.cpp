// The packed DOS image: stream format, packer, unpacker and the image around the stream
// (docs/format.md, "The packed DOS image", says it all for a reader).
//
// The stream, as platform/dos/depack.S reads it: control bits are taken from the top of
// a control byte down, and a new control byte is the next stream byte at the moment the
// last one runs out; raw bytes (literals, offsets' low bytes) are the next stream byte
// when they are read. A number N >= 1 ("gamma") is its bits below the leading 1, each as
// a 0 bit and then the bit, ended by a 1 bit: 1 costs 1 bit, 2-3 cost 3, 4-7 cost 5.
//   after a match (and at the start): 0 = literals: gamma(count), the bytes
//                                     1 = new match
//   after literals:                   0 = match at the last offset: gamma(length)
//                                     1 = new match
//   new match: gamma(high + 1), where high is (offset - 1) >> 8, 256 ending the stream;
//              the byte (offset - 1) & 255; gamma(length - 1), length >= 2.
#include "dos_pack.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <string>

#include "block.h"
#include "error.h"
#include "files.h"
#include "target.h"
#include "platform/crc32.h"

namespace relpack {

const std::vector<uint8_t>& DepackStub() {
    static const std::vector<uint8_t> stub = {
#include "depack_stub.inc"
    };
    return stub;
}

namespace {

uint32_t GammaBits(uint32_t v) { return 2 * uint32_t(31 - __builtin_clz(v)) + 1; }

const uint32_t END_HIGH = 256;
const size_t CHAIN_DEPTH = 1024;          // earlier places with the same two bytes tried
const size_t LENGTH_STEPS = 64;           // every length up to this is tried, then the longest
const size_t LONGEST = 1024;              // matches are cut here: a longer one saves a few bits

uint32_t NewMatchBits(size_t offset, size_t length) {
    return 1 + GammaBits(uint32_t((offset - 1) >> 8) + 1) + 8 + GammaBits(uint32_t(length - 1));
}

class BitWriter {
public:
    void Bit(int b) {
        if (left_ == 0) {
            control_ = out_.size();
            out_.push_back(0);
            left_ = 8;
        }
        --left_;
        if (b) out_[control_] |= uint8_t(1 << left_);
    }
    void Byte(uint8_t v) { out_.push_back(v); }
    void Gamma(uint32_t v) {
        int top = 31 - __builtin_clz(v);
        for (int k = top - 1; k >= 0; --k) {
            Bit(0);
            Bit((v >> k) & 1);
        }
        Bit(1);
    }
    std::vector<uint8_t> Take() { return std::move(out_); }

private:
    std::vector<uint8_t> out_;
    size_t control_ = 0;
    int left_ = 0;
};

// One way of reaching a position: the token that ends there and where it started.
struct Step {
    int64_t cost = INT64_MAX;
    uint32_t from = 0;      // the token's first position
    uint8_t fromState = 0;  // 0: after a match, 1: after literals
    uint32_t offset = 0;    // a match's offset (0 for literals); after a match, the last offset
    bool rep = false;
};

size_t MatchLength(const uint8_t* data, size_t length, size_t at, size_t offset) {
    size_t n = 0;
    while (n < LONGEST && at + n < length && data[at + n] == data[at + n - offset]) ++n;
    return n;
}

}  // namespace

std::vector<uint8_t> PackStream(const uint8_t* data, size_t n) {
    // Shortest path over (position, state) by bits; the offset a match at the last offset
    // reuses is the one on the best path to the literals before it.
    std::vector<Step> after(n + 1), literals(n + 1);  // state 0 and state 1
    after[0].cost = 0;
    std::vector<uint32_t> head(65536, UINT32_MAX), chain(n, UINT32_MAX);
    // Literal runs: for every length class [2^j, 2^(j+1)) the cheapest start, kept in a
    // window that slides with the position. The depacker counts in 16 bits: runs stay
    // under 65,536 bytes (an image is shorter than that anyway).
    const int CLASSES = 16;
    std::deque<uint32_t> window[CLASSES];
    auto runBase = [&](uint32_t k) { return after[k].cost - 8 * int64_t(k); };
    std::vector<std::pair<size_t, size_t>> found;  // (length, offset), lengths rising

    auto relax = [&](size_t to, int64_t cost, uint32_t from, uint8_t fromState, uint32_t offset, bool rep) {
        if (cost < after[to].cost) after[to] = {cost, from, fromState, offset, rep};
    };

    for (size_t i = 0; i <= n; ++i) {
        // Literals ending here, from a match (or the start) at k < i.
        for (int j = 0; j < CLASSES; ++j) {
            size_t lo = size_t(1) << j;
            if (i >= lo && after[i - lo].cost != INT64_MAX) {
                uint32_t k = uint32_t(i - lo);
                while (!window[j].empty() && runBase(window[j].back()) >= runBase(k)) window[j].pop_back();
                window[j].push_back(k);
            }
            while (!window[j].empty() && window[j].front() + (size_t(2) << j) <= i) window[j].pop_front();
            if (!window[j].empty()) {
                uint32_t k = window[j].front();
                int64_t cost = runBase(k) + 8 * int64_t(i) + 1 + GammaBits(uint32_t(i - k));
                if (cost < literals[i].cost) literals[i] = {cost, k, 0, after[k].offset, false};
            }
        }
        if (i == n) break;
        // Matches from here: first at the last offset, after literals.
        if (literals[i].cost != INT64_MAX && literals[i].offset && literals[i].offset <= i) {
            size_t offset = literals[i].offset, longest = MatchLength(data, n, i, offset);
            for (size_t l = 1; l <= longest; ++l) {
                if (l > LENGTH_STEPS && l != longest) l = longest;
                relax(i + l, literals[i].cost + 1 + GammaBits(uint32_t(l)), uint32_t(i), 1, uint32_t(offset), true);
            }
        }
        // New matches: for each length, the nearest offset that gives it.
        found.clear();
        if (i + 1 < n) {
            uint32_t key = data[i] | (data[i + 1] << 8);
            size_t best = 1, depth = 0;
            for (uint32_t at = head[key]; at != UINT32_MAX && depth < CHAIN_DEPTH; at = chain[at], ++depth) {
                size_t offset = i - at;
                if (offset > 0xFFFF) break;
                if (i + best >= n || data[i + best] != data[at + best]) continue;  // not longer
                size_t l = MatchLength(data, n, i, offset);
                if (l > best) {
                    found.push_back({l, offset});
                    best = l;
                    if (i + l == n || l >= LONGEST) break;
                }
            }
            chain[i] = head[key];
            head[key] = uint32_t(i);
        }
        bool fromLiterals = literals[i].cost < after[i].cost;
        int64_t base = fromLiterals ? literals[i].cost : after[i].cost;
        if (base != INT64_MAX) {
            size_t shorter = 1;
            for (auto [longest, offset] : found) {
                for (size_t l = shorter + 1; l <= longest; ++l) {
                    if (l > LENGTH_STEPS && l != longest) l = longest;
                    relax(i + l, base + NewMatchBits(offset, l), uint32_t(i), fromLiterals, uint32_t(offset), false);
                }
                shorter = longest;
            }
        }
    }

    // Back from the end: the tokens in reverse, then written forward.
    struct Token {
        bool literal;
        uint32_t at, length, offset;
        bool rep;
    };
    std::vector<Token> tokens;
    uint8_t state = literals[n].cost < after[n].cost ? 1 : 0;
    for (size_t i = n; i > 0;) {
        const Step& s = state ? literals[i] : after[i];
        tokens.push_back({state == 1, s.from, uint32_t(i - s.from), s.offset, s.rep});
        i = s.from;
        state = state ? 0 : s.fromState;
    }
    std::reverse(tokens.begin(), tokens.end());
    BitWriter w;
    for (const Token& t : tokens) {
        if (t.literal) {
            w.Bit(0);
            w.Gamma(t.length);
            for (uint32_t k = 0; k < t.length; ++k) w.Byte(data[t.at + k]);
        } else if (t.rep) {
            w.Bit(0);
            w.Gamma(t.length);
        } else {
            w.Bit(1);
            w.Gamma(((t.offset - 1) >> 8) + 1);
            w.Byte(uint8_t((t.offset - 1) & 0xFF));
            w.Gamma(t.length - 1);
        }
    }
    w.Bit(1);
    w.Gamma(END_HIGH);
    return w.Take();
}

bool UnpackStream(const uint8_t* stream, size_t length, size_t limit, std::vector<uint8_t>& out, size_t* consumed) {
    out.clear();
    size_t at = 0;
    unsigned control = 0, left = 0;
    bool overrun = false;
    auto byte = [&]() -> unsigned {
        if (at >= length) {
            overrun = true;
            return 0;
        }
        return stream[at++];
    };
    auto bit = [&]() -> unsigned {
        if (left == 0) {
            control = byte();
            left = 8;
        }
        --left;
        return (control >> left) & 1;
    };
    // A number past the depacker's 16-bit count is a fault (and not a long loop).
    auto gamma = [&]() -> uint32_t {
        uint32_t v = 1;
        while (!bit() && !overrun) {
            v = v * 2 + bit();
            if (v > 0xFFFF) overrun = true;
        }
        return v;
    };
    auto copy = [&](size_t offset, size_t count) {
        if (offset == 0 || offset > out.size() || out.size() + count > limit) return false;
        for (size_t k = 0; k < count; ++k) out.push_back(out[out.size() - offset]);
        return true;
    };
    size_t last = 0;
    bool afterLiterals = false;
    for (;;) {
        unsigned flag = bit();
        if (overrun) return false;
        if (!flag && !afterLiterals) {
            uint32_t count = gamma();
            if (overrun || out.size() + count > limit || count > length - at) return false;
            out.insert(out.end(), stream + at, stream + at + count);
            at += count;
            afterLiterals = true;
            continue;
        }
        if (!flag) {
            uint32_t count = gamma();
            if (overrun || !copy(last, count)) return false;
        } else {
            uint32_t high = gamma();
            if (overrun || high > END_HIGH) return false;
            if (high == END_HIGH) break;
            uint32_t low = byte();
            uint32_t count = gamma();
            if (overrun) return false;
            last = ((high - 1) << 8 | low) + 1;
            if (!copy(last, size_t(count) + 1)) return false;
        }
        afterLiterals = false;
    }
    if (consumed) *consumed = at;
    return true;
}

// Each 66h E8h (a call with a 32-bit displacement) found scanning from
// the start, up to 6 bytes before the end, has its displacement turned into displacement
// plus the field's address in memory (100h + its offset), and the scan goes on behind
// the field; calls of one routine then pack alike. The scan finds the same places in the
// filtered bytes, so unpacking turns them back.
void FilterCalls(std::vector<uint8_t>& module, bool pack) {
    for (size_t p = 0; p + 6 <= module.size();) {
        if (module[p] != 0x66 || module[p + 1] != 0xE8) {
            ++p;
            continue;
        }
        uint32_t v, field = uint32_t(DOS_LOAD_ADDRESS + p + 2);
        std::memcpy(&v, &module[p + 2], 4);
        v = pack ? v + field : v - field;
        std::memcpy(&module[p + 2], &v, 4);
        p += 6;
    }
}

namespace {

bool HoldsOneBlock(const std::vector<uint8_t>& module) {
    auto found = SignaturePositions(module.data(), module.size());
    return found.size() == 1 && found[0] + sizeof(PackageData) <= module.size();
}

void Put16(uint8_t* at, uint32_t v) {
    at[0] = uint8_t(v);
    at[1] = uint8_t(v >> 8);
}

}  // namespace

bool UnpackDosImage(const uint8_t* file, size_t length, std::vector<uint8_t>& module, bool* packedStub) {
    const std::vector<uint8_t>& stub = DepackStub();
    if (length < MZ_HEADER_BYTES || file[0] != 'M' || file[1] != 'Z' || file[28] != 'R' || file[29] != 'P')
        return false;
    // Where the stream starts, from the header: a stub of another length is read too.
    size_t streamAt = size_t(file[30] | file[31] << 8);
    if (streamAt < MZ_HEADER_BYTES || streamAt > length) return false;
    bool unpacked = UnpackStream(file + streamAt, length - streamAt, MAX_MODULE, module);
    if (unpacked) FilterCalls(module, false);
    if (!unpacked || !HoldsOneBlock(module)) {
        module.clear();
        return false;
    }
    if (packedStub)
        *packedStub = streamAt == MZ_HEADER_BYTES + stub.size() &&
                      std::memcmp(file + MZ_HEADER_BYTES, stub.data(), stub.size() - 6) == 0;
    return true;
}

std::vector<uint8_t> DosStubModule(const std::vector<uint8_t>& stub) {
    std::vector<uint8_t> module;
    if (UnpackDosImage(stub.data(), stub.size(), module)) return module;
    if (stub.size() < MZ_HEADER_BYTES) return {};
    return std::vector<uint8_t>(stub.begin() + MZ_HEADER_BYTES, stub.end());
}

std::vector<uint8_t> PackDosImage(std::vector<uint8_t> module, size_t position, PackageData& block) {
    const std::vector<uint8_t>& stub = DepackStub();
    const size_t TRAILER = 6;  // the CRC balance and the mark
    size_t length = 0;         // the packed image's length, tried until the stream fits it
    std::vector<uint8_t> stream;
    for (int round = 0;; ++round) {
        if (round == 64) Refuse("the DOS image's payload offset found no fixed point");
        block.PayloadOffset = int32_t(length);
        SealImage(module, position, block);
        std::vector<uint8_t> filtered = module;
        FilterCalls(filtered, true);
        stream = PackStream(filtered.data(), filtered.size());
        size_t need = MZ_HEADER_BYTES + stub.size() + stream.size() + TRAILER;
        if (need > length) {
            length = need;
            continue;
        }
        // Memory past a cut must not show the mark where this image's last word goes:
        // after a run, the unpacked image lies there. One byte more moves it off: the
        // mark's two bytes differ, so no two places in a row hold it.
        size_t markAt = length - 2 - MZ_HEADER_BYTES;
        if (markAt + 1 < module.size() && module[markAt] == (DOS_IMAGE_MARK & 0xFF) &&
            module[markAt + 1] == (DOS_IMAGE_MARK >> 8)) {
            length += 1;
            continue;
        }
        break;
    }
    // DOS loads the image at 100h; the stub moves its depacker and the stream (at most
    // the whole loaded image) below DEPACK_TOP, clear of both the loaded image and the
    // module growing from 100h.
    size_t loaded = length - MZ_HEADER_BYTES;
    if (DOS_LOAD_ADDRESS + module.size() + loaded > DEPACK_TOP || DOS_LOAD_ADDRESS + 2 * loaded > DEPACK_TOP)
        Refuse("the DOS image of " + std::to_string(module.size() + MZ_HEADER_BYTES) + " bytes (" +
               std::to_string(length) + " packed) cannot unpack within its 64 KB segment: the image and the "
               "packed image together must stay under " + std::to_string(DEPACK_TOP - DOS_LOAD_ADDRESS) + " bytes");

    std::vector<uint8_t> image(length, 0);
    uint8_t* h = image.data();
    uint32_t loadEnd = DOS_LOAD_ADDRESS + uint32_t(loaded);
    uint32_t extra = (0x10000 - loadEnd + 15) / 16;  // the rest of the segment, in paragraphs
    h[0] = 'M';
    h[1] = 'Z';
    Put16(h + 2, uint32_t(length % 512));
    Put16(h + 4, uint32_t((length + 511) / 512));
    Put16(h + 8, MZ_HEADER_BYTES / 16);
    Put16(h + 10, extra);
    Put16(h + 12, extra);
    Put16(h + 14, 0xFFF0);  // SS: the PSP's segment
    Put16(h + 16, 0xFFFE);  // SP
    Put16(h + 20, DOS_LOAD_ADDRESS);
    Put16(h + 22, 0xFFF0);  // CS: the PSP's segment
    Put16(h + 24, 0x1C);
    // No relocations are read at 1Ch: there relpack notes the format and where the
    // stream starts, for itself.
    h[28] = 'R';
    h[29] = 'P';
    Put16(h + 30, uint32_t(MZ_HEADER_BYTES + stub.size()));
    std::memcpy(h + MZ_HEADER_BYTES, stub.data(), stub.size());
    uint8_t* params = h + MZ_HEADER_BYTES + stub.size() - 6;
    Put16(params, loadEnd);
    uint32_t headerRegister = ~FoldCrc(0, h, CopyCount(MZ_HEADER_BYTES));
    std::memcpy(params + 2, &headerRegister, 4);
    std::memcpy(h + MZ_HEADER_BYTES + stub.size(), stream.data(), stream.size());
    Put16(h + length - 2, DOS_IMAGE_MARK);
    BalanceCrc(image, length - TRAILER, IMAGE_CRC);
    return image;
}

void StampPackedStub(const std::filesystem::path& stub, const std::filesystem::path& packed) {
    std::vector<uint8_t> bytes = ReadWholeFile(stub);
    std::string name = stub.string();
    if (KindOf(bytes.data(), bytes.size()) != StubKind::DOS_MZ) Refuse(name + " is not a DOS MZ program");
    CheckMzImage(bytes.data(), bytes.size(), name);
    std::vector<uint8_t> module = DosStubModule(bytes);
    size_t position = StubBlockPosition(module.data(), module.size(), name);
    PackageData block = ReadBlockAt(module.data(), position);
    std::vector<uint8_t> image = PackDosImage(module, position, block);
    TempOutput out(packed);
    out.Write(image.data(), image.size());
    out.Commit(true);
}

}  // namespace relpack
