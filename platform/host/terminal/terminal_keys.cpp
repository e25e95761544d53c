// Contract (platform/machine.h): none (the terminal's key translation).
// Typed terminal bytes into BIOS key words: the escape sequences of xterm-like terminals
// and the Linux console for the cursor and function keys, and Alt with a key, become
// extended keys (character 0, the PC scan code), 127 is Backspace, Ctrl-C the break, and
// UTF-8 becomes the code page 437 byte.
#include <string.h>

#include "terminal_io.h"

namespace {

const uint16_t KEY_ESCAPE = 0x011B;

// "CSI n ~" keys.
uint16_t TildeKey(int number) {
    switch (number) {
        case 1: case 7: return PcExtendedKey(0x47);  // Home
        case 2: return PcExtendedKey(0x52);          // Insert
        case 3: return PcExtendedKey(0x53);          // Delete
        case 4: case 8: return PcExtendedKey(0x4F);  // End
        case 5: return PcExtendedKey(0x49);          // Page Up
        case 6: return PcExtendedKey(0x51);          // Page Down
        case 23: return PcExtendedKey(0x85);         // F11
        case 24: return PcExtendedKey(0x86);         // F12
        default:
            if (number >= 11 && number <= 15) {
                return PcExtendedKey((uint8_t)(0x3B + number - 11));  // F1-F5
            }
            if (number >= 17 && number <= 21) {
                return PcExtendedKey((uint8_t)(0x40 + number - 17));  // F6-F10
            }
            return 0;
    }
}

// The final letter of "CSI ... X" or "SS3 X".
uint16_t LetterKey(char letter) {
    switch (letter) {
        case 'A': return PcExtendedKey(0x48);
        case 'B': return PcExtendedKey(0x50);
        case 'C': return PcExtendedKey(0x4D);
        case 'D': return PcExtendedKey(0x4B);
        case 'H': return PcExtendedKey(0x47);
        case 'F': return PcExtendedKey(0x4F);
        case 'P': return PcExtendedKey(0x3B);
        case 'Q': return PcExtendedKey(0x3C);
        case 'R': return PcExtendedKey(0x3D);
        case 'S': return PcExtendedKey(0x3E);
        case 'Z': return PcExtendedKey(0x0F);  // Shift-Tab
        default: return 0;
    }
}

uint16_t CharacterKey(uint8_t c) {
    if (c == 3) return TERMINAL_BREAK;
    if (c == 127) return 0x0E08;
    if (c == 0) return 0x0300;  // Ctrl-@, as the BIOS gives it
    return PcKeyForChar(c);
}

// Bytes of the UTF-8 sequence a lead byte starts; 0 for a byte that starts none.
size_t Utf8Length(uint8_t lead) {
    if (lead >= 0xC2 && lead <= 0xDF) return 2;
    if (lead >= 0xE0 && lead <= 0xEF) return 3;
    if (lead >= 0xF0 && lead <= 0xF4) return 4;
    return 0;
}

uint16_t Cp437Key(uint32_t codePoint) {
    for (int b = 128; b < 256; b++) {
        if (CP437_UNICODE[b] == codePoint) return (uint16_t)b;
    }
    for (int b = 1; b < 32; b++) {
        if (CP437_UNICODE[b] == codePoint) return PcKeyForChar((uint8_t)b);
    }
    return 0;
}

}  // namespace

void DecodeTerminalKeys(std::string& input, bool timedOut, std::vector<uint16_t>& keys) {
    size_t at = 0;
    while (at < input.size()) {
        uint8_t c = (uint8_t)input[at];
        size_t left = input.size() - at;
        if (c == 0x1B) {
            if (left == 1) {
                if (!timedOut) break;
                keys.push_back(KEY_ESCAPE);
                at++;
                continue;
            }
            char kind = input[at + 1];
            if (kind == '[') {
                // Linux console F1-F5: ESC [ [ A..E.
                if (left >= 3 && input[at + 2] == '[') {
                    if (left == 3) {
                        if (!timedOut) break;
                        at = input.size();
                        continue;
                    }
                    char letter = input[at + 3];
                    if (letter >= 'A' && letter <= 'E') {
                        keys.push_back(PcExtendedKey((uint8_t)(0x3B + letter - 'A')));
                    }
                    at += 4;
                    continue;
                }
                size_t end = at + 2;
                while (end < input.size() && (uint8_t)input[end] >= 0x20 &&
                       (uint8_t)input[end] <= 0x3F) {
                    end++;
                }
                if (end == input.size()) {
                    if (!timedOut) break;
                    at = input.size();  // a sequence cut off: dropped
                    continue;
                }
                char final = input[end];
                uint16_t key = 0;
                if (final == '~') {
                    // The number before any ";modifiers", capped: no key has more than
                    // two digits, and a long run of them must not overflow.
                    int number = 0;
                    for (size_t k = at + 2; k < end && input[k] >= '0' && input[k] <= '9'; k++)
                        number = number < 1000 ? number * 10 + (input[k] - '0') : number;
                    key = TildeKey(number);
                } else {
                    key = LetterKey(final);  // modifiers ("1;5A") are ignored
                }
                if (key) keys.push_back(key);
                at = end + 1;
                continue;
            }
            if (kind == 'O') {
                if (left == 2) {
                    if (!timedOut) break;
                    at = input.size();
                    continue;
                }
                char letter = input[at + 2];
                uint16_t key = letter == 'M' ? 0x1C0D : LetterKey(letter);
                if (key) keys.push_back(key);
                at += 3;
                continue;
            }
            // Alt with a printable key: the BIOS gives its scan code and no character.
            // Anything else behind the Escape is a key of its own.
            if ((uint8_t)kind > ' ' && (uint8_t)kind < 127) {
                keys.push_back(PcExtendedKey((uint8_t)(PcKeyForChar((uint8_t)kind) >> 8)));
                at += 2;
                continue;
            }
            keys.push_back(KEY_ESCAPE);
            at++;
            continue;
        }
        if (c < 0x80) {
            keys.push_back(CharacterKey(c));
            at++;
            continue;
        }
        size_t length = Utf8Length(c);
        if (length == 0) {
            at++;  // a stray continuation byte
            continue;
        }
        if (left < length) {
            if (!timedOut) break;
            at = input.size();
            continue;
        }
        uint32_t codePoint = c & (0x7F >> length);
        bool valid = true;
        for (size_t k = 1; k < length; k++) {
            uint8_t next = (uint8_t)input[at + k];
            if ((next & 0xC0) != 0x80) valid = false;
            codePoint = codePoint << 6 | (next & 0x3F);
        }
        if (!valid) {
            at++;
            continue;
        }
        if (uint16_t key = Cp437Key(codePoint)) keys.push_back(key);
        at += length;
    }
    input.erase(0, at);
}
