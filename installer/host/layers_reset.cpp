// CoreLayersReset, the seam of platform/layer_reset.h: every layer of the program back to
// its state at start, from the platform's up. It lives here, at the top of the host
// program, the one place that sees every layer; only host programs (the script front
// end, the tests) run the installer more than once in one process.
#include "platform/layer_reset.h"
#include "installer/host/unattended.h"
#include "installer/sequence.h"
#include "package/extract.h"
#include "package/inflate_file.h"
#include "palette/palette.h"
#include "ui/progress_log.h"

void CoreLayersReset() {
    ConsoleLayerReset();
    FilesLayerReset();
    ExtractLayerReset();
    InflateFileLayerReset();
    SequenceLayerReset();
    ProgressLogLayerReset();
    PaletteLayerReset();
    UnattendedLayerReset();
}
