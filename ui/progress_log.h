// The progress meter on the field's row (a bar and a percentage) and the activity log,
// one line a row of the log window.
#pragma once
#include "platform/types.h"
#include "ui/screen_layout.h"

struct ScreenPosition {
    uint8_t Column;
    uint8_t Row;
};
// Where the next bar cell is drawn; the bar's first cell at start-up.
extern ScreenPosition ProgressCursor;

const uint8_t LOG_LINE_LENGTH = 78;
struct ActivityLogState {
    Text Line[LOG_LINES + 1];  // lines 1..LOG_LINES; Line[0] unused
    uint8_t Next;              // 1..LOG_LINES
};
extern ActivityLogState ActivityLog;

void ProgressFrame();
// After entry (from 1) of count.
void ProgressStep(uint16_t entry, uint16_t count);
void ProgressFinish();
void LogReset();
void LogBlank();
void LogAdd(const Text& line);
void LogFinish(const Text& line);
// Back to the state at program start (platform/layer_reset.h).
void ProgressLogLayerReset();
