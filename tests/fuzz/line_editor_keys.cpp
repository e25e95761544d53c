// The line editor fed any key words: control codes, extended keys, Enter anywhere and keys
// behind it, after a preloaded text of any length. Only memory safety is checked: what such
// keys do on the screen is the console's business.
#include "editor_support.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    fuzz::FreshEditorMachine();
    uint8_t echo = data[0] & 1;
    int16_t limit = (int16_t)(data[1] ? data[1] : 1);
    size_t preload = data[2];
    size_t at = 3;
    Text text;
    text.Length = 0;
    for (; text.Length < preload && at < size; at++) text.Chars[text.Length++] = data[at];
    std::vector<uint16_t> keys;
    for (; at + 1 < size; at += 2) keys.push_back(ScriptKey(data[at + 1], data[at]));
    fuzz::AddKeys(keys);
    try {
        fuzz::EditDestination(text, limit, echo);
    } catch (const ScriptOutOfKeys&) {
        // No Enter, or none before the keys ran out.
    } catch (const ScriptExit&) {
        // Ctrl-C or Ctrl-Break: the console ends the program.
    }
    return 0;
}
