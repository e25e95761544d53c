// The line editor: a fixed-length field drawn in place, edited at its end only. The
// cell a key is drawn in follows from where the cursor stands, not from the number of
// the character, so control codes and type-ahead after Enter behave as on the console.
#include "ui/line_editor.h"
#include "platform/console.h"
#include "ui/text_helpers.h"

// Slots 1..80 serve a preloaded text of up to 79 characters and the field's own keys;
// a longer preloaded text (up to 255) needs slots up to 256.
static const int16_t FIELD_SLOTS = 80;
static const int16_t MAX_SLOTS = 257;
static const uint8_t ECHO_MASK_CHARACTER = 254;
static const uint8_t KEY_EXTENDED = 0;
static const uint8_t KEY_BACKSPACE = 8;
static const uint8_t KEY_ENTER = 13;

// A text too long for the slots of a plain field is shown by its last length
// characters, so that it stays inside the field's row; once it fits, it is drawn
// from the first cell as usual.
static void DrawLongText(uint8_t column, uint8_t row, int16_t length, uint8_t fillColour,
                         uint8_t textColour, uint8_t background, uint8_t fillCharacter,
                         const uint8_t* slots, int16_t count) {
    int16_t first = 1;
    if (count > length) first = (int16_t)(count - length + 1);
    SetColors(fillColour, background);
    MoveCursor(column, row);
    for (int16_t k = 0; k < length; k++) PutChar(fillCharacter);
    MoveCursor(column, row);
    SetColors(textColour, background);
    for (int16_t k = first; k <= count; k++) PutChar(slots[k]);
}

void EditField(uint8_t column, uint8_t row, int16_t length, uint8_t fillColour,
               uint8_t textColour, uint8_t background, uint8_t fillCharacter, uint8_t echo,
               Text& text) {
    uint8_t slots[MAX_SLOTS];
    for (int16_t k = 0; k < MAX_SLOTS; k++) slots[k] = 0;
    bool longText = text.Length >= FIELD_SLOTS;

    SetColors(fillColour, background);
    MoveCursor(column, row);
    for (int16_t k = 0; k < length; k++) PutChar(fillCharacter);
    MoveCursor(column, row);

    int16_t position = 1;
    if (text.Length > 0) {
        for (int16_t k = 1; k <= text.Length; k++) slots[k] = text.Chars[k - 1];
        if (longText) {
            DrawLongText(column, row, length, fillColour, textColour, background,
                         fillCharacter, slots, text.Length);
        } else {
            SetColors(textColour, background);
            for (int16_t k = 1; k <= text.Length; k++) PutChar(slots[k]);
        }
        position = (int16_t)(text.Length + 1);
    }

    bool accept = true;
    bool enter = false;
    uint8_t lastKey = 0;
    for (;;) {
        bool skip = false;
        if (!KeyWaiting()) {
            if (!enter) continue;
            break;
        }
        lastKey = NextKey();
        slots[position] = lastKey;
        if (slots[position] == KEY_EXTENDED) {
            lastKey = NextKey();
            skip = true;
        }
        if (slots[position] == KEY_ENTER) enter = true;
        if (slots[position] == KEY_BACKSPACE) {
            if (position > 1) {
                slots[position] = 0;
                position--;
                if (longText) {
                    DrawLongText(column, row, length, fillColour, textColour, background,
                                 fillCharacter, slots, (int16_t)(position - 1));
                    if (position - 1 <= length) longText = false;
                } else {
                    MoveCursor((uint8_t)(CursorColumn() - 1), CursorRow());
                    SetColors(fillColour, background);
                    PutChar(fillCharacter);
                    MoveCursor((uint8_t)(CursorColumn() - 1), CursorRow());
                }
            }
            skip = true;
        }
        // Deliberately three-way: past the field's end keys are refused, below it they
        // are taken, and at exactly the end the flag keeps its last state. So once a key
        // has been refused in a full field, one Backspace still leaves the next character
        // neither shown nor kept; a second one makes room again.
        if (position > length) {
            accept = false;
        } else if (position < length) {
            accept = true;
        }
        SetColors(textColour, background);
        if (skip) continue;
        if (accept) {
            PutChar(echo == 0 && !enter ? ECHO_MASK_CHARACTER : lastKey);
            position++;
        }
    }

    text.Length = 0;
    for (int16_t k = 1; k <= position && k < MAX_SLOTS; k++) {
        if (slots[k] == KEY_ENTER) break;
        AppendChar(text, slots[k]);
    }
}
