// Contract (platform/machine.h): none (DOS services for start-up and the DOS test programs).
// DOS services beyond machine.h that the start-up code and the DOS test programs use:
// interrupt vectors through INT 21h AH=35h/25h, as segment:offset in one 32-bit value
// (segment in the high word), and bytes of the program's own PSP (the command tail).
#pragma once
#include <stdint.h>

uint32_t DosGetVector(uint8_t number);
void DosSetVector(uint8_t number, uint32_t vector);
uint8_t DosPspByte(uint16_t offset);
// The break and critical-error entries hooked again: DOS gives INT 23h and 24h back to
// the parent's handlers when it ends the process, and the program's exit goes on after.
void DosRehook();
// The number (DI's low byte at INT 24h) of the last call's first critical error.
extern "C" volatile uint8_t CriticalError;
