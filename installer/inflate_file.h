// Deflated file bodies: inflated from the payload stream into the new file.
#pragma once
#include "platform/files.h"

// Creates name and writes into it what the next bodyBytes bytes of the payload inflate
// to, which must be exactly decodedBytes; a body that does not is a damaged package.
void InflateFile(TextFile& payload, const Text& name, int32_t bodyBytes, int32_t decodedBytes);
