// The destination prompt. A refused destination comes back expanded for correction; no
// message is shown. The field scrolls, so a destination of up to 255 characters is
// typed whole. Besides a directory that cannot be made, the prompt also refuses a
// name that turns out to be an ordinary file or holds wildcards, since installing there
// could only fail after the user has confirmed.
#include "installer/destination_prompt.h"
#include "installer/install.h"
#include "installer/sequence.h"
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

void AskDestination() {
    for (;;) {
        SetCursorShape(CURSOR_UNDERLINE);
        EditField(FIELD_COLUMN, FIELD_ROW, FIELD_LENGTH, FIELD_LIMIT, FILL_COLOUR,
                  TEXT_COLOUR, FIELD_BACKGROUND, FILL_CHARACTER, 1, Destination);
        SetCursorShape(CURSOR_HIDDEN);
        // A path too long to expand comes back as it was typed.
        Text expanded;
        if (!ExpandPath(Destination, expanded)) continue;
        Destination = expanded;
        if (Destination.Length > 0 && Destination.Chars[Destination.Length - 1] == '\\' &&
            !IsDriveRoot(Destination)) {
            Destination.Length--;
        }
        if (HasWildcard(Destination)) continue;
        FollowLinks(Destination);
        FindResult found;
        FindEntry(Destination, ATTR_DIRECTORY, found);
        if (LastFindError == 0) {
            if (found.Attribute & ATTR_DIRECTORY) return;
            continue;
        }
        MakeDirectory(Destination);
        if (TakeIoStatus() == 0) return;
    }
}
