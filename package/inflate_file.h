// Deflated file bodies: inflated from the payload stream into the new file.
#pragma once
#include "platform/files.h"

// Writes into the new file (a stream just created, still empty) what the next bodyBytes
// bytes of the payload inflate to, which must be exactly decodedBytes; a body that does
// not is a damaged package.
void InflateFile(TextFile& payload, const TextFile& file, int32_t bodyBytes, int32_t decodedBytes);
