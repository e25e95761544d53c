// The line editor: a fixed-length field drawn in place, edited at its end only. The
// cell a key is drawn in follows from where the cursor stands, not from the number of
// the character, so control codes and type-ahead after Enter behave as on the console.
// A text longer than the field scrolls: the field shows its last characters.
#include "ui/line_editor.h"
#include "platform/console.h"
#include "ui/text_helpers.h"

// Slot k holds character k; the slot at the position takes the key being handled, so a
// text of the longest limit needs slots up to 256.
static const int16_t MAX_SLOTS = 257;
static const uint8_t ECHO_MASK_CHARACTER = 254;
static const uint8_t KEY_EXTENDED = 0;
static const uint8_t KEY_BACKSPACE = 8;
static const uint8_t KEY_ENTER = 13;

// The last length of count characters, from the field's first cell; the cursor ends
// behind the field, where a full field leaves it.
static void DrawTail(uint8_t column, uint8_t row, int16_t length, uint8_t echo,
                     const uint8_t* slots, int16_t count) {
    MoveCursor(column, row);
    for (int16_t k = (int16_t)(count - length + 1); k <= count; k++)
        PutChar(echo == 0 ? ECHO_MASK_CHARACTER : slots[k]);
}

void EditField(uint8_t column, uint8_t row, int16_t length, int16_t limit,
               uint8_t fillColour, uint8_t textColour, uint8_t background,
               uint8_t fillCharacter, uint8_t echo, Text& text) {
    uint8_t slots[MAX_SLOTS];
    for (int16_t k = 0; k < MAX_SLOTS; k++) slots[k] = 0;

    SetColors(fillColour, background);
    MoveCursor(column, row);
    for (int16_t k = 0; k < length; k++) PutChar(fillCharacter);
    MoveCursor(column, row);

    int16_t position = 1;
    if (text.Length > 0) {
        SetColors(textColour, background);
        for (int16_t k = 1; k <= text.Length; k++) slots[k] = text.Chars[k - 1];
        if (text.Length > length) {
            DrawTail(column, row, length, echo, slots, text.Length);
        } else {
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
                // While the text is still as long as the field, the field scrolls back.
                if (!enter && position - 1 >= length) {
                    SetColors(textColour, background);
                    DrawTail(column, row, length, echo, slots, (int16_t)(position - 1));
                } else {
                    MoveCursor((uint8_t)(CursorColumn() - 1), CursorRow());
                    SetColors(fillColour, background);
                    PutChar(fillCharacter);
                    MoveCursor((uint8_t)(CursorColumn() - 1), CursorRow());
                }
            }
            skip = true;
        }
        // Deliberately three-way: past the limit keys are refused, below it they are
        // taken, and at exactly the limit the flag keeps its last state. So once a key
        // has been refused in a full field, one Backspace still leaves the next character
        // neither shown nor kept; a second one makes room again.
        if (position > limit) {
            accept = false;
        } else if (position < limit) {
            accept = true;
        }
        SetColors(textColour, background);
        if (skip) continue;
        if (accept) {
            if (!enter && position > length) {
                DrawTail(column, row, length, echo, slots, position);
            } else {
                PutChar(echo == 0 && !enter ? ECHO_MASK_CHARACTER : lastKey);
            }
            position++;
        }
    }

    text.Length = 0;
    for (int16_t k = 1; k <= position && k < MAX_SLOTS; k++) {
        if (slots[k] == KEY_ENTER) break;
        AppendChar(text, slots[k]);
    }
}
