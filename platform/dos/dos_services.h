// Interrupt vectors through INT 21h AH=35h/25h, as segment:offset in one 32-bit value
// (segment in the high word). Beyond machine.h: the start-up code and the DOS test
// programs use them.
#pragma once
#include <stdint.h>

uint32_t DosGetVector(uint8_t number);
void DosSetVector(uint8_t number, uint32_t vector);
