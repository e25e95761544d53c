// Index validation: what makes an index safe to install from. Every name stays a plain
// 8.3 name in the directory being written and is taken there once, and the sizes can
// never run past the payload or wrap around.
#include "package/format/index_check.h"
#include "package/format/temp_names.h"

// Characters below 80h that DOS allows in a name, one bit each: the digits, the
// capitals and !#$%&'()-@^_`{} and ~. A table rather than a search of the list (size:
// 34 bytes on DOS).
static const uint8_t NAME_CHARS[16] = {0, 0, 0, 0, 0xFA, 0x23, 0xFF, 0x03,
                                       0xFF, 0xFF, 0xFF, 0xC7, 0x01, 0x00, 0x00, 0x68};

bool NameCharacter(uint8_t c) { return c >= 0x80 || (NAME_CHARS[c >> 3] >> (c & 7) & 1); }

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

uint8_t NameRule(const uint8_t* name, uint8_t length) {
    if (length > 12) return RULE_NAME_LENGTH;
    uint8_t base = length;  // the dot's place, or the length without one
    for (uint8_t k = 0; k < length; k++) {
        uint8_t c = name[k];
        if (c == '.') {
            if (base != length) return RULE_NAME_DOTS;
            base = k;
        } else if (!NameCharacter(c)) {
            return RULE_NAME_CHARACTER;
        }
    }
    if ((uint8_t)(base - 1) > 7) return RULE_NAME_BASE;
    // The dot and the extension take 0 or 2 to 4 characters: bits 0, 2, 3 and 4 of 1Dh
    // (size: 18 bytes on DOS against two comparisons).
    if (!(0x1D >> (uint8_t)(length - base) & 1)) return RULE_NAME_EXTENSION;
    // The temporary names stand behind the devices in one list.
    // One walk over the devices and the temporary names behind them; which of the two
    // a name is matters only for the words.
    if (AnyLike(name, length, RESERVED_NAMES)) return RULE_RESERVED_NAME;
    return 0;
}

uint8_t EntryRule(const IndexEntry& entry) {
    // A word-coded name's decoded form ends in "C" where the name has its "_": no device
    // or temporary name ends so, and the form stays 8.3, so it is sound when the name is.
    if (uint8_t rule = NameRule(entry.Name, entry.NameLength)) return rule;
    if (entry.Size < 0) return RULE_NEGATIVE_SIZE;
    // (A deflated body of no bytes passes here and fails to inflate.)
    if (entry.Kind == KIND_DIRECTORY) return entry.Size ? RULE_DIRECTORY_SIZE : 0;
    return entry.Kind <= KIND_DEFLATED ? 0 : RULE_KIND;
}

// The last byte of the name an entry of kind file (1) or directory (0) installs under.
static uint8_t LastInstalled(const PackageData& block, const IndexEntry* entry, uint8_t file) {
    // A directory's flags are 0: only a file's name is decoded.
    return InstalledLast(entry->Name, entry->NameLength, file ? block.FileFlags[entry - block.FileIndex] : FLAG_AS_IS);
}

uint8_t NameClashEntry;

// Out of line: inlined into CheckIndex's loop it makes the loop spill its registers
// (size: 48 bytes on DOS).
__attribute__((noinline)) uint8_t NameClash(const PackageData& block, uint8_t n) {
    const IndexEntry* index = block.FileIndex;
    // The destination holds the directories and the files before them; a directory holds
    // the files behind it, up to the next directory entry. A stored and a deflated file
    // are both files: kinds are worked out as bits, 1 for a file.
    const IndexEntry& entry = index[n];
    uint8_t file = entry.Kind != KIND_DIRECTORY, seen = 0, rule = 0;  // seen: a directory entry so far
    for (const IndexEntry* other = index; other < &entry; other++) {
        uint8_t kind = other->Kind != KIND_DIRECTORY, differ = kind ^ file;
        seen |= kind ^ 1;
        // Apart: a directory from a file (whose place begins behind it, so that what
        // was found before lies elsewhere too), or a file behind a directory from a
        // directory.
        if (differ & (file | seen)) {
            if (file) rule = 0;
            continue;
        }
        // The length and every byte but the last, from the length field on.
        const uint8_t* a = &other->NameLength;
        const uint8_t* b = &entry.NameLength;
        uint8_t k = *b;
        while (k && a[k - 1] == b[k - 1]) k--;
        if (k || LastInstalled(block, other, kind) != LastInstalled(block, &entry, file)) continue;
        rule = RULE_DUPLICATE + differ;
        NameClashEntry = (uint8_t)(other - index + 1);
    }
    return rule;
}

Verdict CheckIndex(const PackageData& block, int32_t payloadLength) {
    uint8_t count = block.EntryCount;
    // The extended layout's index is checked as the payload streams by.
    if (!count && block.StreamCount) return VERDICT_SOUND;
    if (count < 1 || count > MAX_ENTRIES || block.StreamCount) return MakeVerdict(RULE_COUNT, 0);
    // Each size is below 2^31, so what fitted so far plus one size fits in 32 unsigned
    // bits: the sum may wrap only after the first entry that does not fit is found.
    Verdict beyond = VERDICT_SOUND;
    uint32_t sum = 0;
    for (uint8_t n = 0; n < count; n++) {
        const IndexEntry& entry = block.FileIndex[n];
        uint8_t rule = EntryRule(entry);
        if (!rule) rule = NameClash(block, n);
        if (!rule && block.DecodedSize[n] < 0) rule = RULE_NEGATIVE_DECODED;
        if (!rule && (block.FileFlags[n] & ~(FLAG_EXECUTABLE | FLAG_AS_IS) || (entry.Kind == KIND_DIRECTORY && block.FileFlags[n])))
            rule = RULE_FLAGS;
        if (rule) return MakeVerdict(rule, (uint8_t)(n + 1));
        sum += (uint32_t)entry.Size;
        if (!beyond && sum > (uint32_t)payloadLength) beyond = MakeVerdict(RULE_BEYOND_PAYLOAD, (uint8_t)(n + 1));
    }
    return beyond;
}
