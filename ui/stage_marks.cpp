// Stage marks: recolouring the picture's bullets as the stages begin and end.
#include "ui/stage_marks.h"
#include "platform/console.h"

static const uint8_t BULLET = 254;
// Stages alternate between the bullet columns 40 and 60, two to a row from row 10.
static const uint8_t STAGE_COLUMN[6] = {40, 60, 40, 60, 40, 60};
static const uint8_t STAGE_ROW[6] = {10, 10, 11, 11, 12, 12};

void DrawStageMark(uint8_t column, uint8_t row, uint8_t foreground, uint8_t background) {
    MoveCursor(column, row);
    SetForeground(foreground);
    SetBackground(background);
    PutChar(BULLET);
}

void MarkStage(uint8_t stage, uint8_t look) {
    DrawStageMark(STAGE_COLUMN[stage], STAGE_ROW[stage], look, 0);
}
