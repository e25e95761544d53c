// The installation loop: every index entry written below the destination, with the
// progress meter, the activity log and the stage marks following the work.
#pragma once
#include "platform/types.h"

// The directory of the current directory below destination, with a trailing backslash
// (empty for the destination itself). destination is upper-cased in place.
void RelativeDirectory(Text& destination, Text& result);
void InstallFiles(const Text& destination);
