// The host's bulk moves, in stream_moves.cpp: kernel copies and runs. platform/files.h
// alone includes this (through the include path), after its streams, and says what
// each does.
#pragma once

extern uint8_t CopyBuffer[COPY_CHUNK];

void ReadCopy(RecordFile& from, CopyCount count);
void WriteCopy(RecordFile& from, RecordFile& to, CopyCount count);
uint8_t MoveText(TextFile& from, TextFile& to, int32_t count);
