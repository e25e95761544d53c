// The background picture's stage marks: the six bullets that blink while their stage
// runs and turn steady when it is over.
#pragma once
#include <stdint.h>

const uint8_t MARK_ACTIVE = 28;  // light red, blinking
const uint8_t MARK_DONE = 12;    // light red, steady

// Bullet positions of the six stages, in the order they run.
const uint8_t STAGE_USER_INPUT = 0;
const uint8_t STAGE_VALIDATION = 1;
const uint8_t STAGE_PATH_CREATION = 2;
const uint8_t STAGE_UNPACKING = 3;
const uint8_t STAGE_ERASING_TEMP = 4;
const uint8_t STAGE_DONE = 5;

// Draws character 254 at (column, row) in the two colours; TextAttr keeps them.
void DrawStageMark(uint8_t column, uint8_t row, uint8_t foreground, uint8_t background);
// DrawStageMark at the bullet of a stage, background black.
void MarkStage(uint8_t stage, uint8_t look);
