// The buffer of the record-stream copy under DOS (the moves are in stream_moves.h).
#include "platform/files.h"

uint8_t CopyBuffer[COPY_CHUNK];
