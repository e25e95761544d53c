// Contract (platform/machine.h): [x] 4 ports.
// I/O ports of the DOS build: the VGA DAC and status register, reached with in and out;
// reads of the status register go through the retrace watch (retrace.h).
#include "platform/ports.h"
#include "far.h"
#include "retrace.h"

static RetraceWatch Watch;

uint8_t PortIn(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    if (port != PORT_INPUT_STATUS) return value;
    return WatchRetrace(Watch, value, FarPeek16(BIOS_SEGMENT, BIOS_TICKS));
}

void PortOut(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}
