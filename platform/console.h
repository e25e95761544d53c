// Text console and keyboard: the 80x25 colour text screen, the current attribute and the
// BIOS keyboard, as the installer core sees them. Columns 1-80, rows 1-25.
#pragma once
#include "types.h"

// Current attribute: bits 0-3 foreground, 4-6 background, 7 blink.
extern uint8_t TextAttr;

// Start-up: remembers the video mode, its rows and the cursor shape for the exit, then
// sets mode 3 unless the screen is in mode 2 or 3 with 25 rows (only 80x25 colour text
// at B800h shows the picture whole); TextAttr is taken from the cell under the cursor
// with its blink bit cleared.
void ConsoleInit();
// The DAC as it was at start-up, 768 bytes, for the exit to give back; set by the
// palette before a fade first changes the DAC, 0 until then.
extern const uint8_t* StartDac;
// Set when the farewell begins: from then on every end is the farewell's (screen
// cleared in 07h, the start-up mode back).
extern bool Farewell;
// The console's part of the program's one exit (ExitProgram): see there.
void ConsoleRestore();
// Before a failure report or the "^C" of a break, once the picture has been shown: the
// screen cleared in 07h and the cursor at row 1, so that the report stands there and DOS
// goes on below it in its own grey, not inside the picture and its colours. Before the
// picture (the start-up lines) the screen stays as it is.
void ClearForReport();

// A position outside the screen leaves the cursor where it is.
void MoveCursor(uint8_t column, uint8_t row);
uint8_t CursorColumn();
uint8_t CursorRow();

// Foreground: bits 0-3 = colour, bit 7 cleared; a colour with any of bits 4-7 set gives
// (colour & 15) with bit 7 set (28 -> 12 blinking). Bits 4-6 stay.
void SetForeground(uint8_t colour);
// Background: bits 4-6 = colour & 7; other bits stay.
void SetBackground(uint8_t colour);

// Writes in TextAttr at the cursor and moves right, wrapping after column 80 and
// scrolling from row 25 (new bottom line blank in TextAttr). 7 rings the bell, 8 moves
// left (never past column 1), 13 goes to column 1, 10 goes one row down.
void PutChar(uint8_t character);
void PutText(const Text& text);
void NewLine();  // 13, then 10
// When a Ctrl-Break has happened: "^C" (after ClearForReport), the clean-up and exit
// code 255, as at a key read or screen write. For loops that do neither, such as a copy between its chunks.
void CheckBreak();
// Every cell a blank in TextAttr, cursor to 1,1.
void ClearScreen();
// Copies 4000 bytes (character, attribute per cell) unchanged into text memory;
// cursor and TextAttr are untouched.
void ShowScreenImage(const uint8_t* image);
// Video BIOS cursor shape; a start of 20h hides the cursor.
void SetCursorLines(uint8_t start, uint8_t end);
// The shape in force: start line in the high byte, end line in the low byte.
uint16_t CursorLines();

// True while a key is buffered, the second code of an extended key is pending, or a
// Ctrl-Break is waiting to be noticed. Never waits.
bool KeyWaiting();
// Waits for a key and returns its character; an extended key gives 0 and then its scan
// code on the next call. A pending Ctrl-Break ends the program here (exit 255, "^C").
uint8_t NextKey();
