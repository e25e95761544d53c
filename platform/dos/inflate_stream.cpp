// Contract (platform/machine.h): [x] 8 inflate seam.
// The installer's inflater under DOS: the shared one (package/format/inflate_core.h, the
// one include of this backend from above: relpack links the same decoder, so DOS and
// relpack never disagree about a stream), its window in the storage it shares with the
// word decoder.
#include "platform/inflate_stream.h"
#include "platform/decode_area.h"

static_assert(INFLATE_WINDOW_BYTES <= DECODE_AREA_BYTES, "the window fits the decoders' storage");
static uint8_t* const InflateWindow = DecodeStorage.Bytes;
#include "package/format/inflate_core.h"

void InflateStream(int32_t bodyBytes, int32_t decodedBytes) { Inflate(bodyBytes, decodedBytes); }
