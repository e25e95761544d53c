// Contract (platform/machine.h): none (the 8.3 names DosFindFirst matches, for the files layers).
// DOS's 8.3 names as its directory search compares them: eleven blank-padded characters,
// a pattern's "*" standing for the rest of its part. The host's and the Windows stub's
// files layers match the names their systems list with these.
#include <string.h>

#include <string>

#include "host.h"
#include "platform/text.h"

bool ElevenChars(const std::string& name, char out[11], bool pattern) {
    memset(out, ' ', 11);
    size_t dot = name.find('.');
    std::string base = name.substr(0, dot);
    std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    if (ext.find('.') != std::string::npos) return false;
    if (base.size() > 8 && !(pattern && base.find('*') != std::string::npos)) return false;
    if (ext.size() > 3 && !(pattern && ext.find('*') != std::string::npos)) return false;
    if (base.empty() && !pattern) return false;
    auto fill = [&](const std::string& part, char* field, size_t width) {
        for (size_t k = 0, j = 0; k < part.size() && j < width; k++) {
            if (part[k] == '*') {
                while (j < width) field[j++] = '?';
            } else {
                field[j++] = (char)UpperChar((uint8_t)part[k]);
            }
        }
    };
    fill(base, out, 8);
    fill(ext, out + 8, 3);
    return true;
}

bool MatchesPattern(const char pattern[11], const std::string& name) {
    char eleven[11];
    if (!ElevenChars(name, eleven, false)) return false;
    for (int k = 0; k < 11; k++) {
        if (pattern[k] != '?' && pattern[k] != eleven[k]) return false;
    }
    return true;
}
