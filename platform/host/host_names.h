// Contract (platform/machine.h): none (for the host program's front end).
// The host backend's name for a DOS path, for the host program's front end
// (installer/host), which tells where an unattended run installed.
#pragma once
#include "platform/types.h"

// The DOS path as the host names it: the folder of drive C: in front, the names found
// as they are on the host, those still missing in the lower case they would be made in.
void HostNameOf(const Text& dosPath, Text& hostPath);
