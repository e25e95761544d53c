// The release information screen: who released the package and when, then a key.
#pragma once
#include "platform/types.h"

void ShowReleaseInfo();
// The field's label ("destination", then "progress") in white on black.
void PutFieldLabel(const char* label);
