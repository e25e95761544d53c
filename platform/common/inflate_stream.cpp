// The installer's inflater, on DOS and on the host alike: the shared one, its window in
// the storage it shares with the word decoder, so that every installer takes and refuses
// the same streams as relpack verify.
#include "platform/inflate_stream.h"
#include "package/decode_area.h"

static uint8_t* const InflateWindow = DecodeStorage.Window;
#include "package/format/inflate_core.h"

void InflateStream(int32_t bodyBytes, int32_t decodedBytes) { Inflate(bodyBytes, decodedBytes); }
