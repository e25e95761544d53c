// Stage marks: recolouring the picture's bullets as the stages begin and end.
#include "ui/stage_marks.h"
#include "platform/console.h"

void DrawStageMark(uint8_t column, uint8_t row, uint8_t foreground, uint8_t background) {
    MoveCursor(column, row);
    SetForeground(foreground);
    SetBackground(background);
    PutChar(STAGE_BULLET);
}

void MarkStage(Stage stage, uint8_t colour) {
    DrawStageMark(STAGE_COLUMN[stage], STAGE_ROW[stage], colour, 0);
}
