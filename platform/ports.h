// Single-byte I/O port access and the VGA ports the palette code speaks to. Part of the
// backend contract, whose whole list opens machine.h: every backend provides PortIn and
// PortOut with these ports behaving as on a VGA.
#pragma once
#include <stdint.h>

const uint16_t PORT_DAC_READ_INDEX = 0x3C7;   // write: entry the next data reads read
const uint16_t PORT_DAC_WRITE_INDEX = 0x3C8;  // write: entry the next data writes change
const uint16_t PORT_DAC_DATA = 0x3C9;         // red, green, blue in turn, 6 bits each
const uint16_t PORT_INPUT_STATUS = 0x3DA;     // input status register 1
const uint8_t RETRACE_BIT = 0x08;             // of PORT_INPUT_STATUS: in vertical retrace

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);
