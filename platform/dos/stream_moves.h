// The bulk moves under DOS: the plain loops themselves, inline in their one caller each,
// so the calls DOS sees and the image are those of the loops: 2,048-byte record copies
// through one buffer, and the byte loop through the character streams.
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
        uint8_t byte = ReadChar(from);
        if (IoStatus) return MOVE_READING;
        WriteChar(to, byte);
        if (IoStatus) return MOVE_WRITING;
    }
    return 0;
}
