// The storage the installer's two decoders share, which never run at once: the
// inflater's window while a deflated body is written, the word decoder's blocks while a
// word-coded file is decoded after it (contract item 10 of platform/machine.h: each
// backend defines DecodeStorage). Declared here, below the decoders, because the DOS
// backend lends it out too: its payload copies go through the start of it
// (platform/dos/dos_stream_moves.h), since the payload is copied out before any body is
// decoded and no copy runs while one is, so the one segment holds 16 KB once.
#pragma once
#include <stdint.h>

const uint16_t DECODE_AREA_BYTES = 16384;

union DecodeArea {
    uint8_t Bytes[DECODE_AREA_BYTES];
    int16_t Words[DECODE_AREA_BYTES / 2];
};
extern DecodeArea DecodeStorage;
