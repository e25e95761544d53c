// Word-coded files: each content byte stored as one 16-bit little-endian word. Decoding
// goes through the installer's own rule (package/format/package_rules.h), so extract writes what
// the installer would.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "package/format/package_rules.h"

namespace relpack {

// The word relpack stores for a content byte: 00bbh, which the rule leaves unchanged.
inline uint16_t EncodeByte(uint8_t b) { return b; }

// A whole stored body back to content; an odd last byte carries nothing and is dropped.
std::vector<uint8_t> DecodeWordBody(const std::vector<uint8_t>& stored);

// The name a word-coded entry is installed under.
std::string DecodedName(const std::string& name);

bool IsWordName(const std::string& name);

}  // namespace relpack
