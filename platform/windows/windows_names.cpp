// Contract (platform/machine.h): none (names for the files layer).
// Code page 437 names to UTF-16 and back, through the one table of the terminal's glyphs.
#include "windows_names.h"

#include <stdint.h>

#include "platform/host/terminal/terminal_io.h"

std::wstring WideOfDos(const std::string& dos) {
    std::wstring wide;
    wide.reserve(dos.size());
    for (unsigned char c : dos) wide += c < 0x80 ? (wchar_t)c : (wchar_t)CP437_UNICODE[c];
    return wide;
}

std::string DosOfWide(const std::wstring& wide) {
    std::string dos;
    dos.reserve(wide.size());
    for (wchar_t w : wide) {
        if (w < 0x80) {
            dos += (char)w;
            continue;
        }
        int found = -1;
        for (int k = 0x80; k < 256 && found < 0; k++)
            if (CP437_UNICODE[k] == (uint16_t)w) found = k;
        if (found < 0) return std::string();
        dos += (char)found;
    }
    return dos;
}
