// The destination prompt: asks until Destination names an existing or new directory.
#pragma once
#include <stdint.h>

// Why a destination was refused when it names an ordinary file; every other refusal is
// the DOS code of what failed. The host's backend words each (host_extras.h).
const uint16_t REFUSED_AS_FILE = 0xFFFF;

void AskDestination();
