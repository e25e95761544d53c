// File installation. Bodies are taken from the payload stream strictly in index order,
// each stored one moved as a whole by the backend (byte by byte through the streams on
// DOS), each deflated one inflated into its file.
#include "package/install.h"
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

// One bar cell an entry: a full index fills the bar exactly.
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

static void EntryName(const IndexEntry& entry, Text& name) {
    name.Length = 0;
    uint8_t length = EntryNameLength(entry);
    for (uint8_t k = 0; k < length; k++) AppendChar(name, entry.Name[k]);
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

static void InstallFile(TextFile& payload, const Text& name, uint8_t n) {
    const PackageData& package = PackageBlock();
    const IndexEntry& entry = package.FileIndex[n];
    TextFile file = CreateText(name);
    IoCheck(PLACE_CREATE_FILE);
    if (entry.Kind == KIND_DEFLATED) {
        InflateFile(payload, file, name, n);
    } else {
        uint8_t failed = MoveText(payload, file, entry.Size);
        IoCheck(failed == MOVE_READING ? PLACE_READ_PAYLOAD : PLACE_WRITE_FILE);
    }
    CloseText(file);
    IoCheck(PLACE_CLOSE_FILE);
    if (IsWordCodedName(name.Chars, name.Length)) {
        Text newName = name;
        DecodedName(newName.Chars, newName.Length);
        DecodeWordFile(name, newName);
    }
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

    uint8_t count = package.EntryCount > MAX_ENTRIES ? MAX_ENTRIES : package.EntryCount;
    for (uint8_t n = 1; n <= count; n++) {
        const IndexEntry& entry = package.FileIndex[n - 1];
        Text name, line;
        EntryName(entry, name);
        RelativeDirectory(destination, line);
        if (entry.Kind == KIND_DIRECTORY) {
            line = name;
            AppendChar(line, '\\');
            LogAdd(line);
            InstallDirectory(destination, name);
        } else {
            AppendText(line, name);
            LogAdd(line);
            InstallFile(payload, name, (uint8_t)(n - 1));
        }
        EntryInstalled(line, entry.Kind);
        ProgressStep(n);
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
