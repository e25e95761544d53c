// The host's character-stream move, in stream_moves.cpp: runs and kernel copies.
#pragma once

uint8_t MoveText(TextFile& from, TextFile& to, int32_t count);
