// The storage of the two decoders, which never run at once: the inflater's window while a
// deflated body is written, the word decoder's blocks while a word-coded file is decoded
// after it. Shared, so that the DOS program's one segment holds the 16 KB window.
#pragma once
#include <stdint.h>

#include "package/format/inflate.h"

const uint16_t WORD_BLOCK = 2048;  // words the word decoder takes a block

union DecodeArea {
    uint8_t Window[INFLATE_WINDOW_BYTES];
    struct {
        int16_t Input[WORD_BLOCK];
        uint8_t Output[WORD_BLOCK];
    } Words;
};
static_assert(sizeof(DecodeArea) == INFLATE_WINDOW_BYTES, "the window is the larger user");
extern DecodeArea DecodeStorage;
