// Single-byte I/O port access, used by the palette code for the VGA DAC and the input
// status register.
#pragma once
#include <stdint.h>

uint8_t PortIn(uint16_t port);
void PortOut(uint16_t port, uint8_t value);
