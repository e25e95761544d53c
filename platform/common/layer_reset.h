// Returning the shared console and file layers to their state at program start, for a
// backend that runs the installer more than once in one process (the script front end).
#pragma once

void ConsoleLayerReset();
void FilesLayerReset();
