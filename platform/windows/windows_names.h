// Contract (platform/machine.h): none (names for the files layer).
// DOS names and Windows names: a DOS name's bytes are code page 437, a Windows name is
// UTF-16. Below 80h both are ASCII; above it each byte is its code page 437 character.
#pragma once
#include <string>

// A DOS name or path as Windows names it.
std::wstring WideOfDos(const std::string& dos);
// A Windows name or path as DOS bytes; empty when a character has no code page 437 form.
std::string DosOfWide(const std::wstring& wide);
