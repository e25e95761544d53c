// The line editor fed ordinary characters and Backspace, then one Enter, with a limit of 1
// to 255 and a preloaded text of up to that limit: it returns on the Enter, writes nowhere
// but its own row from its column on, and keeps no more than its limit.
#include "editor_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    fuzz::FreshEditorMachine();
    uint8_t echo = data[0] & 1;
    int16_t limit = (int16_t)(data[1] ? data[1] : 1);
    size_t preload = data[2] % (limit + 1);
    size_t at = 3;
    Text text;
    text.Length = 0;
    for (; text.Length < preload && at < size; at++)
        text.Chars[text.Length++] = (uint8_t)(data[at] < 0x20 ? data[at] + 0x20 : data[at]);
    std::vector<uint16_t> keys;
    for (; at < size; at++)
        keys.push_back(data[at] < 0x20 ? ScriptKey(0x0E, 8) : ScriptChar(data[at]));
    keys.push_back(ScriptKey(0x1C, 13));
    fuzz::AddKeys(keys);

    uint8_t before[SCREEN_BYTES];
    memcpy(before, Pc.Text, sizeof before);
    try {
        fuzz::EditDestination(text, limit, echo);
    } catch (const ScriptOutOfKeys&) {
        fuzz::Require(false, "the editor read past its Enter");
    }
    for (int row = 1; row <= SCREEN_ROWS; row++) {
        for (int column = 1; column <= SCREEN_COLUMNS; column++) {
            if (row == FIELD_ROW && column >= FIELD_COLUMN) continue;
            int cell = ((row - 1) * SCREEN_COLUMNS + column - 1) * 2;
            fuzz::Require(Pc.Text[cell] == before[cell] && Pc.Text[cell + 1] == before[cell + 1],
                          "the editor wrote outside its row and columns");
        }
    }
    fuzz::Require(text.Length <= limit, "the editor kept more than its limit");
    for (int k = 0; k < text.Length; k++)
        fuzz::Require(text.Chars[k] != 13, "the Enter ended up in the text");
    return 0;
}
