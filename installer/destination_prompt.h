// The destination prompt: asks until Destination names an existing or new directory.
#pragma once
#include <stdint.h>

#include "platform/types.h"

// Why a destination was refused when it names an ordinary file; every other refusal is
// the DOS code of what failed. The host's backend words each (host_extras.h).
const uint16_t REFUSED_AS_FILE = 0xFFFF;
// A destination whose path leaves no room for the package's deepest folder within the
// 64 characters DOS keeps of a current directory.
const uint16_t REFUSED_TOO_DEEP = 0xFFFE;
// True when destination (expanded, no trailing backslash) is too long for the deepest
// folder of the package.
bool TooLongForPackage(const Text& destination);

void AskDestination();
