// Word-coded files: each content byte stored as one 16-bit word, decoded after
// installation into "TEMPUNP.TMP" and renamed.
#pragma once
#include "platform/types.h"

// Decodes srcName into newName (an existing newName is replaced) and erases srcName.
#include "platform/files.h"

// The decoded file takes the stamp (platform/files.h) before it is closed.
void DecodeWordFile(const Text& srcName, const Text& newName, const FileStamp& stamp = FileStamp{0, 0, 0});
