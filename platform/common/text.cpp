// Building, appending to and comparing length-prefixed texts.
#include "platform/text.h"

void SetText(Text& text, const char* asciiz) {
    text.Length = 0;
    AppendAsciiz(text, asciiz);
}

Text TextOf(const char* asciiz) {
    Text text;
    SetText(text, asciiz);
    return text;
}

bool AppendChar(Text& text, uint8_t character) {
    // A full text stays unchanged and the caller gets false.
    if (text.Length == 255) return false;
    text.Chars[text.Length++] = character;
    return true;
}

void AppendAsciiz(Text& text, const char* tail) {
    while (*tail) AppendChar(text, (uint8_t)*tail++);
}

void AppendText(Text& text, const Text& tail) {
    for (uint16_t k = 0; k < tail.Length; k++) AppendChar(text, tail.Chars[k]);
}

