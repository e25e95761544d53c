// Word-coded files: each content byte stored as one 16-bit word, decoded after
// installation into "TEMPUNP.TMP" and renamed.
#pragma once
#include "platform/types.h"

// The content byte of one stored word (taken as signed).
uint8_t DecodeWord(int16_t word);
// Decodes srcName into newName (an existing newName is replaced) and erases srcName.
void DecodeWordFile(const Text& srcName, const Text& newName);
