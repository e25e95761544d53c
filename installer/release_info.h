// The release information screen: who released the package and when, then a key.
#pragma once
#include "platform/types.h"

void ShowReleaseInfo();
