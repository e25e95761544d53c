// Contract (platform/machine.h): none (for the host program's front end).
// The host backend's name for a DOS path, for the host program's front end
// (installer/host), which tells where an unattended run installed.
#pragma once
#include "platform/types.h"

// The DOS path as the host names it: the folder of drive C: in front, the names found
// as they are on the host, those still missing in the lower case they would be made in.
void HostNameOf(const Text& dosPath, Text& hostPath);
// The bytes of text from from on, a name in DOS form, turned into the host's form of
// it (code page 437 as UTF-8), as far as 255 bytes hold it.
void HostFormOf(Text& text, uint16_t from);
// What the package writes below its destination at most, for RoomFor
// (platform/destination_extras.h) to hold against the destination's free space.
void HostNeedsRoom(uint64_t bytes);
