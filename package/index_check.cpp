// Index validation: what makes an index safe to install from. Every name stays a plain
// 8.3 name in the directory being written, and the sizes can never run past the payload
// or wrap around.
#include "package/index_check.h"
#include "package/temp_names.h"

// Characters below 80h that DOS allows in a name, one bit each: the digits, the
// capitals and !#$%&'()-@^_`{} and ~ (lower case never: DOS keeps names in upper case).
// Bytes from 80h are allowed too.
static const uint8_t NAME_CHARS[16] = {0, 0, 0, 0, 0xFA, 0x23, 0xFF, 0x03,
                                       0xFF, 0xFF, 0xFF, 0xC7, 0x01, 0x00, 0x00, 0x68};

// True when name is one of the packed names from list on, where a '#' stands for a
// digit 1 to 9 and a name without a dot (a device) also stands for itself with any
// extension. The name has at most one dot, so a name of the list that holds one
// matches it whole.
static bool AnyLike(const uint8_t* name, uint8_t length, const char* list) {
    const uint8_t* end = name + length;
    for (; *list; list++) {
        const uint8_t* c = name;
        for (uint8_t p; (p = (uint8_t)*list) != 0 && c < end; list++, c++)
            if (p == '#' ? (uint8_t)(*c - '1') > 8 : *c != p) break;
        if (!*list && (c == end || *c == '.')) return true;
        while (*list) list++;
    }
    return false;
}

bool IsTempName(const uint8_t* name, uint8_t length) { return AnyLike(name, length, TEMP_NAMES); }

bool SoundEntry(const IndexEntry& entry) {
    // A word-coded name's decoded form ends in "C" where the name has its "_": no device
    // or temporary name ends so, and the form stays 8.3, so it is sound when the name is.
    const uint8_t* name = entry.Name;
    uint8_t length = entry.NameLength;
    if (length > 12) return false;
    uint8_t base = length;  // the dot's place, or the length without one
    for (uint8_t k = 0; k < length; k++) {
        uint8_t c = name[k];
        if (c == '.') {
            if (base != length) return false;
            base = k;
        } else if (c < 0x80 && !(NAME_CHARS[c >> 3] >> (c & 7) & 1)) {
            return false;
        }
    }
    // The dot and the extension take 0 or 2 to 4 characters: bits 0, 2, 3 and 4 of 1Dh.
    uint8_t ext = (uint8_t)(length - base);
    if ((uint8_t)(base - 1) > 7 || !(0x1D >> ext & 1)) return false;
    if (AnyLike(name, length, RESERVED_NAMES) || entry.Size < 0) return false;
    // (A deflated body of no bytes passes here and fails to inflate.)
    return entry.Kind <= KIND_DEFLATED && (entry.Kind != KIND_DIRECTORY || entry.Size == 0);
}

uint8_t CheckIndex(const PackageData& block, int32_t payloadLength) {
    uint8_t count = block.EntryCount;
    if (count < 1 || count > MAX_ENTRIES) return INDEX_DAMAGED;
    // Each size is below 2^31, so what fitted so far plus one size fits in 32 unsigned
    // bits: the sum may wrap only after the first entry that does not fit is found.
    uint8_t verdict = INDEX_SOUND;
    uint32_t sum = 0;
    for (uint8_t n = 0; n < count; n++) {
        const IndexEntry& entry = block.FileIndex[n];
        if (!SoundEntry(entry) || block.DecodedSize[n] < 0) return INDEX_DAMAGED;
        sum += (uint32_t)entry.Size;
        if (!verdict && sum > (uint32_t)payloadLength) verdict = (uint8_t)(n + 1);
    }
    return verdict;
}
