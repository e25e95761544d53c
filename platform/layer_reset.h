// Returning every layer of the installer core to its state at program start, for a
// backend that runs the installer more than once in one process (the script front end)
// and for the tests. Each unit with state of its own that outlives a call resets it in a
// routine of its own, declared in its own header; a run sets most of it again before
// use, but a test that calls one step alone must not see what an earlier test left.
#pragma once

// The platform's own layers (platform/common/console.cpp and files.cpp).
void ConsoleLayerReset();
void FilesLayerReset();

// Every layer: the platform's and each layer above it. A seam: declared here for the
// script backend, implemented at the top, where every layer is known
// (installer/host/layers_reset.cpp).
void CoreLayersReset();
