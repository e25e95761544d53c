// The progress meter on row 8 (a bar of 25 cells and a percentage) and the five-line
// activity log in the window at columns 47-78, rows 14-18.
#pragma once
#include "platform/types.h"

struct ScreenPosition {
    uint8_t Column;
    uint8_t Row;
};
// Where the next bar cell is drawn; column 43, row 8 at start-up.
extern ScreenPosition ProgressCursor;

const uint8_t LOG_LINES = 5;
const uint8_t LOG_LINE_LENGTH = 78;
struct ActivityLogState {
    Text Line[LOG_LINES + 1];  // lines 1..5; Line[0] unused
    uint8_t Next;              // 1..5
};
extern ActivityLogState ActivityLog;

void ProgressFrame();
void ProgressStep(int16_t entry);
void ProgressFinish();
void LogReset();
void LogBlank();
void LogAdd(const Text& line);
void LogFinish(const Text& line);
