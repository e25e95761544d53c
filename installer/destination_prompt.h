// The destination prompt: asks until Destination names an existing or new directory.
#pragma once
#include "platform/types.h"

// True when destination (expanded, no trailing backslash) is too long for the deepest
// folder of the package (REFUSED_TOO_DEEP of platform/destination_extras.h).
bool TooLongForPackage(const Text& destination);

void AskDestination();
