// The background picture's stage marks: the six bullets that blink while their stage
// runs and turn steady when it is over.
#pragma once
#include <stdint.h>

#include "ui/screen_layout.h"

const uint8_t MARK_ACTIVE = 28;  // light red, blinking
const uint8_t MARK_DONE = 12;    // light red, steady

// Draws character 254 at (column, row) in the two colours; TextAttr keeps them.
void DrawStageMark(uint8_t column, uint8_t row, uint8_t foreground, uint8_t background);
// DrawStageMark at the bullet of a stage in colour (MARK_ACTIVE or MARK_DONE), on black.
void MarkStage(Stage stage, uint8_t colour);
