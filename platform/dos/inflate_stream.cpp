// The installer's inflater under DOS: the shared one, its window in the storage it shares
// with the word decoder.
#include "platform/inflate_stream.h"
#include "package/decode_area.h"

static uint8_t* const InflateWindow = DecodeStorage.Window;
#include "package/format/inflate_core.h"

void InflateStream(int32_t bodyBytes, int32_t decodedBytes) { Inflate(bodyBytes, decodedBytes); }
