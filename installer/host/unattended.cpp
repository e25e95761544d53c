// The host stub's unattended runs: the interactive run's own steps in its order
// (extraction with the whole-package check, the destination, the installation loop with
// its decoder) with nothing shown and no key awaited, and each installed entry told on
// standard output.
#include "installer/host/unattended.h"
#include "installer/destination_prompt.h"
#include "installer/host/command_line.h"
#include "package/extract.h"
#include "package/format/entry_stream.h"
#include "package/inflate_file.h"
#include "package/install.h"
#include "installer/sequence.h"
#include "package/package_block.h"
#include "package/format/package_rules.h"
#include "platform/console.h"
#include "platform/destination_extras.h"
#include "platform/files.h"
#include "platform/machine.h"
#include "platform/text.h"
#include "platform/host/host_names.h"

RunFollowing Following;

void UnattendedLayerReset() { Following = RunFollowing{}; }

static const uint32_t PLACE_EXPAND_DESTINATION = 0x00050010;
static const uint32_t PLACE_MAKE_DESTINATION = 0x00050020;
static const uint32_t PLACE_ROOM = 0x00050030;

// The same for an extended index: its headers read from the program file, in order. A
// header that cannot be read ends the sum; the whole-package check refuses such a
// package before the room is asked.
static uint64_t StreamDecodedTotal(const PackageData& package) {
    Text path;
    ProgramPath(path);
    char name[256];
    for (uint16_t k = 0; k < path.Length; k++) name[k] = (char)path.Chars[k];
    name[path.Length] = 0;
    uint16_t handle;
    if (DosOpen(name, 0, &handle)) return 0;
    uint64_t total = 0;
    uint32_t at = (uint32_t)package.PayloadOffset;
    for (uint32_t n = 0; n < package.StreamCount; n++) {
        StreamHeader h;
        int32_t position;
        uint16_t done = 0;
        if (DosSeek(handle, (int32_t)at, 0, &position) || DosRead(handle, &h, STREAM_FIXED_BYTES, &done) ||
            done != STREAM_FIXED_BYTES || h.NameLength < 1 || h.NameLength > sizeof h.Name ||
            DosRead(handle, h.Name, h.NameLength, &done) || done != h.NameLength || h.Size < 0 || h.DecodedSize < 0)
            break;
        if (h.Kind != KIND_DIRECTORY) {
            uint64_t size = h.Kind == KIND_DEFLATED ? (uint64_t)h.DecodedSize : (uint64_t)h.Size;
            total += size;
            if (!(h.Flags & FLAG_AS_IS) && IsWordCodedName(h.Name, h.NameLength)) total += size / 2;
        }
        at += HeaderBytes(h) + (uint32_t)h.Size;
    }
    DosClose(handle);
    return total;
}

uint64_t DecodedTotal() {
    // What the installation writes at most at once: every file as it ends up, and a
    // word-coded one also as its coded form, which stays until its decoded file is whole.
    const PackageData& package = PackageBlock();
    uint64_t total = 0;
    if (!package.EntryCount && package.StreamCount) return StreamDecodedTotal(package);
    uint8_t count = package.EntryCount > MAX_ENTRIES ? MAX_ENTRIES : package.EntryCount;
    for (uint8_t n = 0; n < count; n++) {
        const IndexEntry& entry = package.FileIndex[n];
        if (entry.Kind == KIND_DIRECTORY) continue;
        uint64_t size = entry.Kind == KIND_DEFLATED ? (uint64_t)(uint32_t)package.DecodedSize[n]
                                                    : (uint64_t)(uint32_t)entry.Size;
        total += size;
        if (IsWordCodedName(entry.Name, EntryNameLength(entry))) total += size / 2;
    }
    return total;
}

static void WriteLine(const Text& line) {
    DosWriteStdout(line.Chars, line.Length);
    DosWriteStdout("\n", 1);
}

void EntryInstalled(const Text& relative, uint8_t kind, uint8_t flags) {
    if (!(Following.Files | Following.Directories)) HostNameOf(Destination, Following.Where);
    if (kind == KIND_DIRECTORY) {
        Following.Directories++;
    } else {
        Following.Files++;
    }
    if (Following.Mode != MODE_INSTALL || Following.Quiet) return;
    // The path the entry has on the host: below the destination, in the lower case the
    // host makes new names in, a word-coded file by the name it is decoded to.
    Text line = Following.Where;
    if (line.Length && line.Chars[line.Length - 1] != '/') AppendChar(line, '/');
    uint16_t nameStart = line.Length;
    for (uint16_t k = 0; k < relative.Length; k++) {
        uint8_t c = relative.Chars[k];
        if (c == '\\') {
            c = '/';
            nameStart = (uint16_t)(line.Length + 1);
        }
        AppendChar(line, c);
    }
    if (!(flags & FLAG_AS_IS) && line.Length > nameStart && IsWordCodedName(line.Chars + nameStart, line.Length - nameStart))
        DecodedName(line.Chars + nameStart, line.Length - nameStart);
    uint16_t relativeStart = (uint16_t)(line.Length - relative.Length);
    for (uint16_t k = relativeStart; k < line.Length; k++) {
        if (line.Chars[k] >= 'A' && line.Chars[k] <= 'Z') line.Chars[k] = (uint8_t)(line.Chars[k] + 32);
    }
    HostFormOf(line, relativeStart);
    WriteLine(line);
}

// The destination as the prompt takes it: expanded, made with its parents, refused with
// the host's reason when it cannot be a directory.
static void TakeDestination(const char* destination) {
    Text typed;
    SetText(typed, destination);
    if (!ExpandDestination(typed, Destination)) {
        DestinationRefusal(typed, ERR_PATH_NOT_FOUND, Following.Reason);
        IoStatus = ERR_PATH_NOT_FOUND;
        IoCheck(PLACE_EXPAND_DESTINATION);
    }
    if (Destination.Length > 3 && Destination.Chars[Destination.Length - 1] == '\\') Destination.Length--;
    if (TooLongForPackage(Destination)) {
        DestinationRefusal(Destination, REFUSED_TOO_DEEP, Following.Reason);
        IoStatus = ERR_PATH_NOT_FOUND;
        IoCheck(PLACE_EXPAND_DESTINATION);
    }
    // Room first: nothing is made when the package cannot fit.
    if (uint16_t full = RoomFor(Destination)) {
        DestinationRefusal(Destination, full, Following.Reason);
        IoStatus = full;
        IoCheck(PLACE_ROOM);
    }
    FindResult found;
    FindEntry(Destination, ATTR_DIRECTORY, found);
    if (LastFindError == 0) {
        if (found.Attribute & ATTR_DIRECTORY) return;
        DestinationRefusal(Destination, REFUSED_AS_FILE, Following.Reason);
        IoStatus = ERR_PATH_NOT_FOUND;
    } else {
        MakeDestination(Destination);
        if (IoStatus) DestinationRefusal(Destination, IoStatus, Following.Reason);
    }
    IoCheck(PLACE_MAKE_DESTINATION);
}

void InstallUnattended(const char* destination) {
    ConsoleInit();
    RememberStartDir();
    ExtractPayload(PackageBlock().PayloadOffset);
    CheckPayload();
    TakeDestination(destination);
    HostNameOf(Destination, Following.Where);
    InstallFiles(Destination);
    ExitProgram(0);
}

// The installation's whole-package check, and every deflated body inflated as the
// installation would inflate it (relpack verify's check): too dear to run before every
// installation, where the installation's own inflating refuses a bad body, by the same
// rules, before it reports.
void CheckUnattended() {
    ConsoleInit();
    ExtractPayload(PackageBlock().PayloadOffset);
    CheckPayload();
    CheckDeflatedBodies();
    ExitProgram(0);
}
