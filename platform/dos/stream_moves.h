// The character-stream move under DOS: the byte loop itself, inline in its one caller, so
// the calls DOS sees and the image are those of the plain loop.
#pragma once

inline uint8_t MoveText(TextFile& from, TextFile& to, int32_t count) {
    for (; count > 0; count--) {
        uint8_t byte = ReadChar(from);
        if (IoStatus) return MOVE_READING;
        WriteChar(to, byte);
        if (IoStatus) return MOVE_WRITING;
    }
    return 0;
}
