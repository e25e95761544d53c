// Contract (platform/machine.h): [x] 10 decode area.
// The decoders' storage under DOS, whose start is also the buffer of the record-stream
// copy (dos_stream_moves.h); it must hold one copy.
#include "platform/decode_area.h"
#include "platform/files.h"

DecodeArea DecodeStorage;

static_assert(COPY_CHUNK <= sizeof(DecodeArea), "a payload copy fits the decoders' storage");
