// Temporary files that belong to this run alone: made with create-new semantics, so two
// installers at work in one directory never share one.
#pragma once
#include "platform/files.h"

// Creates a new file in directory (empty for the current one, else ending in '\'),
// trying first, then numbered with 1 to 9 (temp_names.h); file.Name is the path it got,
// the bare name when directory is empty, so that it fits however deep the current
// directory lies. IoStatus is 0, the first failure other than a taken name,
// ERR_FILE_EXISTS when all ten names are taken, or ERR_PATH_NOT_FOUND when a name does
// not fit behind directory.
void CreateTempIn(RecordFile& file, const Text& directory, const char* first,
                  const char* numbered);
