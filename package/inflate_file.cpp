// Deflated file bodies, through the backend's inflater: its input is the payload stream,
// its output the backend's block writes (or nothing, for the check), a window's worth at
// a time.
#include "package/inflate_file.h"
#include "package/format/inflate.h"
#include "package/package_block.h"
#include "package/format/package_rules.h"
#include "platform/inflate_stream.h"
#include "platform/console.h"
#include "platform/dos_codes.h"
#include "platform/machine.h"
#include "platform/text.h"

// (0010 and 0040, the new file's create and close, are the installation loop's now.)
static const uint32_t PLACE_READ_PAYLOAD = 0x00060020;
static const uint32_t PLACE_WRITE_FILE = 0x00060030;
static const uint32_t PLACE_DAMAGED = 0x00060050;
static const uint32_t PLACE_CHECK_DAMAGED = 0x00060060;
static const uint32_t PLACE_CHECK_OPEN = 0x00060070;
static const uint32_t PLACE_CHECK_SEEK = 0x00060080;

// The payload stream and the new file while a body is inflated; Checking while the
// check inflates with nowhere to write.
static TextFile Source;
static RecordFile Target;
static uint8_t Checking;
// The body that did not inflate: its entry (from 1, 0 for none) and the verdict.
static uint8_t FailedEntry, FailedVerdict, FailedChecking;
static uint8_t BodyEntry;  // the entry being inflated, from 0

// The payload was checked whole when it was copied out, so its end coming before the
// body's is a read that came up short, as for a stored body.
uint16_t InflateInputBytes(const uint8_t** bytes, uint16_t most) {
    TextFile& from = Source;
    if (from.Next == from.Limit) {
        from = RefillText(from);
        if (!IoStatus && from.Next == from.Limit) IoStatus = ERR_SHORT_READ;
        IoCheck(PLACE_READ_PAYLOAD);
    }
    uint16_t n = (uint16_t)(from.Limit - from.Next);
    if (n > most) n = most;
    *bytes = (const uint8_t*)&TextStreamBuffers[from.Slot][from.Next];
    from.Next = (uint16_t)(from.Next + n);
    return n;
}

__attribute__((noinline)) void InflateOutput(const uint8_t* bytes, uint16_t count) {
    if (!Checking) {
        WriteBlock(Target, bytes, count);
        IoCheck(PLACE_WRITE_FILE);
    }
    // A window at a time, so that a break ends a long body within a fraction of a second,
    // as it ends a stored body's copy.
    CheckBreak();
}

// For the host's whole-body inflater: the new file's handle (NO_INFLATE_TARGET while
// the check inflates with nowhere to write), and a failure of its one write, reported
// as InflateOutput reports one (unused under DOS, where the linker drops them).
uint16_t InflateTarget() { return Checking ? NO_INFLATE_TARGET : Target.Handle; }

[[noreturn]] void InflateWriteFailed(uint16_t code) {
    IoStatus = code;
    IoFail(PLACE_WRITE_FILE);
}

// A damaged package, reported at the body. At installation nothing of the body stays:
// the new file is closed and erased before the report, whatever those calls find.
[[noreturn]] void InflateFailed(uint8_t why) {
    FailedEntry = (uint8_t)(BodyEntry + 1);
    FailedVerdict = why;
    FailedChecking = Checking;
    if (!Checking) {
        CloseFile(Target);
        EraseFile(Target);
    }
    IoStatus = ERR_SHORT_READ;
    IoFail(Checking ? PLACE_CHECK_DAMAGED : PLACE_DAMAGED);
}

void InflateFile(TextFile& payload, const TextFile& file, const Text& name, int32_t size, int32_t decoded) {
    // The new file's stream stays empty: the window goes out with block writes on its
    // handle, and the stream's close then closes the file.
    AssignFile(Target, name);
    Target.Handle = file.Handle;
    Source = payload;
    Checking = 0;
    BodyEntry = 0;  // named by the file's own name (Target) at installation
    InflateStream(size, decoded);
    payload = Source;
}

void CheckDeflatedBodies() {
    const PackageData& package = PackageBlock();
    int32_t at = 0;
    Checking = 1;
    for (uint8_t n = 0; n < package.EntryCount && n < MAX_ENTRIES; n++) {
        const IndexEntry& entry = package.FileIndex[n];
        if (entry.Kind == KIND_DEFLATED) {
            // A stream of its own for each body, moved to it before its first read.
            Source = OpenText(TempFilePath);
            IoCheck(PLACE_CHECK_OPEN);
            int32_t position;
            IoStatus = DosSeek(Source.Handle, at, DOS_SEEK_SET, &position);
            IoCheck(PLACE_CHECK_SEEK);
            BodyEntry = n;
            InflateStream(entry.Size, package.DecodedSize[n]);
            CloseText(Source);
        }
        at += entry.Size;
    }
    Checking = 0;
}

static void AppendNumber(Text& line, int32_t value) {
    char digits[12];
    uint8_t k = 0;
    do {
        digits[k++] = (char)('0' + value % 10);
        value /= 10;
    } while (value);
    while (k) AppendChar(line, (uint8_t)digits[--k]);
}

bool InflateDamageLine(Text& line) {
    if (!FailedEntry) return false;
    const PackageData& package = PackageBlock();
    SetText(line, "damaged package: ");
    if (!FailedChecking) {
        // At installation: the file's own name, of either layout.
        AppendText(line, Target.Name);
        AppendAsciiz(line, " does not inflate to its length");
        return true;
    }
    // The check of the host's --check: the block's index.
    const IndexEntry& entry = package.FileIndex[FailedEntry - 1];
    AppendAsciiz(line, "entry ");
    AppendNumber(line, FailedEntry);
    AppendAsciiz(line, " \"");
    for (uint8_t k = 0; k < EntryNameLength(entry); k++) AppendChar(line, entry.Name[k]);
    AppendAsciiz(line, "\": its deflated body ");
    AppendAsciiz(line, InflateVerdictWords(FailedVerdict));
    AppendAsciiz(line, " (");
    AppendNumber(line, package.DecodedSize[FailedEntry - 1]);
    AppendAsciiz(line, " bytes)");
    return true;
}

void InflateFileLayerReset() {
    FailedEntry = 0;
    FailedVerdict = 0;
    FailedChecking = 0;
    Checking = 0;
}
