// Progress meter and activity log, drawn over the background picture during the
// installation. Every entry of an index of up to 25 adds one bar cell and four percent;
// a longer one fills the bar and the percentage in proportion.
#include "ui/progress_log.h"
#include "platform/console.h"
#include "ui/text_helpers.h"

ScreenPosition ProgressCursor;
ActivityLogState ActivityLog;

static const uint8_t BAR_CELL = 176;
// A log line is filled with blanks to this length when it is added.
static const uint8_t LOG_FILL_LENGTH = 76;
// The percentage, in the frame "[...%]": three places, filled with dots from the left.
static const uint8_t PERCENT_PLACES = 3;
static const int16_t PERCENT_PER_ENTRY = 4;  // 100 over the meter's cells
// The meter advances by a fixed step of one cell per entry.
static const int16_t CELLS_PER_ENTRY = 1;

static int16_t CellCount;

void ProgressLogLayerReset() {
    ProgressCursor = ScreenPosition{};
    ActivityLog = ActivityLogState{};
    CellCount = 0;
}

static void PutAsciiz(const char* text) {
    while (*text) PutChar((uint8_t)*text++);
}

void ProgressFrame() {
    CellCount = 0;
    SetBackground(0);
    MoveCursor(BAR_COLUMN, BAR_ROW);
    SetColors(0, 4);
    for (int16_t k = 0; k < BAR_CELLS; k++) PutChar(' ');
    SetColors(4, 0);
    PutAsciiz("[...%]");
}

static void DrawCells(int16_t cells) {
    MoveCursor(ProgressCursor.Column, ProgressCursor.Row);
    SetColors(0, 4);
    for (int16_t k = 0; k < cells; k++) {
        PutChar(BAR_CELL);
        CellCount++;
    }
}

void ProgressStep(uint16_t entry, uint16_t count) {
    // Up to the bar's cells, one cell an entry as the bar was always drawn; beyond,
    // after entry k of N the bar holds 25k/N cells and shows 100k/N percent (rounded
    // down), so that it stays in step with the work.
    int16_t cells = CELLS_PER_ENTRY;
    int16_t shown = (int16_t)(CELLS_PER_ENTRY * entry * PERCENT_PER_ENTRY);
    if (count > BAR_CELLS) {
        cells = (int16_t)((uint32_t)BAR_CELLS * entry / count - CellCount);
        shown = (int16_t)((uint32_t)100 * entry / count);
    }
    DrawCells(cells);
    GetCursor(ProgressCursor.Column, ProgressCursor.Row);
    MoveCursor(PERCENT_COLUMN, BAR_ROW);
    SetColors(12, 0);
    Text percent = IntText(shown);
    for (uint8_t k = percent.Length; k < PERCENT_PLACES; k++) PutChar('.');
    PutText(percent);
}

void ProgressFinish() {
    MoveCursor(ProgressCursor.Column, ProgressCursor.Row);
    SetColors(0, 4);
    for (int16_t k = CellCount; k < BAR_CELLS; k++) PutChar(BAR_CELL);
    MoveCursor(PERCENT_COLUMN, BAR_ROW);
    SetColors(12, 0);
    PutAsciiz("100");
}

void LogReset() {
    for (uint8_t k = 1; k <= LOG_LINES; k++) ActivityLog.Line[k].Length = 0;
    ActivityLog.Next = 1;
}

void LogBlank() {
    for (uint8_t k = 0; k < LOG_LINES; k++) {
        MoveCursor(LOG_COLUMN, (uint8_t)(LOG_FIRST_ROW + k));
        SetColors(15, 0);
        for (int16_t c = 0; c < LOG_WIDTH; c++) PutChar(' ');
    }
}

static void LogRedraw() {
    for (uint8_t k = 1; k <= LOG_LINES; k++) {
        MoveCursor(LOG_COLUMN, (uint8_t)(LOG_FIRST_ROW + k - 1));
        SetBackground(0);
        SetForeground(15);
        PutText(PadText(ActivityLog.Line[k], ' ', LOG_WIDTH));
    }
}

static void LogScroll() {
    for (uint8_t k = 1; k < LOG_LINES; k++) ActivityLog.Line[k] = ActivityLog.Line[k + 1];
}

void LogAdd(const Text& line) {
    Text& slot = ActivityLog.Line[ActivityLog.Next];
    slot = line;
    if (slot.Length > LOG_LINE_LENGTH) slot.Length = LOG_LINE_LENGTH;
    while (slot.Length < LOG_FILL_LENGTH) slot.Chars[slot.Length++] = ' ';
    LogRedraw();
    if (++ActivityLog.Next == LOG_LINES + 1) {
        LogScroll();
        ActivityLog.Line[LOG_LINES].Length = 0;
        ActivityLog.Next = LOG_LINES;
    }
}

void LogFinish(const Text& line) {
    LogScroll();
    ActivityLog.Line[LOG_LINES] = line;
    ActivityLog.Next = LOG_LINES;
    LogBlank();
    LogRedraw();
}
