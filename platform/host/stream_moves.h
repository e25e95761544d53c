// The host's bulk moves, in stream_moves.cpp: kernel copies and runs.
#pragma once

uint8_t CopyBlock(RecordFile& from, RecordFile& to, CopyCount count, const uint8_t*& bytes);
uint8_t MoveText(TextFile& from, TextFile& to, int32_t count);
