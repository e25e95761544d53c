// Contract (platform/machine.h): none (far memory for the items above).
// Access to memory outside the program's segment (text memory, the BIOS data area, the
// environment) through FS, which the compiled code never uses, so DS and ES stay equal.
#pragma once
#include <stdint.h>

inline uint8_t FarPeek8(uint16_t segment, uint16_t offset) {
    uint8_t value;
    asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0"
                 : "=q"(value)
                 : "r"(segment), "r"((uint32_t)offset)
                 : "memory");
    return value;
}

inline uint16_t FarPeek16(uint16_t segment, uint16_t offset) {
    uint16_t value;
    asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0"
                 : "=r"(value)
                 : "r"(segment), "r"((uint32_t)offset)
                 : "memory");
    return value;
}

// The installer never stores a far byte; the DOS test harness (tests/dos/harness.cpp)
// does, to raise the BIOS break flag.
inline void FarPoke8(uint16_t segment, uint16_t offset, uint8_t value) {
    asm volatile("movw %w0, %%fs\n\tmovb %2, %%fs:(%1)"
                 :
                 : "r"(segment), "r"((uint32_t)offset), "q"(value)
                 : "memory");
}

inline void FarPoke16(uint16_t segment, uint16_t offset, uint16_t value) {
    asm volatile("movw %w0, %%fs\n\tmovw %2, %%fs:(%1)"
                 :
                 : "r"(segment), "r"((uint32_t)offset), "r"(value)
                 : "memory");
}

// The BIOS data area.
const uint16_t BIOS_SEGMENT = 0x40;
const uint16_t BIOS_KEY_HEAD = 0x1A;
const uint16_t BIOS_KEY_TAIL = 0x1C;
const uint16_t BIOS_TICKS = 0x6C;        // timer ticks since midnight, 18.2 a second
const uint16_t BIOS_BREAK_FLAG = 0x71;  // bit 7: Ctrl-Break was pressed
