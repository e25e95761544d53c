// The installer's own package data block: the one instance of the shared layout
// (package/format/package_data.h) that is built into the stub and that relpack patches.
#pragma once
#include "package/format/package_data.h"

// The block as built into the installer (the demo package's data until patched).
const PackageData& PackageBlock();
