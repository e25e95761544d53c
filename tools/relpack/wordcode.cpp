// The word-coded decoder, written after the installer's decode rule.
#include "wordcode.h"

namespace relpack {

uint8_t DecodeWord(uint16_t word) {
    int v = static_cast<int16_t>(word);
    while (v > 255) v -= 255;
    return static_cast<uint8_t>(v & 0xFF);
}

std::vector<uint8_t> DecodeWordBody(const std::vector<uint8_t>& stored) {
    std::vector<uint8_t> out;
    out.reserve(stored.size() / 2);
    for (size_t i = 0; i + 1 < stored.size(); i += 2)
        out.push_back(DecodeWord(static_cast<uint16_t>(stored[i] | (stored[i + 1] << 8))));
    return out;
}

std::string DecodedName(const std::string& name) {
    return name.substr(0, name.empty() ? 0 : name.size() - 1) + "C";
}

}  // namespace relpack
