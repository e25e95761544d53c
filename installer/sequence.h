// The installer's top-level sequence and the globals it owns.
#pragma once
#include "platform/types.h"

// The destination directory: empty at start-up, filled by the destination prompt.
extern Text Destination;

// The whole run, from the start-up lines to the farewell; ends the program. C linkage:
// the DOS start-up code calls it by its plain name.
extern "C" [[noreturn]] void InstallerSequence();
// Back to the state at program start (platform/layer_reset.h).
void SequenceLayerReset();
