// Upper-casing, padding, decimal numbers, colours, cursor shapes and
// messages with bright word initials.
#include "ui/text_helpers.h"
#include "platform/console.h"

// The text routines change a copy and return it, so the caller's text stays as it was, while the
// console routines act on the cursor and colours directly and leave them changed for whatever is
// written next.
Text UpperText(const Text& text) {
    Text result = text;
    for (uint16_t k = 0; k < result.Length; k++) result.Chars[k] = UpperChar(result.Chars[k]);
    return result;
}

Text PadText(const Text& text, uint8_t fill, int16_t length) {
    Text result = text;
    // Without this, -1 would reach the cut below, where the cast turns it into a length of 255.
    if (length < 0) length = 0;
    if (length > 255) length = 255;
    while (result.Length < length) result.Chars[result.Length++] = fill;
    if (result.Length > length) result.Length = (uint8_t)length;
    return result;
}

Text IntText(int32_t number) {
    uint8_t digits[11];
    uint8_t count = 0;
    // Work on the magnitude as unsigned so that the most negative number has one too.
    uint32_t magnitude = number < 0 ? (uint32_t)0 - (uint32_t)number : (uint32_t)number;
    // Digits come out lowest first and are appended in reverse: -120 stores 0, 2, 1 and gives
    // "-120". Testing at the end lets zero still yield one digit.
    do {
        digits[count++] = (uint8_t)('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude);
    Text result;
    result.Length = 0;
    if (number < 0) AppendChar(result, '-');
    while (count) AppendChar(result, digits[--count]);
    return result;
}

void GetCursor(uint8_t& column, uint8_t& row) {
    column = CursorColumn();
    row = CursorRow();
}

void SetColors(uint8_t foreground, uint8_t background) {
    SetForeground(foreground);
    SetBackground(background);
}

void SetCursorShape(uint8_t shape) {
    switch (shape) {
        case CURSOR_BLOCK: SetCursorLines(0, 7); break;
        case CURSOR_UNDERLINE: SetCursorLines(6, 7); break;
        case CURSOR_HIDDEN: SetCursorLines(0x20, 0); break;
        case CURSOR_HALF: SetCursorLines(4, 7); break;
        default: break;
    }
}

void WriteInitialCaps(const Text& text, uint16_t colour) {
    bool wordStart = true;
    SetForeground((uint8_t)colour);
    for (uint16_t k = 0; k < text.Length; k++) {
        if (wordStart) {
            SetForeground((uint8_t)(colour + 8));
            wordStart = false;
        }
        // Set before the space is written, so in a run of spaces each one sets it again and the
        // next letter still comes out bright.
        if (text.Chars[k] == ' ') wordStart = true;
        PutChar(text.Chars[k]);
        if (!wordStart) SetForeground((uint8_t)colour);
    }
}
