// The release information screen, shown in the log window before the installation;
// afterwards row 7 carries the "progress" label and row 8 is ready for the meter.
#include "installer/release_info.h"
#include "package/package_data.h"
#include "platform/console.h"
#include "ui/stage_marks.h"
#include "ui/text_helpers.h"

static const uint8_t INFO_COLUMN = 47;

void ReleaserText(Text& name) {
    const PackageData& package = PackageBlock();
    name.Length = package.ReleaserName[0];
    if (name.Length > 10) name.Length = 10;
    // All ten bytes are descrambled, whatever the length byte says.
    for (uint8_t k = 0; k < 10; k++)
        name.Chars[k] = (uint8_t)(package.ReleaserName[1 + k] - ReleaserShift);
    while (name.Length > 0 && name.Chars[name.Length - 1] == 0) name.Length--;
}

static void WriteAt(uint8_t row, const char* label, const Text& value) {
    MoveCursor(INFO_COLUMN, row);
    PutText(TextOf(label));
    PutText(value);
}

static Text StoredText(const uint8_t* stored, uint8_t capacity) {
    Text text;
    text.Length = stored[0] > capacity ? capacity : stored[0];
    for (uint8_t k = 0; k < text.Length; k++) text.Chars[k] = stored[1 + k];
    return text;
}

void ShowReleaseInfo() {
    const PackageData& package = PackageBlock();
    Text releaser;
    ReleaserText(releaser);
    MarkStage(STAGE_VALIDATION, MARK_ACTIVE);
    SetColors(7, 0);
    WriteAt(14, "releaser: ", releaser);
    WriteAt(15, "date: ", StoredText(package.ReleaseDate, 8));
    WriteAt(16, "time: ", StoredText(package.ReleaseTime, 5));
    WriteAt(18, "hit a key to start unpacking...", TextOf(""));
    while (!KeyWaiting()) {
    }
    NextKey();
    SetColors(15, 0);
    MoveCursor(38, 7);
    PutText(TextOf("progress      "));
    MoveCursor(37, 8);
    for (uint8_t k = 0; k < 43; k++) PutChar(' ');
    MarkStage(STAGE_VALIDATION, MARK_DONE);
}
