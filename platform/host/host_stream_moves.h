// Contract (platform/machine.h): [x] 6 stream moves (declared here, in stream_moves.cpp).
// The host's bulk moves, in stream_moves.cpp: kernel copies and runs. platform/files.h
// alone includes this (the build names it in RELINST_STREAM_MOVES), after its streams,
// and says what each does.
#pragma once

extern uint8_t CopyBuffer[COPY_CHUNK];

void ReadCopy(RecordFile& from, CopyCount count);
void WriteCopy(RecordFile& from, RecordFile& to, CopyCount count);
uint8_t MoveText(TextFile& from, TextFile& to, int32_t count);
