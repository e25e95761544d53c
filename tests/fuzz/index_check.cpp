// The installer's index validation over any index and payload length: an index it calls
// sound holds 1 to 25 entries, each a plain name that stays in the directory being
// written (no separator, drive, "." or "..", control character or temporary name), a
// directory of size 0, no negative size, no name taken twice, and sizes that the payload
// holds whole; an entry it names past the payload is the first whose body runs past it.
#include <string.h>

#include "fuzz_support.h"
#include "package/format/index_check.h"

static bool PlainName(const IndexEntry& e) {
    if (e.NameLength < 1 || e.NameLength > 12) return false;
    if (e.NameLength == 1 && e.Name[0] == '.') return false;
    if (e.NameLength == 2 && e.Name[0] == '.' && e.Name[1] == '.') return false;
    for (int k = 0; k < e.NameLength; k++) {
        uint8_t c = e.Name[k];
        if (c < 0x20 || c == '\\' || c == '/' || c == ':' || c == '*' || c == '?') return false;
    }
    return !IsTempName(e.Name, e.NameLength);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static PackageData block;
    memset(&block, 0, sizeof block);
    if (size < 5) return 0;
    int32_t payload;
    memcpy(&payload, data, 4);
    payload &= 0x7FFFFFFF;  // a payload length is never negative
    block.EntryCount = data[4];
    size_t index = size - 5 < sizeof block.FileIndex ? size - 5 : sizeof block.FileIndex;
    memcpy(block.FileIndex, data + 5, index);

    Verdict verdict = CheckIndex(block, payload);
    if (verdict != VERDICT_SOUND && VerdictRule(verdict) != RULE_BEYOND_PAYLOAD) {
        fuzz::Require(VerdictEntry(verdict) <= block.EntryCount, "a rule named for an entry beyond the count");
        return 0;
    }
    fuzz::Require(block.EntryCount >= 1 && block.EntryCount <= MAX_ENTRIES, "a count out of range passed");
    int64_t sum = 0;
    for (int n = 0; n < block.EntryCount; n++) {
        const IndexEntry& e = block.FileIndex[n];
        fuzz::Require(PlainName(e), "a name that is no plain name passed");
        fuzz::Require(e.Kind == KIND_FILE || e.Kind == KIND_DEFLATED || (e.Kind == KIND_DIRECTORY && e.Size == 0),
                      "a kind or a directory size passed");
        fuzz::Require(e.Size >= 0, "a negative size passed");
        for (int k = 0; k < n; k++)
            fuzz::Require(block.FileIndex[k].NameLength != e.NameLength ||
                              memcmp(block.FileIndex[k].Name, e.Name, e.NameLength) != 0 ||
                              block.FileIndex[k].Kind != e.Kind || e.Kind != KIND_DIRECTORY,
                          "a directory named twice passed");
        int64_t before = sum;
        sum += e.Size;
        if (verdict == MakeVerdict(RULE_BEYOND_PAYLOAD, uint8_t(n + 1))) {
            fuzz::Require(before <= payload && sum > payload, "the wrong entry named as cut off");
            return 0;
        }
        fuzz::Require(sum <= payload, "an entry past the payload passed");
    }
    fuzz::Require(verdict == VERDICT_SOUND, "an entry number beyond the count");
    return 0;
}
