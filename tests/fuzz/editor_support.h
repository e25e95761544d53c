// The line editor on the script machine, as the destination prompt calls it, on the
// screen layout's field, with a limit of the target's choosing (the prompt's is 255). Keys are delivered in bursts the size of the key buffer.
#pragma once
#include <string.h>

#include <vector>

#include "fuzz_support.h"
#include "platform/layer_reset.h"
#include "platform/console.h"
#include "platform/host/host.h"
#include "platform/host/script/script_backend.h"
#include "ui/line_editor.h"
#include "ui/screen_layout.h"

namespace fuzz {


// A fresh machine whose every cell holds a pattern, so any write shows.
inline void FreshEditorMachine() {
    ScriptReset(Scratch().string());  // every layer of the core as at program start
    ConsoleInit();
    for (int i = 0; i < SCREEN_BYTES; i++) Pc.Text[i] = (uint8_t)(i * 7 + 1);
}

inline void AddKeys(const std::vector<uint16_t>& keys) {
    for (size_t at = 0; at < keys.size(); at += KEY_BUFFER_SIZE) {
        size_t end = at + KEY_BUFFER_SIZE < keys.size() ? at + KEY_BUFFER_SIZE : keys.size();
        ScriptAddBurst(std::vector<uint16_t>(keys.begin() + at, keys.begin() + end));
    }
}

inline void EditDestination(Text& text, int16_t limit, uint8_t echo) {
    EditField(FIELD_COLUMN, FIELD_ROW, FIELD_LENGTH, limit, 7, 15, 4, 176, echo, text);
}

}  // namespace fuzz
