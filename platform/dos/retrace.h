// Contract (platform/machine.h): none (the retrace watch behind item 4).
// The retrace bit of the VGA input status register (RETRACE_BIT of PORT_INPUT_STATUS)
// with a fallback for display hardware that never shows one: the palette fades wait
// for retrace edges and would hang there. When three BIOS timer ticks pass between
// reads without an edge, the bit is made from the timer instead (set on odd ticks), so
// each wait lasts about one tick. Kept apart from the port access so that the DOS check can drive it.
#pragma once
#include <stdint.h>

#include "platform/ports.h"

const uint8_t QUIET_TICKS_FOR_FALLBACK = 3;

struct RetraceWatch {
    uint8_t LastBit;
    uint8_t QuietTicks;  // ticks seen since the last edge
    uint8_t Fallback;    // 1: the bit comes from the timer from now on
    uint16_t LastTick;
};

// What a read of PORT_INPUT_STATUS answers, given the raw value and the BIOS tick count.
inline uint8_t WatchRetrace(RetraceWatch& w, uint8_t raw, uint16_t tick) {
    if (w.Fallback) {
        return (uint8_t)((raw & ~RETRACE_BIT) | ((tick & 1) ? RETRACE_BIT : 0));
    }
    uint8_t bit = raw & RETRACE_BIT;
    if (bit != w.LastBit) {
        w.LastBit = bit;
        w.QuietTicks = 0;
    } else if (tick != w.LastTick && ++w.QuietTicks >= QUIET_TICKS_FOR_FALLBACK) {
        w.Fallback = 1;
    }
    w.LastTick = tick;
    return raw;
}
