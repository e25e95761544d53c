// The installer's one control flow: start-up lines and payload, the picture, the
// destination, the release information, the installation and the farewell, strictly
// in this order.
#include "installer/sequence.h"
#include "installer/destination_prompt.h"
#include "installer/release_info.h"
#include "package/extract.h"
#include "package/install.h"
#include "package/package_block.h"
#include "palette/palette.h"
#include "platform/console.h"
#include "platform/files.h"
#include "ui/progress_log.h"
#include "ui/screen_layout.h"
#include "ui/stage_marks.h"
#include "ui/text_helpers.h"

Text Destination;

void SequenceLayerReset() { Destination.Length = 0; }

void InstallerSequence() {
    const PackageData& package = PackageBlock();
    ConsoleInit();
    RememberStartDir();
    SetCursorShape(CURSOR_HIDDEN);
    ProgressCursor.Column = BAR_COLUMN;
    ProgressCursor.Row = BAR_ROW;
    NewLine();
    ExtractPayload(package.PayloadOffset);
    WriteInitialCaps(TextOf("separated installation package archive from executable..."), 2);
    NewLine();
    CheckPayload();
    WriteInitialCaps(TextOf("file allocation index read..."), 2);

    SavePalette();
    FadeOut();
    ShowScreenImage(package.BackgroundScreen);
    FadeIn();

    MarkStage(STAGE_USER_INPUT, MARK_ACTIVE);
    PutFieldLabel("destination");
    AskDestination();
    MarkStage(STAGE_USER_INPUT, MARK_DONE);

    ShowReleaseInfo();
    InstallFiles(Destination);

    // The exit ends the farewell (and a Ctrl-Break during it) with a blank grey screen,
    // the start-up mode and cursor shape, so that the prompt after the program is visible
    // and steady.
    Farewell = true;
    SavePalette();
    FadeOut();
    ClearScreen();
    FadeIn();
    ClearScreen();  // where a Ctrl-Break during the fade-in is acted on
    ExitProgram(0);
}
