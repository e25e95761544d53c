// The text console and keyboard on top of the video and keyboard BIOS of machine.h:
// cursor movement, colours, control codes, wrap and scroll, the extended-key protocol
// and the Ctrl-Break rule. One implementation for every backend keeps DOS and host
// screens identical cell for cell.
#include "platform/console.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/ports.h"
#include "platform/screen_size.h"
#include "platform/layer_reset.h"

uint8_t TextAttr;

static uint8_t Column = 1;  // 1..80
static uint8_t Row = 1;     // 1..25
static bool ScanPending;    // the second code of an extended key is due
static uint8_t PendingScan;
// What the program found at start-up, given back by the exit.
static uint8_t StartMode;
static uint8_t StartRows;
static uint16_t StartShape;
static bool ModeChanged;  // ConsoleInit set mode 3
const uint8_t* StartDac;
bool Farewell;
static bool PictureShown;  // ShowScreenImage has drawn: a report gets a screen of its own
static bool ReportCleared;  // ClearForReport has cleared the screen for the report

static void PlaceCursor() { MachineSetCursorPos(Column - 1, Row - 1); }

static void LineDown() {
    if (Row < SCREEN_ROWS) {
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
            MachineWriteCell((Row - 1) * SCREEN_COLUMNS + (Column - 1),
                             (uint16_t)(character | (TextAttr << 8)));
            if (++Column > SCREEN_COLUMNS) {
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
    ClearForReport();
    RawPut('^');
    RawPut('C');
    RawPut(13);
    RawPut(10);
    ExitProgram(255);
}

void ConsoleInit() {
    StartMode = MachineVideoMode() & 0x7F;
    StartRows = MachineTextRows();
    StartShape = MachineCursorLines();
    ModeChanged = (StartMode | 1) != 3 || StartRows != SCREEN_ROWS;
    if (ModeChanged) MachineSetVideoMode(3);
    uint8_t column, row;
    MachineGetCursorPos(&column, &row);
    if (column >= SCREEN_COLUMNS) column = SCREEN_COLUMNS - 1;
    if (row >= SCREEN_ROWS) row = SCREEN_ROWS - 1;
    Column = column + 1;
    Row = row + 1;
    TextAttr = (uint8_t)((MachineReadCell(row * SCREEN_COLUMNS + column) >> 8) & 0x7F);
}

void MoveCursor(uint8_t column, uint8_t row) {
    if (column < 1 || column > SCREEN_COLUMNS || row < 1 || row > SCREEN_ROWS) return;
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

static void Clear() {
    uint16_t blank = (uint16_t)(' ' | (TextAttr << 8));
    for (uint16_t i = 0; i < SCREEN_CELLS; i++) MachineWriteCell(i, blank);
    Column = 1;
    Row = 1;
    PlaceCursor();
}

void ClearScreen() {
    CheckBreak();
    Clear();
}

void ClearForReport() {
    if (!PictureShown) return;
    TextAttr = 0x07;
    Clear();
    ReportCleared = true;
}

void ConsoleRestore() {
    if (Farewell && ModeChanged) {
        MachineSetVideoMode(StartMode, StartRows);  // a blank screen with its own DAC
    } else {
        if (Farewell && !ReportCleared) {
            TextAttr = 0x07;
            Clear();
        }
        if (StartDac) {
            PortOut(PORT_DAC_WRITE_INDEX, 0);
            for (uint16_t k = 0; k < 768; k++) PortOut(PORT_DAC_DATA, StartDac[k]);
        }
    }
    MachineSetCursorLines((uint8_t)(StartShape >> 8), (uint8_t)StartShape);
}

void ShowScreenImage(const uint8_t* image) {
    CheckBreak();
    MachineCopyScreen(image);
    PictureShown = true;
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
    StartMode = 3;
    StartRows = SCREEN_ROWS;
    StartShape = 0x0607;
    ModeChanged = false;
    StartDac = 0;
    Farewell = false;
    PictureShown = false;
    ReportCleared = false;
}
