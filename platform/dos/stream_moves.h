// The bulk moves under DOS, inline in their one caller each: 8 KB record copies
// through one buffer, and bodies written straight from the payload stream's buffer.
#pragma once
#include "platform/machine.h"

extern uint8_t CopyBuffer[COPY_CHUNK];

inline void ReadCopy(RecordFile& from, CopyCount count) {
    ReadBlock(from, CopyBuffer, count, 0);
}

inline void WriteCopy(RecordFile&, RecordFile& to, CopyCount count) {
    WriteBlock(to, CopyBuffer, count);
}

inline uint8_t MoveText(TextFile& from, TextFile& to, int32_t count) {
    // The destination is a stream just created, its buffer empty: every run the
    // payload's buffer holds goes out from there with one DOS write.
    while (count > 0) {
        // The payload was checked whole when it was copied out, so its end coming before
        // the body's is a read that came up short, not a byte to fill in.
        if (from.Next == from.Limit) {
            from = RefillText(from);
            if (!IoStatus && from.Next == from.Limit) IoStatus = ERR_SHORT_READ;
            if (IoStatus) return MOVE_READING;
        }
        uint16_t run = (uint16_t)(from.Limit - from.Next);
        if (count < run) run = (uint16_t)count;
        uint16_t done;
        IoStatus = DosWrite(to.Handle, &TextStreamBuffers[from.Slot][from.Next], run, &done);
        if (!IoStatus && done < run) IoStatus = ERR_SHORT_WRITE;
        if (IoStatus) return MOVE_WRITING;
        from.Next = (uint16_t)(from.Next + run);
        count -= run;
    }
    return 0;
}
