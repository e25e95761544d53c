// Contract (platform/machine.h): none (the key words the front ends hand out for item 1).
// The PC keyboard's scan codes for the characters a US keyboard types, so both front
// ends hand out the (scan code, character) words the BIOS would.
#include <string.h>

#include "host.h"

uint16_t PcKeyForChar(uint8_t character) {
    // Each row lists the characters of consecutive scan codes, from the code given.
    static const struct {
        uint8_t First;
        const char* Plain;
        const char* Shifted;
    } ROWS[] = {
        {0x02, "1234567890-=", "!@#$%^&*()_+"},
        {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
        {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
        {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
    };
    uint8_t scan = 0;
    switch (character) {
        case 27: scan = 0x01; break;
        case 8: scan = 0x0E; break;
        case 9: scan = 0x0F; break;
        case 13: scan = 0x1C; break;
        case 10: scan = 0x1C; break;  // Ctrl-Enter
        case ' ': scan = 0x39; break;
        case 127: scan = 0x0E; break;
        default:
            if (character >= 1 && character <= 26) {
                // Ctrl-letter comes from the letter's key.
                for (const auto& r : ROWS) {
                    const char* at = strchr(r.Plain, 'a' + character - 1);
                    if (at) scan = (uint8_t)(r.First + (at - r.Plain));
                }
                break;
            }
            if (character > ' ' && character < 127) {
                for (const auto& r : ROWS) {
                    const char* at = strchr(r.Plain, character);
                    if (at) scan = (uint8_t)(r.First + (at - r.Plain));
                    at = strchr(r.Shifted, character);
                    if (at) scan = (uint8_t)(r.First + (at - r.Shifted));
                }
            }
            break;
    }
    return (uint16_t)(scan << 8 | character);
}
