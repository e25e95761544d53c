// Index validation: what makes an index safe to install from. Every name stays a plain
// 8.3 name in the directory being written, and the sizes can never run past the payload
// or wrap around.
#include "package/index_check.h"
#include "package/temp_names.h"

// Characters 20h to 7Fh that DOS allows in a name, one bit each: the digits, the
// capitals and !#$%&'()-@^_`{} and ~ (lower case never: DOS keeps names in upper case).
// Bytes from 80h are allowed too.
static const uint8_t NAME_CHARS[12] = {0xFA, 0x23, 0xFF, 0x03, 0xFF, 0xFF, 0xFF, 0xC7,
                                       0x01, 0x00, 0x00, 0x68};
// Device names, each ended by a zero, the list by an empty one.
static const char DEVICES[] = "CON\0PRN\0AUX\0NUL\0COM1\0COM2\0COM3\0COM4\0LPT1\0LPT2\0LPT3\0CLOCK$\0";

// name is pattern, where a '#' of the pattern stands for a digit 1 to 9.
static bool Like(const uint8_t* name, uint8_t length, const char* pattern) {
    uint8_t k = 0;
    for (; k < length; k++) {
        uint8_t p = (uint8_t)pattern[k];
        if (!p || (p == '#' ? (uint8_t)(name[k] - '1') > 8 : name[k] != p)) return false;
    }
    return !pattern[k];
}

bool IsTempName(const uint8_t* name, uint8_t length) {
    return Like(name, length, TEMP_PAYLOAD_NAME) || Like(name, length, TEMP_PAYLOAD_NUMBERED) ||
           Like(name, length, TEMP_DECODE_NAME) || Like(name, length, TEMP_DECODE_NUMBERED);
}

static bool SoundName(const uint8_t* name, uint8_t length) {
    uint8_t base = 0, ext = 0, dots = 0;
    for (uint8_t k = 0; k < length; k++) {
        uint8_t c = name[k];
        bool legal = c >= 0x80 || (c >= 0x20 && (NAME_CHARS[(c - 0x20) >> 3] >> (c & 7) & 1));
        if (c == '.') {
            dots++;
        } else if (!legal) {
            return false;
        } else if (dots) {
            ext++;
        } else {
            base++;
        }
    }
    if (base < 1 || base > 8 || dots > 1 || ext > 3 || dots > ext) return false;
    for (const char* device = DEVICES; *device; device++) {
        uint8_t k = 0;
        while (device[k] && k < base && name[k] == (uint8_t)device[k]) k++;
        if (!device[k] && k == base) return false;
        while (*device) device++;
    }
    return !IsTempName(name, length);
}

bool SoundEntry(const IndexEntry& entry) {
    // A word-coded name's decoded form ends in "C" where the name has its "_": no device
    // or temporary name ends so, and the form stays 8.3, so it is sound when the name is.
    if (entry.NameLength > 12 || !SoundName(entry.Name, entry.NameLength) || entry.Size < 0) return false;
    return entry.Kind == KIND_FILE || (entry.Kind == KIND_DIRECTORY && entry.Size == 0);
}

uint8_t CheckIndex(const PackageData& block, int32_t payloadLength) {
    uint8_t count = block.EntryCount;
    if (count < 1 || count > MAX_ENTRIES) return INDEX_DAMAGED;
    for (uint8_t n = 0; n < count; n++)
        if (!SoundEntry(block.FileIndex[n])) return INDEX_DAMAGED;
    // Each size is below 2^31, so what fitted so far plus one size fits in 32 unsigned
    // bits: stopping at the first entry that does not fit rules out overflow.
    uint32_t sum = 0;
    for (uint8_t n = 0; n < count; n++) {
        sum += (uint32_t)block.FileIndex[n].Size;
        if (sum > (uint32_t)payloadLength) return (uint8_t)(n + 1);
    }
    return INDEX_SOUND;
}
