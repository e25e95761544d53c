// The key-script reader of the DOS harness and the script stub.
#include "tests/common/key_script.h"

// Turns key-script text into key words in the caller's array. ParseScript cuts the text into lines
// and passes each to ParseKeys, which decodes escapes through HexDigit, where a character that is
// no hex digit counts as 0. Both parsers stop without an error once the array is full.
static uint8_t HexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return (uint8_t)(c - '0');
    if (c >= 'a' && c <= 'f') return (uint8_t)(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return (uint8_t)(c - 'A' + 10);
    return 0;
}

uint16_t ParseKeys(const uint8_t* text, uint16_t count, uint16_t* keys, uint16_t capacity) {
    uint16_t n = 0;
    uint16_t k = 0;
    while (k < count && n < capacity) {
        uint8_t c = text[k++];
        uint16_t key = c;
        if (c == '\\' && k < count) {
            uint8_t e = text[k++];
            switch (e) {
                case 'r': key = 0x1C0D; break;
                case 'e': key = 0x011B; break;
                case 'b': key = 0x0E08; break;
                case 't': key = 0x0F09; break;
                case 's': key = ' '; break;
                case 'B': key = KEY_BREAK; break;
                // Stores no key, so a line of just this escape still yields its burst end.
                case 'n': continue;
                case 'x':
                case 'k': {
                    uint8_t value = 0;
                    // With fewer than two characters left, value stays 0 and a leftover character
                    // becomes a key itself.
                    if (k + 2 <= count) {
                        value = (uint8_t)(HexDigit(text[k]) << 4 | HexDigit(text[k + 1]));
                        k += 2;
                    }
                    // \x41 gives 0x0041, \k3B gives 0x3B00.
                    key = e == 'x' ? value : (uint16_t)(value << 8);
                    break;
                }
                default: key = e; break;
            }
        }
        keys[n++] = key;
    }
    return n;
}

uint16_t ParseScript(const uint8_t* text, uint16_t count, uint16_t* keys, uint16_t capacity) {
    uint16_t n = 0;
    uint16_t k = 0;
    while (k < count && n + 1 < capacity) {
        uint16_t start = k;
        while (k < count && text[k] != '\n' && text[k] != '\r') k++;
        uint16_t length = k - start;
        while (k < count && (text[k] == '\n' || text[k] == '\r')) k++;
        if (length == 0 || text[start] == '#') continue;
        // One slot stays free for the burst end: with capacity 10 and n at 4, at most 5 keys are
        // stored.
        n += ParseKeys(text + start, length, keys + n, (uint16_t)(capacity - 1 - n));
        keys[n++] = KEY_BURST_END;
    }
    return n;
}
