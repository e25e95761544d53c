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
