// Deflated file bodies, through the backend's inflater: its input is the payload stream,
// its output the backend's block writes, a window's worth at a time.
#include "package/inflate_file.h"
#include "platform/inflate_stream.h"
#include "platform/console.h"

// (0010 and 0040, the new file's create and close, are the installation loop's now.)
static const uint32_t PLACE_READ_PAYLOAD = 0x00060020;
static const uint32_t PLACE_WRITE_FILE = 0x00060030;
static const uint32_t PLACE_DAMAGED = 0x00060050;

// The payload stream and the new file while a body is inflated.
static TextFile Source;
static RecordFile Target;

// The payload was checked whole when it was copied out, so its end coming before the
// body's is a read that came up short, as for a stored body.
__attribute__((noinline)) uint8_t InflateInput() {
    TextFile& from = Source;
    if (from.Next == from.Limit) {
        from = RefillText(from);
        if (!IoStatus && from.Next == from.Limit) IoStatus = ERR_SHORT_READ;
        IoCheck(PLACE_READ_PAYLOAD);
    }
    return (uint8_t)TextStreamBuffers[from.Slot][from.Next++];
}

__attribute__((noinline)) void InflateOutput(const uint8_t* bytes, uint16_t count) {
    WriteBlock(Target, bytes, count);
    IoCheck(PLACE_WRITE_FILE);
    // A window at a time, so that a break ends a long body within a fraction of a second,
    // as it ends a stored body's copy.
    CheckBreak();
}

// The whole-body routines (unused under DOS, where the linker drops them).
void InflateInputBlock(uint8_t* bytes, uint32_t count) {
    TextFile& from = Source;
    while (count) {
        if (from.Next == from.Limit) {
            from = RefillText(from);
            if (!IoStatus && from.Next == from.Limit) IoStatus = ERR_SHORT_READ;
            IoCheck(PLACE_READ_PAYLOAD);
        }
        uint32_t n = (uint32_t)(from.Limit - from.Next);
        if (n > count) n = count;
        const StreamByte* held = TextStreamBuffers[from.Slot] + from.Next;
        for (uint32_t k = 0; k < n; k++) bytes[k] = (uint8_t)held[k];
        from.Next = (uint16_t)(from.Next + n);
        bytes += n;
        count -= n;
    }
}

uint16_t InflateTarget() { return Target.Handle; }

[[noreturn]] void InflateWriteFailed(uint16_t code) {
    IoStatus = code;
    IoFail(PLACE_WRITE_FILE);
}

// A damaged package, reported at the body: the failure report closes the new file.
[[noreturn]] void InflateFailed(uint8_t) {
    IoStatus = ERR_SHORT_READ;
    IoFail(PLACE_DAMAGED);
}

void InflateFile(TextFile& payload, const TextFile& file, int32_t bodyBytes, int32_t decodedBytes) {
    // The new file's stream stays empty: the window goes out with block writes on its
    // handle, and the stream's close then closes the file.
    Target.Handle = file.Handle;
    Target.RecordSize = 1;
    Source = payload;
    // It cannot fail for a body whose check passed, unless the inflater is wrong.
    InflateStream(bodyBytes, decodedBytes);
    payload = Source;
}
