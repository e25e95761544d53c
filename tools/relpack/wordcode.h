// Word-coded files: each content byte stored as one 16-bit little-endian word. The decoder
// mirrors the installer's rule exactly, so extract writes what the installer would.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace relpack {

// The installer's rule: the word as a signed value v; while v > 255 (signed), v -= 255;
// the content byte is the low 8 bits of v.
uint8_t DecodeWord(uint16_t word);

// The word relpack stores for a content byte: 00bbh, which the rule leaves unchanged.
inline uint16_t EncodeByte(uint8_t b) { return b; }

// A whole stored body back to content; an odd last byte carries nothing and is dropped.
std::vector<uint8_t> DecodeWordBody(const std::vector<uint8_t>& stored);

// The name a word-coded entry is installed under: NAME without its last character, plus "C".
std::string DecodedName(const std::string& name);

inline bool IsWordName(const std::string& name) { return !name.empty() && name.back() == '_'; }

}  // namespace relpack
