// The release information screen: who released the package and when, then a key.
#pragma once
#include "platform/types.h"

// The releaser name without its scrambling and trailing fill.
void ReleaserText(Text& name);
void ShowReleaseInfo();
