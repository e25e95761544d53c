// Small routines over texts and the console shared by the installer's screens:
// upper-casing texts, padding, decimal numbers, the cursor position, colours, cursor
// shapes and messages with bright word initials. The text primitives (SetText, TextOf,
// AppendChar, AppendText) live in the bottom layer and come with this header.
#pragma once
#include "platform/text.h"

const uint8_t CURSOR_BLOCK = 0;
const uint8_t CURSOR_UNDERLINE = 1;
const uint8_t CURSOR_HIDDEN = 2;
const uint8_t CURSOR_HALF = 3;

Text UpperText(const Text& text);
// The text cut or filled with fill to exactly length characters (0-255).
Text PadText(const Text& text, uint8_t fill, int16_t length);
Text IntText(int32_t number);
void GetCursor(uint8_t& column, uint8_t& row);
void SetColors(uint8_t foreground, uint8_t background);
// Shapes above CURSOR_HALF change nothing.
void SetCursorShape(uint8_t shape);
// The text at the cursor in colour, each word's first character in colour + 8.
void WriteInitialCaps(const Text& text, uint16_t colour);
