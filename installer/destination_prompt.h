// The destination prompt: asks until Destination names an existing or new directory.
#pragma once

void AskDestination();
