// Deflated file bodies: inflated from the payload stream into the new file, and the
// whole-package check's inflating of every deflated body with nothing written.
#pragma once
#include "platform/files.h"
#include "platform/types.h"

// Writes into the new file (a stream just created, still empty, under name in the
// current directory) what the body of size bytes, the next bytes of the payload,
// inflates to; a body that does not give exactly its decoded length is a damaged
// package: the file is erased, then the failure is reported (100 at 0006:0050).
void InflateFile(TextFile& payload, const TextFile& file, const Text& name, int32_t size, int32_t decoded);
// Inflates every deflated body of the temporary payload, writing nothing: the first one
// that does not give exactly its decoded length is a damaged package (100 at 0006:0060).
void CheckDeflatedBodies();
// The damaged-package line of a body that did not inflate ("damaged package: NAME does
// not inflate to its length" at installation; at the check, the words of relpack verify:
// "damaged package: entry 2 "NAME": its deflated body is not one whole deflate stream
// (5000 bytes)"); false, with the line untouched, when none failed.
bool InflateDamageLine(Text& line);
void InflateFileLayerReset();
