// The primitives of the length-prefixed text that every layer builds on (the core has
// no string library): making a text from an ASCIIZ string, appending, and
// the upper case of one character. The platform's file layer uses them for names and
// paths; ui/text_helpers.h adds the installer's own helpers on top.
#pragma once
#include "types.h"

void SetText(Text& text, const char* asciiz);    // at most 255 characters taken
Text TextOf(const char* asciiz);
// False when the text is full and the character is dropped. Where a path is built, its
// room is made sure of first, so that a path is refused rather than cut.
bool AppendChar(Text& text, uint8_t character);
void AppendText(Text& text, const Text& tail);
void AppendAsciiz(Text& text, const char* tail);  // as far as the text has room

// a-z to A-Z; every other byte, code page 437 letters included, unchanged (as DOS).
inline uint8_t UpperChar(uint8_t c) { return (c >= 'a' && c <= 'z') ? (uint8_t)(c - 32) : c; }
