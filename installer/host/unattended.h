// The host stub's runs without a person: the installation into a directory named on the
// command line, and the whole-package check alone. Both are the interactive run's own
// steps (extraction and check, installation loop, decoder, exit codes) without the
// picture, the fades and the keys.
#pragma once
#include <stdint.h>

#include "platform/types.h"

// How the run in progress is followed: set by the front end before it starts one.
struct RunFollowing {
    uint8_t Mode;          // a CommandMode
    bool Quiet;
    uint16_t Files;        // file and directory entries in place so far
    uint16_t Directories;
    Text Where;            // the destination as the host names it, once taken
    Text Reason;           // why the destination was refused, when it was
};
extern RunFollowing Following;

// The bytes the installation writes below its destination at most: what the files
// decode to, and the coded form of a word-coded one besides.
uint64_t DecodedTotal();

// Installs into the host directory destination (made with its parents), one line per
// file on standard output unless quiet, the count and the folder at the end; ends the
// program with the interactive run's exit code.
[[noreturn]] void InstallUnattended(const char* destination);
// The whole-package check alone: one line and exit code 0 when the package is sound;
// a damaged one ends with the damaged-package report and 100.
[[noreturn]] void CheckUnattended();
// Back to the state at program start (platform/layer_reset.h).
void UnattendedLayerReset();
