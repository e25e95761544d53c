// Word-coded bodies and names, read by the installer's rules.
#include "wordcode.h"

namespace relpack {

std::vector<uint8_t> DecodeWordBody(const std::vector<uint8_t>& stored) {
    std::vector<uint8_t> out;
    out.reserve(stored.size() / 2);
    // The bound adds to i because size() - 1 would wrap on an empty body; five stored bytes give
    // two words, at 0 and 2.
    for (size_t i = 0; i + 1 < stored.size(); i += 2)
        out.push_back(::DecodeWord(static_cast<int16_t>(stored[i] | (stored[i + 1] << 8))));
    return out;
}

std::string DecodedName(const std::string& name) {
    // The installer's rule rewrites the bytes in place, so it works on a copy.
    std::string out = name;
    ::DecodedName(reinterpret_cast<uint8_t*>(out.data()), uint16_t(out.size()));
    return out;
}

bool IsWordName(const std::string& name) {
    // Without the leading ::, lookup would stop at this namespace's own functions.
    return ::IsWordCodedName(reinterpret_cast<const uint8_t*>(name.data()), uint16_t(name.size()));
}

}  // namespace relpack
