// The destination prompt and the installation loop as DOS has them. The host backend
// adds to both for its Linux users (platform/host/host_extras.h); here each call is DOS's
// own behaviour or nothing, inline, so that the DOS image holds no trace of the host's.
#pragma once
#include "platform/files.h"

// The typed destination as a full path.
inline bool ExpandDestination(const Text& typed, Text& result) {
    return ExpandPath(typed, result);
}
// Only the last level is made; its parent must exist.
inline void MakeDestination(const Text& path) { MakeDir(path); }
// A refused destination comes back in full for correction without a word, and the log
// window is left alone.
inline bool DestinationRefusal(const Text&, uint16_t, Text&) { return false; }
// Nobody but the screen follows the installation.
inline void EntryInstalled(const Text&, uint8_t, uint8_t) {}
