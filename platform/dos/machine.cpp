// Contract (platform/machine.h): [x] 1 video and keyboard.
// Video and keyboard of machine.h on the PC BIOS: text memory at B800h written directly,
// the hardware cursor, mode and cursor shape through INT 10h, keys through INT 16h, and
// the break flag that the INT 1Bh/23h entry points in start.S raise.
#include "platform/machine.h"
#include "platform/screen_size.h"
#include "far.h"

extern "C" volatile uint8_t BreakFlag;
volatile uint8_t BreakFlag;

static const uint16_t TEXT_SEGMENT = 0xB800;

// INT 10h with AX, BX, CX, DX in; AX, CX, DX out (in place).
struct VideoRegs {
    uint32_t Ax, Bx, Cx, Dx;
};

static void Video(VideoRegs& r) {
    // BP is saved by hand: some video BIOSes change it, and the compiler may use it.
    asm volatile("pushl %%ebp\n\tint $0x10\n\tpopl %%ebp"
                 : "+a"(r.Ax), "+b"(r.Bx), "+c"(r.Cx), "+d"(r.Dx)
                 :
                 : "memory", "esi", "edi");
}

static uint32_t VideoCall(uint16_t ax, uint16_t bx, uint16_t cx, uint16_t dx) {
    VideoRegs r = {ax, bx, cx, dx};
    Video(r);
    return r.Ax;
}

uint8_t MachineVideoMode() { return (uint8_t)VideoCall(0x0F00, 0, 0, 0); }

uint8_t MachineTextRows() { return (uint8_t)(FarPeek8(BIOS_SEGMENT, 0x84) + 1); }

void MachineSetVideoMode(uint8_t mode, uint8_t rows) {
    VideoCall(mode, 0, 0, 0);
    if (rows > SCREEN_ROWS) VideoCall(0x1112, 0, 0, 0);
}

uint16_t MachineReadCell(uint16_t index) { return FarPeek16(TEXT_SEGMENT, index * 2); }

void MachineWriteCell(uint16_t index, uint16_t cell) {
    FarPoke16(TEXT_SEGMENT, index * 2, cell);
}

void MachineCopyScreen(const uint8_t* image) {
    const uint16_t* cells = (const uint16_t*)image;
    for (uint16_t i = 0; i < SCREEN_CELLS; i++) FarPoke16(TEXT_SEGMENT, i * 2, cells[i]);
}

void MachineScrollUp(uint8_t blankAttr) {
    VideoCall(0x0601, (uint16_t)(blankAttr << 8), 0x0000, (SCREEN_ROWS - 1) << 8 | (SCREEN_COLUMNS - 1));
}

void MachineSetCursorPos(uint8_t column, uint8_t row) {
    VideoCall(0x0200, 0, 0, (uint16_t)(row << 8 | column));
}

void MachineGetCursorPos(uint8_t* column, uint8_t* row) {
    VideoRegs r = {0x0300, 0, 0, 0};
    Video(r);
    *column = (uint8_t)r.Dx;
    *row = (uint8_t)(r.Dx >> 8);
}

void MachineSetCursorLines(uint8_t start, uint8_t end) {
    VideoCall(0x0100, 0, (uint16_t)(start << 8 | end), 0);
}

uint16_t MachineCursorLines() {
    VideoRegs r = {0x0300, 0, 0, 0};
    Video(r);
    return (uint16_t)r.Cx;
}

void MachineBell() { VideoCall(0x0E07, 0, 0, 0); }

bool MachineKeyReady() {
    bool none;
    uint32_t ax = 0x0100;
    asm volatile("int $0x16" : "=@ccz"(none), "+a"(ax) : : "memory");
    return !none;
}

uint16_t MachineReadKey() {
    uint32_t ax = 0;
    asm volatile("int $0x16" : "+a"(ax) : : "memory");
    return (uint16_t)ax;
}

bool MachineBreakRaised() { return BreakFlag != 0; }

void MachineFlushKeys() {
    // DOS may hold a break of its own (its console driver took the break's key out of
    // the ring): AH=0Bh lets it act on it now, its "^C" and a call of INT 23h (ours,
    // which only raises the flag cleared below), and not at one of the exit's calls,
    // after the exit has cleared the screen and written its own "^C".
    uint32_t ax = 0x0B00;
    asm volatile("int $0x21" : "+a"(ax) : : "memory");
    // Emptying the BIOS ring directly leaves INT 16h (and any hook on it) untouched.
    asm volatile("cli" ::: "memory");
    FarPoke16(BIOS_SEGMENT, BIOS_KEY_HEAD, FarPeek16(BIOS_SEGMENT, BIOS_KEY_TAIL));
    asm volatile("sti" ::: "memory");
    BreakFlag = 0;
}
