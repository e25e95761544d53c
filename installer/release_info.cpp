// The release information screen, shown in the log window before the installation;
// afterwards the field label reads "progress" and the field's row is ready for the meter.
#include "installer/release_info.h"
#include "package/package_block.h"
#include "package/format/package_rules.h"
#include "platform/console.h"
#include "ui/screen_layout.h"
#include "ui/stage_marks.h"
#include "ui/text_helpers.h"

static void WriteAt(uint8_t row, const char* label, const Text& value) {
    MoveCursor(LOG_COLUMN, row);
    PutText(TextOf(label));
    PutText(value);
}

static Text StoredText(const uint8_t* stored, uint8_t capacity) {
    Text text;
    text.Length = StoredTextLength(stored, capacity);
    for (uint8_t k = 0; k < text.Length; k++) text.Chars[k] = stored[1 + k];
    return text;
}

// One routine for both labels, since each of its calls costs 6 bytes and a constant 3
// to 6 more under -m16 (size: 12 bytes on DOS).
void PutFieldLabel(const char* label) {
    SetColors(15, 0);
    MoveCursor(FIELD_LABEL_COLUMN, FIELD_LABEL_ROW);
    PutText(TextOf(label));
}

void ShowReleaseInfo() {
    const PackageData& package = PackageBlock();
    Text releaser;
    releaser.Length = ReleaserName(package, releaser.Chars);
    MarkStage(STAGE_VALIDATION, MARK_ACTIVE);
    SetColors(7, 0);
    // The fourth line of the window stays blank.
    WriteAt(LOG_FIRST_ROW, "releaser: ", releaser);
    WriteAt(LOG_FIRST_ROW + 1, "date: ", StoredText(package.ReleaseDate, RELEASE_DATE_LENGTH));
    WriteAt(LOG_FIRST_ROW + 2, "time: ", StoredText(package.ReleaseTime, RELEASE_TIME_LENGTH));
    WriteAt(LOG_FIRST_ROW + 4, "hit a key to start unpacking...", TextOf(""));
    while (!KeyWaiting()) {
    }
    NextKey();
    // The label padded with blanks over the whole of "destination".
    static const char PROGRESS_LABEL[] = "progress      ";
    static_assert(sizeof PROGRESS_LABEL - 1 == FIELD_LABEL_CELLS, "the label covers its cells");
    PutFieldLabel(PROGRESS_LABEL);
    MoveCursor(FIELD_COLUMN, FIELD_ROW);
    for (uint8_t k = 0; k < FIELD_LENGTH; k++) PutChar(' ');
    MarkStage(STAGE_VALIDATION, MARK_DONE);
}
