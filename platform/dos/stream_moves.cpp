// The buffer of the record-stream copy under DOS lies in the decoders' storage (see
// stream_moves.h); it must hold one copy.
#include "package/decode_area.h"
#include "platform/files.h"

static_assert(COPY_CHUNK <= sizeof(DecodeArea), "a payload copy fits the decoders' storage");
