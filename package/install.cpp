// File installation. Bodies are taken from the payload stream strictly in index order,
// each stored one moved as a whole by the backend (byte by byte through the streams on
// DOS), each deflated one inflated into its file.
#include "package/install.h"
#include "package/extract.h"
#include "package/package_block.h"
#include "package/format/package_rules.h"
#include "package/inflate_file.h"
#include "package/temp_file.h"
#include "package/word_decoder.h"
#include "platform/console.h"
#include "platform/destination_extras.h"
#include "platform/files.h"
#include "ui/progress_log.h"
#include "ui/screen_layout.h"
#include "ui/stage_marks.h"
#include "ui/text_helpers.h"

// One bar cell an entry: a full index of the block fills the bar exactly.
static_assert(MAX_ENTRIES == BAR_CELLS, "one bar cell an index entry");

static const uint32_t PLACE_OPEN_PAYLOAD = 0x00030010;
static const uint32_t PLACE_ENTER_DESTINATION = 0x00030020;
static const uint32_t PLACE_DIR_DESTINATION = 0x00030030;
static const uint32_t PLACE_MAKE_DIR = 0x00030040;
static const uint32_t PLACE_ENTER_DIR = 0x00030050;
static const uint32_t PLACE_CREATE_FILE = 0x00030060;
static const uint32_t PLACE_READ_PAYLOAD = 0x00030070;
static const uint32_t PLACE_WRITE_FILE = 0x00030080;
static const uint32_t PLACE_CLOSE_FILE = 0x00030090;
static const uint32_t PLACE_CLOSE_PAYLOAD = 0x000300A0;
static const uint32_t PLACE_ERASE_PAYLOAD = 0x000300C0;
static const uint32_t PLACE_READ_HEADER = 0x000300D0;
static const uint32_t PLACE_ENTER_FOLDER = 0x000300F0;

static bool Contains(const Text& haystack, const Text& needle) {
    if (needle.Length == 0 || needle.Length > haystack.Length) return false;
    for (uint16_t start = 0; start + needle.Length <= haystack.Length; start++) {
        uint16_t k = 0;
        while (k < needle.Length && haystack.Chars[start + k] == needle.Chars[k]) k++;
        if (k == needle.Length) return true;
    }
    return false;
}

static void DeleteFirst(Text& text) {
    for (uint16_t k = 1; k < text.Length; k++) text.Chars[k - 1] = text.Chars[k];
    text.Length--;
}

// This is not a prefix comparison, on purpose: one character at a time comes off the
// front of both the current directory and the destination for as long as what is left of
// the destination still occurs anywhere in the directory. Below the destination that
// leaves the path under it; the log shows whatever the walk leaves in other cases too,
// so the walk stays exactly this way.
void RelativeDirectory(Text& destination, Text& result) {
    destination = UpperText(destination);
    Text d = destination;
    CurrentDir(result);
    result = UpperText(result);
    while (Contains(result, d)) {
        DeleteFirst(result);
        DeleteFirst(d);
    }
    if (result.Length > 0 && result.Chars[0] == '\\') DeleteFirst(result);
    if (result.Length > 0) AppendChar(result, '\\');
}

static void InstallDirectory(const Text& destination, const Text& name) {
    ChangeDir(destination);
    IoCheck(PLACE_ENTER_DESTINATION);
    FindResult found;
    FindEntry(name, ATTR_DIRECTORY, found);
    if (LastFindError != 0) {
        MakeDir(name);
        // Another installer at work in the destination may have made it since the look.
        if (IoStatus) {
            FindEntry(name, ATTR_DIRECTORY, found);
            if (found.Attribute & ATTR_DIRECTORY) IoStatus = 0;
        }
        IoCheck(PLACE_MAKE_DIR);
    }
    ChangeDir(name);
    IoCheck(PLACE_ENTER_DIR);
}


// The entry is the header of an extended index, or one filled from the block's index.
static void InstallFile(TextFile& payload, const Text& name, const StreamHeader& entry) {
    TextFile file = CreateText(name);
    IoCheck(PLACE_CREATE_FILE);
    if (entry.Kind == KIND_DEFLATED) {
        InflateFile(payload, file, name, entry.Size, entry.DecodedSize);
    } else {
        uint8_t failed = MoveText(payload, file, entry.Size);
        IoCheck(failed == MOVE_READING ? PLACE_READ_PAYLOAD : PLACE_WRITE_FILE);
    }
    bool word = IsWordCodedName(name.Chars, name.Length) && !(entry.Flags & FLAG_AS_IS);
    FileStamp stamp = {entry.Time, entry.Date, (uint8_t)(entry.Flags & FLAG_EXECUTABLE)};
    // Set before the close, with every byte written: a later write would move it again.
    // A word-coded file's stamp goes to the file it is decoded to.
    if (word) {
        CloseText(file);
    } else {
        CloseStamped(file, stamp);
    }
    IoCheck(PLACE_CLOSE_FILE);
    if (word) {
        Text newName = name;
        DecodedName(newName.Chars, newName.Length);
        DecodeWordFile(name, newName, stamp);
    }
}

// Reads count bytes of the payload stream into `into`; a short read fails with 100.
static void ReadPayload(TextFile& payload, uint8_t* into, uint8_t count) {
    for (; count; count--) {
        if (payload.Next == payload.Limit) {
            payload = RefillText(payload);
            if (!IoStatus && payload.Next == payload.Limit) IoStatus = ERR_SHORT_READ;
            IoCheck(PLACE_READ_HEADER);
        }
        *into++ = (uint8_t)TextStreamBuffers[payload.Slot][payload.Next++];
    }
}

// The next header of an extended index, checked again as the extraction checked it
// (the temporary payload is the installer's own, but a header is never followed
// unchecked), and the walk moved to it. A header that fails now ends the run with 100.
static void NextHeader(TextFile& payload, uint16_t n) {
    StreamCheck& check = PayloadStream;
    ReadPayload(payload, check.Raw, STREAM_FIXED_BYTES);
    const StreamHeader& h = CurrentHeader(check);
    uint8_t length = h.NameLength;
    if (length < 1 || length > sizeof h.Name) length = 0;
    ReadPayload(payload, check.Raw + STREAM_FIXED_BYTES, (uint8_t)(length + STREAM_CRC_BYTES));
    if (!length || !HeaderCrcSound(check.Raw) || h.Number != n || WalkEntry(check.Walk, h, check.Deepest))
        IoStatus = ERR_SHORT_READ;
    IoCheck(PLACE_READ_HEADER);
}

void InstallFiles(const Text& destinationIn) {
    const PackageData& package = PackageBlock();
    Text destination = destinationIn;

    MarkStage(STAGE_PATH_CREATION, MARK_ACTIVE);
    MarkStage(STAGE_UNPACKING, MARK_ACTIVE);
    ProgressFrame();
    LogReset();
    TextFile payload = OpenText(TempFilePath);
    IoCheck(PLACE_OPEN_PAYLOAD);
    ChangeDir(destination);
    IoCheck(PLACE_DIR_DESTINATION);
    LogBlank();

    // The block's index, or (EntryCount 0) the one whose headers stand in the payload.
    uint16_t count = package.EntryCount > MAX_ENTRIES ? MAX_ENTRIES : package.EntryCount;
    bool extended = !count;
    if (extended) {
        count = package.StreamCount;
        WalkBegin(PayloadStream.Walk);
    }
    uint8_t levels = 0;  // of the current directory below the destination
    // Counted up from 0, since a count of 65,535 leaves no number past it.
    for (uint16_t n = 0; n < count;) {
        n++;
        Text name, line;
        // The block's entry goes through the header's storage too, so that one path
        // installs both.
        StreamHeader& entry = *reinterpret_cast<StreamHeader*>(PayloadStream.Raw);
        if (extended) {
            NextHeader(payload, n);
            // A file of a folder higher up than the current one: back there.
            const TreeWalk& walk = PayloadStream.Walk;
            if (entry.Kind != KIND_DIRECTORY && walk.Levels != levels) {
                ChangeDir(destination);
                IoCheck(PLACE_ENTER_FOLDER);
                if (walk.Levels) {
                    Text folder;
                    folder.Length = 0;
                    for (uint8_t k = 0; k < FolderLength(walk); k++) AppendChar(folder, walk.Path[k]);
                    ChangeDir(folder);
                    IoCheck(PLACE_ENTER_FOLDER);
                }
            }
            levels = walk.Levels;
        } else {
            uint8_t k = (uint8_t)(n - 1);
            const IndexEntry& e = package.FileIndex[k];
            entry.Kind = e.Kind;
            entry.Flags = package.FileFlags[k];
            entry.Size = e.Size;
            entry.DecodedSize = package.DecodedSize[k];
            entry.Time = package.FileTime[k];
            entry.Date = package.FileDate[k];
            // A sound name of the block is at most 12 bytes.
            uint8_t length = EntryNameLength(e);
            entry.NameLength = length > sizeof entry.Name ? (uint8_t)sizeof entry.Name : length;
            for (uint8_t c = 0; c < entry.NameLength; c++) entry.Name[c] = e.Name[c];
        }
        name.Length = 0;
        for (uint8_t k = 0; k < entry.NameLength; k++) AppendChar(name, entry.Name[k]);
        RelativeDirectory(destination, line);
        if (entry.Kind == KIND_DIRECTORY) {
            line = name;
            AppendChar(line, '\\');
            LogAdd(line);
            InstallDirectory(destination, name);
        } else {
            AppendText(line, name);
            LogAdd(line);
            InstallFile(payload, name, entry);
        }
        EntryInstalled(line, entry.Kind, entry.Flags);
        ProgressStep(n, count);
    }

    ProgressFinish();
    LogFinish(TextOf("done!  press any key to exit! "));
    MarkStage(STAGE_ERASING_TEMP, MARK_DONE);
    CloseText(payload);
    IoCheck(PLACE_CLOSE_PAYLOAD);
    RecordFile temp;
    AssignFile(temp, TempFilePath);
    EraseFile(temp);
    IoCheck(PLACE_ERASE_PAYLOAD);
    TempFilePath.Length = 0;  // gone: the clean-up at exit must not touch the name
    MarkStage(STAGE_PATH_CREATION, MARK_DONE);
    MarkStage(STAGE_UNPACKING, MARK_DONE);
    MarkStage(STAGE_DONE, MARK_ACTIVE);
    while (!KeyWaiting()) {
    }
    NextKey();
}
