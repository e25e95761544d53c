// The text screen of colour text mode 3, which the installer draws on and the
// background picture fills: 80 columns by 25 rows of (character, attribute) cells, as at
// B800:0000. The one statement of that size for the installer, its backends, relpack and
// the Python drivers (tests/common/layout.py reads it).
#pragma once
#include <stdint.h>

const uint8_t SCREEN_COLUMNS = 80;
const uint8_t SCREEN_ROWS = 25;
const uint16_t SCREEN_CELLS = SCREEN_COLUMNS * SCREEN_ROWS;
const uint16_t SCREEN_BYTES = SCREEN_CELLS * 2;
