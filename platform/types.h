// Basic types shared by the installer core and the platform layer: the length-prefixed
// text of the installer (at most 255 bytes of code page 437, positions from 1).
#pragma once
#include <stdint.h>

struct Text {
    uint8_t Length;      // number of characters in use
    uint8_t Chars[255];  // Chars[0] is position 1
};
