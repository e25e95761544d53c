// The checks a file index must pass before the installer uses it; relpack's verify runs
// the same code, so the two never disagree about a package.
#pragma once
#include "package/package_data.h"

const uint8_t INDEX_SOUND = 0;
const uint8_t INDEX_DAMAGED = 0xFF;  // a count, kind, name or size no package may hold

// True when the name (in upper case, at most one dot) is one of the installer's
// temporary names.
bool IsTempName(const uint8_t* name, uint8_t length);
// A kind of file or directory; a valid DOS 8.3 name of the characters DOS allows, no
// device and no temporary name of the installer (a word-coded name, "_" last, must give
// such a name decoded too); size 0 for a directory, 0 to 2^31 - 1 for a file, stored or
// deflated.
bool SoundEntry(const IndexEntry& entry);
// Checks the whole index against a payload of payloadLength bytes: a count of 1 to 25,
// every entry sound, and the sum of the file sizes (taken without overflow) at most the
// payload, and no decoded length below 0 (the others than deflated entries hold 0).
// INDEX_SOUND, INDEX_DAMAGED, or the number (from 1) of the first entry whose
// body the payload does not hold whole.
uint8_t CheckIndex(const PackageData& block, int32_t payloadLength);
