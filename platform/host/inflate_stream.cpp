// Contract (platform/machine.h): [x] 8 inflate seam.
// The installer's inflater on the host: the shared one (package/format/inflate_core.h),
// as under DOS and in relpack, so that the host takes and refuses exactly the streams
// they do. zlib (or libdeflate, or any decoder that works in buffers) reaches into what
// one call has written whatever window it is given, so it took distances past 16 KB; the
// shared one made a 200 MB installation 7 to 20% slower than zlib's did (measured when it
// came in, on a loaded machine). Its window is in the storage it shares with the word
// decoder.
#include "platform/inflate_stream.h"
#include "platform/decode_area.h"

static_assert(INFLATE_WINDOW_BYTES <= DECODE_AREA_BYTES, "the window fits the decoders' storage");
static uint8_t* const InflateWindow = DecodeStorage.Bytes;
#include "package/format/inflate_core.h"

void InflateStream(int32_t bodyBytes, int32_t decodedBytes) { Inflate(bodyBytes, decodedBytes); }
