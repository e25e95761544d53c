// Contract (platform/machine.h): [x] 1 video and keyboard (the key input and the bell: each front end), [x] 4 ports.
// The virtual PC shared by both host front ends: text memory, the video BIOS's cursor
// and mode, the VGA DAC behind the ports of platform/ports.h and the BIOS key buffer. The
// keyboard input itself, the retrace clock and the bell belong to the front ends.
#include <string.h>

#include "host.h"
#include "platform/machine.h"
#include "platform/ports.h"

VirtualPc Pc;

static void Changed() {
    Pc.Version++;
    FrontScreenChanged();
}

static void BlankScreen() {
    for (int i = 0; i < SCREEN_BYTES; i += 2) {
        Pc.Text[i] = ' ';
        Pc.Text[i + 1] = 0x07;
    }
}

void PcReset() {
    uint32_t version = Pc.Version;
    memset(&Pc, 0, sizeof Pc);
    Pc.Version = version + 1;
    Pc.VideoMode = 3;
    Pc.TextRows = SCREEN_ROWS;
    Pc.CursorStart = 6;
    Pc.CursorEnd = 7;
    BlankScreen();
    memcpy(Pc.Dac, DEFAULT_DAC, sizeof Pc.Dac);
}

bool PcPushKey(uint16_t key) {
    if (Pc.KeyCount == KEY_BUFFER_SIZE) return false;
    Pc.Keys[(Pc.KeyHead + Pc.KeyCount) % KEY_BUFFER_SIZE] = key;
    Pc.KeyCount++;
    return true;
}

bool PcPopKey(uint16_t* key) {
    if (Pc.KeyCount == 0) return false;
    *key = Pc.Keys[Pc.KeyHead];
    Pc.KeyHead = (Pc.KeyHead + 1) % KEY_BUFFER_SIZE;
    Pc.KeyCount--;
    return true;
}

uint8_t PcColourEntry(uint8_t colour) {
    colour &= 15;
    if (colour == 6) return 20;
    if (colour >= 8) return (uint8_t)(56 + colour - 8);
    return colour;
}

// --- Video BIOS and text memory ----------------------------------------------------

uint8_t MachineVideoMode() { return Pc.VideoMode; }

uint8_t MachineTextRows() { return Pc.TextRows; }

void MachineSetVideoMode(uint8_t mode, uint8_t rows) {
    // As INT 10h AH=00h: the screen is cleared unless bit 7 asks to keep it, and the
    // cursor and the palette are set up anew. The rows are only recorded: the screen
    // stays 80x25.
    Pc.VideoMode = mode & 0x7F;
    Pc.TextRows = rows;
    if (!(mode & 0x80)) BlankScreen();
    Pc.CursorColumn = 0;
    Pc.CursorRow = 0;
    Pc.CursorStart = 6;
    Pc.CursorEnd = 7;
    memcpy(Pc.Dac, DEFAULT_DAC, sizeof Pc.Dac);
    Changed();
}

uint16_t MachineReadCell(uint16_t index) {
    if (index >= SCREEN_BYTES / 2) return 0;
    return (uint16_t)(Pc.Text[index * 2] | (Pc.Text[index * 2 + 1] << 8));
}

void MachineWriteCell(uint16_t index, uint16_t cell) {
    if (index >= SCREEN_BYTES / 2) return;
    Pc.Text[index * 2] = (uint8_t)cell;
    Pc.Text[index * 2 + 1] = (uint8_t)(cell >> 8);
    Changed();
}

void MachineCopyScreen(const uint8_t* image) {
    memcpy(Pc.Text, image, SCREEN_BYTES);
    Changed();
}

void MachineScrollUp(uint8_t blankAttr) {
    const int row = SCREEN_COLUMNS * 2;
    memmove(Pc.Text, Pc.Text + row, SCREEN_BYTES - row);
    for (int i = SCREEN_BYTES - row; i < SCREEN_BYTES; i += 2) {
        Pc.Text[i] = ' ';
        Pc.Text[i + 1] = blankAttr;
    }
    Changed();
}

void MachineSetCursorPos(uint8_t column, uint8_t row) {
    if (column >= SCREEN_COLUMNS || row >= SCREEN_ROWS) return;
    Pc.CursorColumn = column;
    Pc.CursorRow = row;
    Changed();
}

void MachineGetCursorPos(uint8_t* column, uint8_t* row) {
    *column = Pc.CursorColumn;
    *row = Pc.CursorRow;
}

uint16_t MachineCursorLines() { return (uint16_t)(Pc.CursorStart << 8 | Pc.CursorEnd); }

void MachineSetCursorLines(uint8_t start, uint8_t end) {
    Pc.CursorStart = start;
    Pc.CursorEnd = end;
    Changed();
}

// --- Keyboard BIOS state -------------------------------------------------------------

bool MachineBreakRaised() { return Pc.BreakFlag != 0; }

void MachineFlushKeys() {
    Pc.KeyHead = 0;
    Pc.KeyCount = 0;
    Pc.BreakFlag = 0;
}

// --- VGA ports -----------------------------------------------------------------------

uint8_t PortIn(uint16_t port) {
    switch (port) {
        case PORT_DAC_DATA: {
            uint8_t value = Pc.Dac[Pc.DacReadIndex * 3 + Pc.DacReadPhase];
            if (++Pc.DacReadPhase == 3) {
                Pc.DacReadPhase = 0;
                Pc.DacReadIndex++;
            }
            return value;
        }
        case PORT_DAC_WRITE_INDEX:
            return Pc.DacWriteIndex;
        case PORT_INPUT_STATUS:
            return FrontRetraceStatus();
        default:
            return 0xFF;  // nothing on the bus
    }
}

void PortOut(uint16_t port, uint8_t value) {
    switch (port) {
        case PORT_DAC_READ_INDEX:
            Pc.DacReadIndex = value;
            Pc.DacReadPhase = 0;
            break;
        case PORT_DAC_WRITE_INDEX:
            Pc.DacWriteIndex = value;
            Pc.DacWritePhase = 0;
            break;
        case PORT_DAC_DATA:
            Pc.DacWriteLatch[Pc.DacWritePhase] = value & 63;
            if (++Pc.DacWritePhase == 3) {
                memcpy(&Pc.Dac[Pc.DacWriteIndex * 3], Pc.DacWriteLatch, 3);
                Pc.DacWritePhase = 0;
                Pc.DacWriteIndex++;
                Changed();
            }
            break;
        default:
            break;
    }
}

// DOS's console device: each byte at the cursor, the cell keeping its attribute; the
// control codes move the cursor and the bottom line scrolls.
void PcConsoleWrite(const uint8_t* bytes, uint16_t count) {
    for (uint16_t k = 0; k < count; k++) {
        uint8_t c = bytes[k];
        int column = Pc.CursorColumn, row = Pc.CursorRow;
        if (c == 7) {
            MachineBell();
            continue;
        }
        if (c == 8) {
            if (column) column--;
        } else if (c == 13) {
            column = 0;
        } else if (c == 10) {
            row++;
        } else {
            uint16_t index = (uint16_t)(row * SCREEN_COLUMNS + column);
            MachineWriteCell(index, (uint16_t)((MachineReadCell(index) & 0xFF00) | c));
            if (++column == SCREEN_COLUMNS) {
                column = 0;
                row++;
            }
        }
        if (row == SCREEN_ROWS) {
            uint8_t attr = (uint8_t)(MachineReadCell((uint16_t)((SCREEN_ROWS - 1) *
                                                                SCREEN_COLUMNS + column)) >> 8);
            MachineScrollUp(attr);
            row = SCREEN_ROWS - 1;
        }
        MachineSetCursorPos((uint8_t)column, (uint8_t)row);
    }
}
