// Contract (platform/machine.h): [x] 6 stream moves.
// The bulk moves under DOS, inline in their one caller each (size: 32 bytes on DOS,
// measured when it was made): 8 KB record copies through one buffer, and bodies written
// straight from the payload stream's buffer. platform/files.h alone includes this (the
// build names it in RELINST_STREAM_MOVES), after its streams, and says what each does.
#pragma once
#include "platform/decode_area.h"
#include "platform/machine.h"

// The copy buffer is the start of the decoders' storage (platform/decode_area.h). The
// payload is copied out before any body is decoded and no copy runs while one is, so the
// segment holds the 8 KB once.
#define CopyBuffer (DecodeStorage.Bytes)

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
