// The text console and keyboard on top of the video and keyboard BIOS of machine.h:
// cursor movement, colours, control codes, wrap and scroll, the extended-key protocol
// and the Ctrl-Break rule. One implementation for every backend keeps DOS and host
// screens identical cell for cell.
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/common/layer_reset.h"

uint8_t TextAttr;

static uint8_t Column = 1;  // 1..80
static uint8_t Row = 1;     // 1..25
static bool ScanPending;    // the second code of an extended key is due
static uint8_t PendingScan;

static const uint8_t COLUMNS = 80;
static const uint8_t ROWS = 25;

static void PlaceCursor() { MachineSetCursorPos(Column - 1, Row - 1); }

static void LineDown() {
    if (Row < ROWS) {
        Row++;
    } else {
        MachineScrollUp(TextAttr);
    }
}

static void RawPut(uint8_t character) {
    switch (character) {
        case 7:
            MachineBell();
            return;
        case 8:
            if (Column > 1) Column--;
            break;
        case 10:
            LineDown();
            break;
        case 13:
            Column = 1;
            break;
        default:
            MachineWriteCell((Row - 1) * COLUMNS + (Column - 1),
                             (uint16_t)(character | (TextAttr << 8)));
            if (++Column > COLUMNS) {
                Column = 1;
                LineDown();
            }
            break;
    }
    PlaceCursor();
}

// A Ctrl-Break is acted on at the next key read or screen write, and between the
// chunks of a copy.
void CheckBreak() {
    if (!MachineBreakRaised()) return;
    MachineFlushKeys();
    ScanPending = false;
    RawPut('^');
    RawPut('C');
    RawPut(13);
    RawPut(10);
    EraseTempFile();
    DosExit(255);
}

void ConsoleInit() {
    uint8_t mode = MachineVideoMode() & 0x7F;
    if (!(mode <= 3 || mode == 7)) MachineSetVideoMode(3);
    uint8_t column, row;
    MachineGetCursorPos(&column, &row);
    if (column >= COLUMNS) column = COLUMNS - 1;
    if (row >= ROWS) row = ROWS - 1;
    Column = column + 1;
    Row = row + 1;
    TextAttr = (uint8_t)((MachineReadCell(row * COLUMNS + column) >> 8) & 0x7F);
}

void MoveCursor(uint8_t column, uint8_t row) {
    if (column < 1 || column > COLUMNS || row < 1 || row > ROWS) return;
    Column = column;
    Row = row;
    PlaceCursor();
}

uint8_t CursorColumn() { return Column; }
uint8_t CursorRow() { return Row; }

void SetForeground(uint8_t colour) {
    if (colour & 0xF0) {
        TextAttr = (uint8_t)((TextAttr & 0x70) | (colour & 0x0F) | 0x80);
    } else {
        TextAttr = (uint8_t)((TextAttr & 0x70) | colour);
    }
}

void SetBackground(uint8_t colour) {
    TextAttr = (uint8_t)((TextAttr & 0x8F) | ((colour & 7) << 4));
}

void PutChar(uint8_t character) {
    CheckBreak();
    RawPut(character);
}

void PutText(const Text& text) {
    for (uint16_t k = 0; k < text.Length; k++) PutChar(text.Chars[k]);
}

void NewLine() {
    PutChar(13);
    PutChar(10);
}

void ClearScreen() {
    CheckBreak();
    uint16_t blank = (uint16_t)(' ' | (TextAttr << 8));
    for (uint16_t i = 0; i < COLUMNS * ROWS; i++) MachineWriteCell(i, blank);
    Column = 1;
    Row = 1;
    PlaceCursor();
}

void ShowScreenImage(const uint8_t* image) {
    CheckBreak();
    MachineCopyScreen(image);
}

void SetCursorLines(uint8_t start, uint8_t end) { MachineSetCursorLines(start, end); }

uint16_t CursorLines() { return MachineCursorLines(); }

bool KeyWaiting() { return ScanPending || MachineBreakRaised() || MachineKeyReady(); }

uint8_t NextKey() {
    CheckBreak();
    if (ScanPending) {
        ScanPending = false;
        return PendingScan;
    }
    uint16_t key = MachineReadKey();
    CheckBreak();
    uint8_t character = (uint8_t)(key & 0xFF);
    if (character == 0) {
        ScanPending = true;
        PendingScan = (uint8_t)(key >> 8);
    }
    return character;
}

void ConsoleLayerReset() {
    TextAttr = 0;
    Column = 1;
    Row = 1;
    ScanPending = false;
    PendingScan = 0;
}
