// The destination prompt. A refused destination comes back expanded for correction; no
// message is shown on DOS. The host's backend tells the reason in the log window, which is
// empty at the prompt, and gives the text back as typed (platform/destination_extras.h). The field
// scrolls, so a destination of up to 255 characters is typed whole. Besides a directory
// that cannot be made, the prompt also refuses a name that turns out to be an ordinary
// file or holds wildcards: installing there could only fail after the user has
// confirmed, and a refusal here costs the user nothing.
#include "installer/destination_prompt.h"
#include "installer/sequence.h"
#include "package/package_block.h"
#include "platform/console.h"
#include "platform/destination_extras.h"
#include "platform/files.h"
#include "ui/line_editor.h"
#include "ui/screen_layout.h"
#include "ui/text_helpers.h"

// The longest destination, as a text holds it; the field scrolls past its length.
static const int16_t FIELD_LIMIT = 255;
static const uint8_t FILL_COLOUR = 7;
static const uint8_t TEXT_COLOUR = 15;
static const uint8_t FIELD_BACKGROUND = 4;
static const uint8_t FILL_CHARACTER = 176;
static const uint8_t REASON_COLOUR = 12;

static bool HasWildcard(const Text& path) {
    for (uint16_t k = 0; k < path.Length; k++) {
        if (path.Chars[k] == '*' || path.Chars[k] == '?') return true;
    }
    return false;
}

// A drive root such as "C:\" keeps its backslash, so that it is looked up and entered
// as the root rather than as the drive's current directory.
static bool IsDriveRoot(const Text& path) {
    return path.Length == 3 && path.Chars[1] == ':' && path.Chars[2] == '\\';
}

// 0 when Destination, expanded, names a directory that exists or has been made; else
// why it was refused (a DOS code, or REFUSED_AS_FILE).
__attribute__((always_inline)) static inline uint16_t TakeDestination() {
    Text expanded;
    // A path too long to expand comes back as it was typed.
    if (!ExpandDestination(Destination, expanded)) return ERR_PATH_NOT_FOUND;
    Destination = expanded;
    if (Destination.Length > 0 && Destination.Chars[Destination.Length - 1] == '\\' &&
        !IsDriveRoot(Destination)) {
        Destination.Length--;
    }
    if (HasWildcard(Destination)) return ERR_PATH_NOT_FOUND;
    FollowLinks(Destination);
    if (TooLongForPackage(Destination)) return REFUSED_TOO_DEEP;
    if (uint16_t full = RoomFor(Destination)) return full;
    FindResult found;
    FindEntry(Destination, ATTR_DIRECTORY, found);
    if (LastFindError == 0) return (found.Attribute & ATTR_DIRECTORY) ? 0 : REFUSED_AS_FILE;
    MakeDestination(Destination);
    return TakeIoStatus();
}

bool TooLongForPackage(const Text& destination) {
    uint8_t deepest = PackageBlock().DeepestFolder;
    return deepest && destination.Length + 1 + deepest > DOS_PATH_LIMIT;
}

void AskDestination() {
    for (;;) {
        SetCursorShape(CURSOR_UNDERLINE);
        EditField(FIELD_COLUMN, FIELD_ROW, FIELD_LENGTH, FIELD_LIMIT, FILL_COLOUR,
                  TEXT_COLOUR, FIELD_BACKGROUND, FILL_CHARACTER, 1, Destination);
        SetCursorShape(CURSOR_HIDDEN);
        Text typed = Destination;
        uint16_t refused = TakeDestination();
        Text reason;
        if (DestinationRefusal(Destination, refused, reason)) {
            if (refused) Destination = typed;
            // The reason runs on over the window's rows as far as they hold it; none
            // leaves the window blank in its own colours, as the picture has it.
            SetColors(reason.Length ? REASON_COLOUR : TEXT_COLOUR, 0);
            for (uint8_t row = 0; row < LOG_LINES; row++) {
                Text piece;
                piece.Length = 0;
                for (uint16_t k = row * LOG_WIDTH; k < reason.Length && piece.Length < LOG_WIDTH; k++)
                    AppendChar(piece, reason.Chars[k]);
                MoveCursor(LOG_COLUMN, (uint8_t)(LOG_FIRST_ROW + row));
                PutText(PadText(piece, ' ', LOG_WIDTH));
            }
        }
        if (!refused) return;
    }
}
