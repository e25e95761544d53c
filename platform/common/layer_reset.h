// Returning every layer of the installer core to its state at program start, for a
// backend that runs the installer more than once in one process (the script front end)
// and for the tests. Each unit with state of its own that outlives a call resets it here;
// a run sets most of it again before use, but a test that calls one step alone must not
// see what an earlier test left.
#pragma once

void ConsoleLayerReset();      // platform/common/console.cpp
void FilesLayerReset();        // platform/common/files.cpp
void ExtractLayerReset();      // package/extract.cpp
void InflateFileLayerReset();  // package/inflate_file.cpp
void SequenceLayerReset();     // installer/sequence.cpp
void ProgressLogLayerReset();  // ui/progress_log.cpp
void PaletteLayerReset();      // palette/palette.cpp
void UnattendedLayerReset();   // installer/host/unattended.cpp (host only)

inline void CoreLayersReset() {
    ConsoleLayerReset();
    FilesLayerReset();
    ExtractLayerReset();
    InflateFileLayerReset();
    SequenceLayerReset();
    ProgressLogLayerReset();
    PaletteLayerReset();
    UnattendedLayerReset();
}
