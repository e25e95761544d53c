// The bulk moves under DOS: the plain loops themselves, inline in their one caller each
// (size: 32 bytes on DOS, measured when it was made), so the calls DOS sees are those
// of the loops: 2,048-byte record copies
// through one buffer, and the byte loop through the character streams. platform/files.h
// alone includes this (through the include path), after its streams, and says what
// each does.
#pragma once

extern uint8_t CopyBuffer[COPY_CHUNK];

inline void ReadCopy(RecordFile& from, CopyCount count) {
    ReadBlock(from, CopyBuffer, count, 0);
}

inline void WriteCopy(RecordFile&, RecordFile& to, CopyCount count) {
    WriteBlock(to, CopyBuffer, count);
}

inline uint8_t MoveText(TextFile& from, TextFile& to, int32_t count) {
    for (; count > 0; count--) {
        // The payload was checked whole when it was copied out, so its end coming before
        // the body's is a read that came up short, not a byte to fill in.
        if (from.Next == from.Limit) {
            from = RefillText(from);
            if (!IoStatus && from.Next == from.Limit) IoStatus = ERR_SHORT_READ;
            if (IoStatus) return MOVE_READING;
        }
        uint8_t byte = (uint8_t)TextStreamBuffers[from.Slot][from.Next++];
        WriteChar(to, byte);
        if (IoStatus) return MOVE_WRITING;
    }
    return 0;
}
