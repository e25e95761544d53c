// Contract (platform/machine.h): [x] 6 stream moves, [x] 10 decode area.
// Bulk moves on the host. The file layer copies the bulk (HostCopy), and what goes
// through the stream buffers moves in runs. A character stream that is written keeps
// the writes of the byte loop: whole buffers at the same file offsets and the last
// partial buffer at the close, so a full disk ends the run at the same call site with
// the same bytes in the file. The payload stream is refilled as the byte loop refills
// it, so where no kernel copy is made the calls are the byte loop's too; a long body
// that begins inside a stream buffer reads once what brings its file to a buffer boundary,
// so that it, too, goes by the kernel.
#include <string.h>

#include "host.h"
#include "platform/console.h"
#include "platform/decode_area.h"
#include "platform/files.h"
#include "platform/machine.h"

// Where ReadCopy leaves the bytes it read, for the payload check.
uint8_t CopyBuffer[COPY_CHUNK];

// The decoders' storage: on the host a storage of its own beside the copy buffer.
DecodeArea DecodeStorage;

namespace {

// Kernel copies of at most this much, so that a full disk, a fault or a break is seen in
// time (a break within a fraction of a second whatever the file's size).
const uint32_t COPY_PIECE = 1024 * 1024;

}  // namespace

void ReadCopy(RecordFile& from, CopyCount count) {
    uint32_t done = 0;
    IoStatus = HostPeek(from.Handle, CopyBuffer, count, &done);
    if (!IoStatus && done < count) IoStatus = ERR_SHORT_READ;
    if (!IoStatus) HostMoveBy(from.Handle, (int32_t)count);
}

void WriteCopy(RecordFile& from, RecordFile& to, CopyCount count) {
    // The bytes are taken again from where ReadCopy found them: as a view of the program
    // file, where the file layer can (nothing written: the payload is installed from
    // the program file itself), else copied.
    HostMoveBy(from.Handle, -(int32_t)count);
    bool taken = false;
    IoStatus = HostTakeCopy(from.Handle, to.Handle, count, &taken);
    if (IoStatus || taken) return;
    uint32_t done = 0;
    IoStatus = HostCopy(from.Handle, to.Handle, count, &done);
    if (!IoStatus && done < count) IoStatus = ERR_SHORT_WRITE;
}

uint8_t MoveText(TextFile& from, TextFile& to, int32_t count) {
    StreamByte* out = TextStreamBuffers[to.Slot];
    while (count > 0) {
        if (to.Next == to.Limit) {
            to = FlushText(to);
            if (IoStatus) return MOVE_WRITING;
        }
        uint32_t room = to.Limit - to.Next;
        uint32_t held = from.Limit - from.Next;
        if (held) {
            // What the payload stream already holds.
            uint32_t n = held < room ? held : room;
            if ((int64_t)n > count) n = (uint32_t)count;
            memcpy(out + to.Next, TextStreamBuffers[from.Slot] + from.Next, n);
            from.Next = (uint16_t)(from.Next + n);
            to.Next = (uint16_t)(to.Next + n);
            count -= (int32_t)n;
            continue;
        }
        uint32_t left = HostHandleLeft(from.Handle);
        if (to.Next == 0 && count >= TEXT_BUFFER_SIZE && left >= TEXT_BUFFER_SIZE) {
            // Whole buffers, straight from the payload file into the new file.
            uint32_t n = (uint32_t)count < left ? (uint32_t)count : left;
            if (n > COPY_PIECE) n = COPY_PIECE;
            n -= n % TEXT_BUFFER_SIZE;
            uint32_t done = 0;
            IoStatus = HostCopy(from.Handle, to.Handle, n, &done);
            if (!IoStatus && done < n) IoStatus = ERR_SHORT_WRITE;
            if (IoStatus) return MOVE_WRITING;
            count -= (int32_t)n;
            CheckBreak();
            continue;
        }
        if (to.Next != 0 && count >= (int32_t)(room + TEXT_BUFFER_SIZE) &&
            left >= room + TEXT_BUFFER_SIZE) {
            // A body that began inside a stream buffer: read just what fills the new
            // file's buffer, so that its next write ends on a buffer boundary and the rest
            // goes by the kernel again (whole buffers from there on, as above).
            uint16_t n = 0;
            uint16_t code = DosRead(from.Handle, out + to.Next, (uint16_t)room, &n);
            IoStatus = code ? code : n < room ? ERR_SHORT_READ : 0;
            if (IoStatus) return MOVE_READING;
            to.Next = to.Limit;
            count -= (int32_t)room;
            continue;
        }
        // The payload stream refilled, as the byte loop does: the same read calls; a
        // read that finds nothing while the body wants more is a short read.
        from = RefillText(from);
        if (IoStatus) return MOVE_READING;
        if (from.Next == from.Limit) {
            IoStatus = ERR_SHORT_READ;
            return MOVE_READING;
        }
    }
    return 0;
}
