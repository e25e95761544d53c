// Contract (platform/machine.h): [x] 9 destination extras.
// The destination extras as DOS has them: each call is DOS's own behaviour or nothing,
// so that the DOS image holds no trace of the host's.
#include "platform/destination_extras.h"
#include "platform/files.h"

bool ExpandDestination(const Text& typed, Text& result) { return ExpandPath(typed, result); }

void MakeDestination(const Text& path) { MakeDir(path); }

// A refused destination comes back in full for correction without a word, and the log
// window is left alone.
bool DestinationRefusal(const Text&, uint16_t, Text&) { return false; }

uint16_t RoomFor(const Text&) { return 0; }

void AbandonUnfinishedFiles() {}

// Nobody but the screen follows the installation.
void EntryInstalled(const Text&, uint8_t, uint8_t) {}
