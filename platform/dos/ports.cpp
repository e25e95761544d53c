// I/O ports of the DOS build: the VGA DAC and status register, reached with in and out.
#include "platform/ports.h"

uint8_t PortIn(uint16_t port) {
    uint8_t value;
    asm volatile("inb %w1, %0" : "=a"(value) : "Nd"(port));
    return value;
}

void PortOut(uint16_t port, uint8_t value) {
    asm volatile("outb %0, %w1" : : "a"(value), "Nd"(port));
}
