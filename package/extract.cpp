// Payload extraction and check. The program file is opened for reading only: a package
// must install from write-protected media, and a running program file cannot be
// opened for writing on every system. The whole package is checked on the way, before
// anything is shown: the image (everything before the payload, the index and the
// picture included) against its CRC, the index against what may be installed, and each
// body against its CRC as it passes through the copy buffer.
#include "package/extract.h"
#include "platform/crc32.h"
#include "package/format/damage_verdict.h"
#include "package/format/entry_stream.h"
#include "package/format/index_check.h"
#include "package/package_block.h"
#include "package/format/package_rules.h"
#include "package/temp_file.h"
#include "package/format/temp_names.h"
#include "platform/console.h"
#include "platform/files.h"
#include "ui/text_helpers.h"

// Places of the failure checks in this unit.
static const uint32_t PLACE_OPEN_PROGRAM = 0x00020010;
static const uint32_t PLACE_LENGTH_PROGRAM = 0x00020030;
static const uint32_t PLACE_CREATE_TEMP = 0x00020040;
static const uint32_t PLACE_READ_PROGRAM = 0x00020060;
static const uint32_t PLACE_WRITE_TEMP = 0x00020070;
static const uint32_t PLACE_CLOSE_PROGRAM = 0x00020090;
static const uint32_t PLACE_CLOSE_TEMP = 0x000200A0;
// A payload of one byte: the second of a pair of reads of the temporary payload, whose
// first (00D0) went when the payload came to be checked as it is copied; the number
// stays, as reported places keep theirs.
static const uint32_t PLACE_SHORT_PAYLOAD = 0x000200D1;
static const uint32_t PLACE_DAMAGED = 0x00020100;

// Exit code of a damaged package: the code of a payload that cannot be read as declared.
static const uint16_t DAMAGED_PACKAGE = ERR_SHORT_READ;

// The verdict of the checks (damage_verdict.h). The report waits for CheckPayload, so
// that the start-up lines come first.
static Verdict Damage;
static int32_t PayloadTotal;  // program file length - payload offset

// The body whose bytes are being folded while the payload is copied.
static uint8_t BodyEntry;  // from 0; 0xFF when the index is not sound enough to follow
static int32_t BodyLeft;
static uint32_t BodyCrc;
static uint8_t BadBody;    // the number of the first body that fails its CRC, 0 for none

StreamCheck PayloadStream;

// An extended index (EntryCount 0) streams by with the payload.
static bool Extended(const PackageData& package) { return !package.EntryCount && package.StreamCount; }

// Folds a copy of the payload into the CRCs of the bodies it holds, comparing every body
// that is complete and moving on to the next that still needs bytes (a copy of no bytes
// only settles the bodies of no bytes at the start).
static void FoldBodies(CopyCount chunk) {
    const PackageData& package = PackageBlock();
    if (Extended(package)) {
        StreamFeed(PayloadStream, CopyBuffer, chunk);
        return;
    }
    for (CopyCount done = 0; BodyEntry < package.EntryCount;) {
        if (BodyLeft == 0) {
            // A directory's body is empty, its CRC 0 as recorded.
            if (BodyCrc != package.BodyCrc[BodyEntry] && !BadBody) BadBody = (uint8_t)(BodyEntry + 1);
            BodyEntry++;
            BodyCrc = 0;
            if (BodyEntry < package.EntryCount) BodyLeft = package.FileIndex[BodyEntry].Size;
            continue;
        }
        if (done >= chunk) return;
        CopyCount n = chunk - done;
        if (BodyLeft < (int32_t)n) n = (CopyCount)BodyLeft;
        BodyCrc = FoldCrc(BodyCrc, CopyBuffer + done, n);
        done += n;
        BodyLeft -= (int32_t)n;
    }
}

// The temporary payload: in the current directory, else in the next TEMP directory that
// takes it, also when the one before ran out of room during the copy; when none does,
// the first failure's code is the one reported, at the place of this check.
static uint8_t NextTempDir;  // 0: the current directory; k + 1: TempDirectory(k)
static uint16_t FirstFailure;

static void TempFailed() {
    if (!FirstFailure) FirstFailure = IoStatus;
}

static void CreateTempPayload(RecordFile& temp) {
    static Text directory;  // out of the stack frame (size: 18 bytes on DOS)
    for (;;) {
        uint8_t k = NextTempDir++;
        directory.Length = 0;
        if (k && !TempDirectory((uint8_t)(k - 1), directory)) {
            IoStatus = FirstFailure;
            IoFail(PLACE_CREATE_TEMP);
        }
        if (k && !directory.Length) continue;
        // The full path, since the payload is read and erased from other directories.
        if (!k) CurrentDir(directory);
        CreateTempIn(temp, directory, TEMP_PAYLOAD_NAME, TEMP_PAYLOAD_NUMBERED);
        if (!IoStatus) break;
        TempFailed();
    }
    TempFilePath = temp.Name;
}

// One pass over the program file into a new temporary payload; false when its directory
// ran out of room (the file is gone again then).
static bool CopyOut(int32_t offset) {
    const PackageData& package = PackageBlock();
    // Kept out of the stack frame, whose far offsets would take longer instructions
    // (size: 46 bytes on DOS).
    static RecordFile program, temp;
    Text path;
    ProgramPath(path);
    AssignFile(program, path);
    // Read-only: the installer only reads its own file, and a package on a CD-ROM or
    // marked read-only must run all the same.
    OpenFileReadOnly(program, 1);
    IoCheck(PLACE_OPEN_PROGRAM);
    int32_t length = FileLength(program);
    IoCheck(PLACE_LENGTH_PROGRAM);
    int32_t total = PayloadTotal = length - offset;
    Verdict index = CheckIndex(package, total);
    BadBody = 0;
    BodyEntry = index ? 0xFF : 0;
    BodyLeft = package.FileIndex[0].Size;
    BodyCrc = 0;
    if (Extended(package)) {
        StreamBegin(PayloadStream, package.StreamCount, package.DeepestFolder);
    } else {
        FoldBodies(0);
    }
    CreateTempPayload(temp);

    // One pass over the file in the backend's copies (8 KB on DOS, 128 KB on the
    // host): the image folded into its CRC, then the payload written to the temporary
    // file (the host's kernel copies it) and folded into the bodies' CRCs.
    // A file shorter than its image has lost part of it, and one of 2 GiB or more reads
    // as a negative length: nothing of either is read.
    int32_t end = total < 0 ? 0 : length;
    uint32_t imageCrc = 0;
    int32_t at = 0;
    while (at < end) {
        int32_t left = (at < offset ? offset : end) - at;
        CopyCount chunk = left < (int32_t)COPY_CHUNK ? (CopyCount)left : COPY_CHUNK;
        ReadCopy(program, chunk);
        IoCheck(PLACE_READ_PROGRAM);
        if (at < offset) {
            imageCrc = FoldCrc(imageCrc, CopyBuffer, chunk);
        } else {
            WriteCopy(program, temp, chunk);
            if (IoStatus == ERR_SHORT_WRITE) {
                // No room here: the whole pass again, into the next directory.
                TempFailed();
                CloseFile(temp);
                EraseFile(temp);
                TempFilePath.Length = 0;  // gone: the name may be another run's next
                CloseFile(program);
                return false;
            }
            IoCheck(PLACE_WRITE_TEMP);
            FoldBodies(chunk);
        }
        at += (int32_t)chunk;
        // The copy neither reads keys nor writes to the screen, where a break is seen.
        CheckBreak();
    }
    uint16_t badBody = BadBody;
    if (Extended(package)) {
        if (!index && total >= 0) index = StreamEnd(PayloadStream);
        badBody = PayloadStream.BadBody;
    }
    Damage = DamageVerdict(length, total, imageCrc, index, badBody);
    CloseFile(program);
    IoCheck(PLACE_CLOSE_PROGRAM);
    CloseFile(temp);
    IoCheck(PLACE_CLOSE_TEMP);
    return true;
}

void ExtractPayload(int32_t offset) {
    NextTempDir = 0;
    FirstFailure = 0;
    while (!CopyOut(offset)) {
    }
}

void CheckPayload() {
    // An empty payload ends silently only when the index declares no bytes (the stub as
    // built); one that lost all its bytes is damaged like any other cut package.
    if (PayloadTotal == 0 && !Damage) ExitProgram(0);
    // The copy was checked as it was made; a payload of one byte cannot give the two
    // bytes that the check reads.
    if (!Damage) {
        if (PayloadTotal == 1) IoStatus = ERR_SHORT_READ;
        IoCheck(PLACE_SHORT_PAYLOAD);
        return;
    }
    // One line on the start-up screen in the start-up colours, then the failure report;
    // the temporary payload goes with the report.
    Text line;
    DamageLine(line);
    WriteInitialCaps(line, 2);
    NewLine();
    IoStatus = DAMAGED_PACKAGE;
    IoCheck(PLACE_DAMAGED);
}

bool DamageLine(Text& line) {
    if (!Damage) return false;
    if (VerdictRule(Damage) == FAULT_TOO_LONG) {
        SetText(line, "package refused: a package must be below 2 GiB");
        return true;
    }
    SetText(line, "damaged package: ");
    uint8_t rule = VerdictRule(Damage);
    if (Extended(PackageBlock()) && rule != FAULT_TOO_LONG && rule != FAULT_IMAGE_CUT && rule != FAULT_IMAGE_CRC) {
        // The index in the payload: the entry when its header told its name.
        const uint8_t* name = PayloadStream.FaultName;
        if (!name[0] || Damage < VERDICT_NAMES_ENTRY) AppendAsciiz(line, "the file index");
        for (uint8_t k = 0; k < name[0] && Damage >= VERDICT_NAMES_ENTRY; k++) AppendChar(line, name[1 + k]);
    } else if (Damage >= VERDICT_NAMES_ENTRY) {
        const IndexEntry& entry = PackageBlock().FileIndex[VerdictEntry(Damage) - 1];
        for (uint8_t k = 0; k < entry.NameLength; k++) AppendChar(line, entry.Name[k]);
    } else {
        AppendAsciiz(line, "the installer's own image");
    }
    AppendAsciiz(line, " fails its check");
    return true;
}

void ExtractLayerReset() {
    Damage = 0;
    PayloadTotal = 0;
    BodyEntry = 0;
    BodyLeft = 0;
    BodyCrc = 0;
    BadBody = 0;
    NextTempDir = 0;
    FirstFailure = 0;
}
