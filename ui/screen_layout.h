// The installer's screen layout: where the background picture has its stage bullets,
// labels and log prompts, and the regions the program writes over it (field label,
// input field, progress meter, log window). The installer draws from these values and
// relpack checks pictures against them, so the two cannot disagree. Columns and rows
// count from 1, as the console's cursor does.
#pragma once
#include <stdint.h>

#include "platform/screen_size.h"

// A block of cells, corners included.
struct ScreenArea {
    uint8_t FirstColumn;
    uint8_t LastColumn;
    uint8_t FirstRow;
    uint8_t LastRow;
};

// The stages of a run, in the order they run; each has a bullet in the picture. A
// stage is of this type so that a bare number cannot be passed for one.
enum Stage : uint8_t {
    STAGE_USER_INPUT,
    STAGE_VALIDATION,
    STAGE_PATH_CREATION,
    STAGE_UNPACKING,
    STAGE_ERASING_TEMP,
    STAGE_DONE,
    STAGE_COUNT
};

// Stages alternate between two bullet columns, two to a row from STAGE_FIRST_ROW; each
// label starts two columns right of its bullet.
const uint8_t STAGE_LEFT_COLUMN = 40;
const uint8_t STAGE_RIGHT_COLUMN = 60;
const uint8_t STAGE_FIRST_ROW = 10;
const uint8_t STAGE_LABEL_OFFSET = 2;
const uint8_t STAGE_COLUMN[] = {STAGE_LEFT_COLUMN,  STAGE_RIGHT_COLUMN, STAGE_LEFT_COLUMN,
                                STAGE_RIGHT_COLUMN, STAGE_LEFT_COLUMN,  STAGE_RIGHT_COLUMN};
const uint8_t STAGE_ROW[] = {STAGE_FIRST_ROW,     STAGE_FIRST_ROW,     STAGE_FIRST_ROW + 1,
                             STAGE_FIRST_ROW + 1, STAGE_FIRST_ROW + 2, STAGE_FIRST_ROW + 2};
const char* const STAGE_LABEL[] = {"user input",      "validation",   "path creation",
                                   "unpacking files", "erasing temp", "done!"};
static_assert(sizeof(STAGE_COLUMN) / sizeof(STAGE_COLUMN[0]) == STAGE_COUNT, "one column a stage");
static_assert(sizeof(STAGE_ROW) / sizeof(STAGE_ROW[0]) == STAGE_COUNT, "one row a stage");
static_assert(sizeof(STAGE_LABEL) / sizeof(STAGE_LABEL[0]) == STAGE_COUNT, "one label a stage");
// The cells the picture holds for the stages: each bullet is this character in dark red on
// black (the installer recolours it as the stage runs), each label in magenta on black.
const uint8_t STAGE_BULLET = 254;
const uint8_t STAGE_BULLET_COLOUR = 0x04;
const uint8_t STAGE_LABEL_COLOUR = 0x05;

// The label over the field ("destination", later "progress" and blanks to cover it).
const uint8_t FIELD_LABEL_COLUMN = 38;
const uint8_t FIELD_LABEL_ROW = 7;
const uint8_t FIELD_LABEL_CELLS = 14;

// The destination's input field, cleared afterwards for the progress meter.
const uint8_t FIELD_COLUMN = 37;
const uint8_t FIELD_ROW = FIELD_LABEL_ROW + 1;
const uint8_t FIELD_LENGTH = 43;

// The progress meter on the field's row: the bar, then the "[...%]" frame right behind
// it with the number one column inside.
const uint8_t BAR_COLUMN = 43;
const uint8_t BAR_ROW = FIELD_ROW;
const uint8_t BAR_CELLS = 25;
const uint8_t PERCENT_FRAME_COLUMN = BAR_COLUMN + BAR_CELLS;
const uint8_t PERCENT_COLUMN = PERCENT_FRAME_COLUMN + 1;

// The log window, first holding the release information, then the activity log; the
// picture has a ">" prompt in front of each of its lines.
const uint8_t LOG_COLUMN = 47;
const uint8_t LOG_FIRST_ROW = 14;
const uint8_t LOG_LINES = 5;
const uint8_t LOG_WIDTH = 32;
const uint8_t LOG_PROMPT_COLUMN = 45;
const uint8_t LOG_PROMPT = '>';
const uint8_t LOG_PROMPT_COLOUR = 0x04;

// The regions above, as the picture must leave them: blanks in white on black.
const uint8_t WRITTEN_AREA_COLOUR = 0x0F;
const ScreenArea WRITTEN_AREA[] = {
    {FIELD_LABEL_COLUMN, FIELD_LABEL_COLUMN + FIELD_LABEL_CELLS - 1, FIELD_LABEL_ROW, FIELD_LABEL_ROW},
    {FIELD_COLUMN, FIELD_COLUMN + FIELD_LENGTH - 1, FIELD_ROW, FIELD_ROW},
    {LOG_COLUMN, LOG_COLUMN + LOG_WIDTH - 1, LOG_FIRST_ROW, LOG_FIRST_ROW + LOG_LINES - 1},
};

// The shipped picture keeps a wider margin of blanks on black around those regions.
const ScreenArea SHIPPED_BLANK_AREA[] = {
    {36, SCREEN_COLUMNS, 7, 9},
    {37, SCREEN_COLUMNS, 13, 13},
    {LOG_PROMPT_COLUMN + 1, SCREEN_COLUMNS, LOG_FIRST_ROW, LOG_FIRST_ROW + LOG_LINES - 1},
    {1, SCREEN_COLUMNS, SCREEN_ROWS - 1, SCREEN_ROWS},
};
