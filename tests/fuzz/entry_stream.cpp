// The extended index's one pass over any payload, handed over in the pieces the input's
// first bytes choose: it ends (no hang), names an entry within the count, gives the same
// verdict whatever the pieces, and calls sound only an index whose every entry lands
// below the destination: a directory path of 8.3 levels with no drive, no "." or "..",
// no leading "\", its parent made before it; a file of a plain 8.3 name in an open
// folder; no name taken twice in one folder.
#include <string.h>

#include <set>
#include <string>
#include <vector>

#include "fuzz_support.h"
#include "package/format/entry_stream.h"

namespace {

Verdict Pass(const uint8_t* payload, size_t size, uint16_t count, uint8_t deepest, size_t piece, StreamCheck& check) {
    StreamBegin(check, count, deepest);
    for (size_t at = 0; at < size; at += piece)
        StreamFeed(check, payload + at, uint32_t(size - at < piece ? size - at : piece));
    Verdict index = StreamEnd(check);
    return index ? index : check.BadBody ? MakeVerdict(FAULT_BODY_CRC, check.BadBody) : VERDICT_SOUND;
}

bool PlainLevel(const std::string& level) {
    if (level.empty() || level == "." || level == ".." || level.size() > 12) return false;
    for (unsigned char c : level)
        if (c < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || (c >= 'a' && c <= 'z')) return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint16_t count = uint16_t(data[0] | data[1] << 8);
    if (!count) return 0;  // the block's count: CheckIndex refuses a block that declares none
    uint8_t deepest = data[2];
    size_t piece = size_t(data[3] % 64) + 1;
    const uint8_t* payload = data + 4;
    size -= 4;
    static StreamCheck whole, pieces;
    Verdict verdict = Pass(payload, size, count, deepest, size ? size : 1, whole);
    fuzz::Require(Pass(payload, size, count, deepest, piece, pieces) == verdict, "the pieces changed the verdict");
    fuzz::Require(VerdictEntry(verdict) <= count, "a verdict names an entry past the count");
    if (verdict != VERDICT_SOUND) return 0;
    // Walk the headers again, independently, as a reader would.
    std::vector<std::string> open;  // the open folders' paths, from the destination on
    std::set<std::string> taken;    // folder path + "|" + installed name
    size_t at = 0;
    for (uint32_t number = 1; number <= count; number++) {
        uint16_t n = uint16_t(number);
        fuzz::Require(at + STREAM_FIXED_BYTES <= size, "a sound index past the payload");
        StreamHeader h{};
        memcpy(&h, payload + at, STREAM_FIXED_BYTES);
        fuzz::Require(h.NameLength >= 1 && h.NameLength <= sizeof h.Name, "a name length out of range passed");
        memcpy(h.Name, payload + at + STREAM_FIXED_BYTES, h.NameLength);
        std::string name(reinterpret_cast<const char*>(h.Name), h.NameLength);
        fuzz::Require(h.Number == n, "a header out of its place passed");
        fuzz::Require(h.Size >= 0 && h.DecodedSize >= 0, "a negative size passed");
        if (h.Kind == KIND_DIRECTORY) {
            fuzz::Require(h.Size == 0 && h.Flags == 0 && name.size() <= deepest, "a directory's fields passed");
            std::vector<std::string> levels;
            for (size_t begin = 0;;) {
                size_t cut = name.find('\\', begin);
                levels.push_back(name.substr(begin, cut == std::string::npos ? std::string::npos : cut - begin));
                if (cut == std::string::npos) break;
                begin = cut + 1;
            }
            for (const auto& level : levels) fuzz::Require(PlainLevel(level), "a directory level that leaves its place");
            fuzz::Require(levels.size() <= open.size() + 1, "a directory whose parent is not open");
            std::string parent = name.substr(0, name.size() - levels.back().size());
            if (!parent.empty()) parent.pop_back();
            fuzz::Require(levels.size() == 1 || open[levels.size() - 2] == parent, "a directory of another parent");
            fuzz::Require(taken.insert(parent + "|" + levels.back()).second, "a name taken twice in a folder");
            open.resize(levels.size() - 1);
            open.push_back(name);
        } else {
            fuzz::Require(h.Kind == KIND_FILE || h.Kind == KIND_DEFLATED, "a kind passed");
            fuzz::Require(PlainLevel(name), "a file name that leaves its folder");
            fuzz::Require(h.Level <= open.size(), "a file in a folder that is not open");
            open.resize(h.Level);
            std::string installed = name;
            if (installed.back() == '_' && !(h.Flags & FLAG_AS_IS)) installed.back() = 'C';
            fuzz::Require(taken.insert((h.Level ? open.back() : "") + "|" + installed).second,
                          "a name taken twice in a folder");
        }
        at += HeaderBytes(h) + size_t(h.Size);
    }
    fuzz::Require(at <= size, "a sound index past the payload");
    return 0;
}
