// The one-line text input of the destination prompt.
#pragma once
#include "platform/types.h"

// Draws a field of length cells at (column, row) in fill characters, preloads text,
// and lets the user type, take characters back with Backspace and finish with Enter;
// keys still waiting after the Enter are handled too. Extended keys are ignored. With
// echo 0 accepted characters show as character 254. The field takes up to limit
// characters (at most 255); a text longer than the field, typed or preloaded, is kept
// whole and shown by its last length characters, the cursor behind the field. On
// return text holds the result and the colours are text colour on background.
void EditField(uint8_t column, uint8_t row, int16_t length, int16_t limit,
               uint8_t fillColour, uint8_t textColour, uint8_t background,
               uint8_t fillCharacter, uint8_t echo, Text& text);
