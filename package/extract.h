// Copying the payload out of the program file into a temporary file of this run, with
// the whole package checked on the way, and the check that the copy holds a usable
// payload.
#pragma once
#include <stdint.h>

#include "package/format/entry_stream.h"
#include "platform/types.h"

// The extended index's pass over the payload (its walk is taken again by the
// installation).
extern StreamCheck PayloadStream;

// Copies the program file's bytes from offset to its end into a new temporary file
// (TempFilePath): "TEMPINST.ZOV" in the current directory, a numbered name
// when that is taken, the TEMP directories when the current one refuses it. On the way
// it checks the image's CRC, the index and every body's CRC; CheckPayload reports.
void ExtractPayload(int32_t offset);
// Ends the program with exit code 0 when the payload is empty, with the short-read
// failure report when it holds one byte, and with the damaged-package line and code 100
// when any check of ExtractPayload failed.
void CheckPayload();
// The damaged-package line of the start-up screen ("damaged package: NAME fails its
// check"); false, with the line untouched, when every check passed.
bool DamageLine(Text& line);
// Back to the state at program start (platform/layer_reset.h).
void ExtractLayerReset();
