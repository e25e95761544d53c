// The snapshot files the harness writes (NNNN.SNP at each key read, FINAL.SNP at the
// end), the same record as the host's ScriptSnapshot: 4000 bytes of text memory, cursor
// column and row (0-based), cursor start and end line, then 256 DAC entries of red,
// green, blue (6-bit).
#pragma once
#include <stdint.h>

#include "platform/screen_size.h"

const uint16_t SNAPSHOT_SCREEN = 0;
const uint16_t SNAPSHOT_CURSOR = SCREEN_BYTES;
const uint16_t SNAPSHOT_DAC = SNAPSHOT_CURSOR + 4;
const uint16_t SNAPSHOT_BYTES = SNAPSHOT_DAC + 768;
