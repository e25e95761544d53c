// The record-stream copy under DOS: through one 2,048-byte buffer, so the calls DOS sees
// are those of the plain loop (the character-stream move is in stream_moves.h).
#include "platform/files.h"

static uint8_t CopyBuffer[COPY_CHUNK];

uint8_t CopyBlock(RecordFile& from, RecordFile& to, CopyCount count, const uint8_t*& bytes) {
    bytes = CopyBuffer;
    ReadBlock(from, CopyBuffer, count, 0);
    if (IoStatus) return MOVE_READING;
    WriteBlock(to, CopyBuffer, count);
    return IoStatus ? MOVE_WRITING : 0;
}
