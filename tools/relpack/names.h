// Names as the installer stores them: upper-cased a-z, and the installer's DOS 8.3 rule
// (package/format/index_check.h) in words.
#pragma once
#include <string>

#include "package/format/index_check.h"

namespace relpack {

// a-z to A-Z; every other byte unchanged.
std::string UpperName(const std::string& name);

// The installer's name rule (package/format/index_check.h) that an entry of this name breaks,
// in words ("" for 0): the rule's own words, made particular to the name.
std::string NameRuleWords(uint8_t rule, const std::string& name);

// A file (or directory) entry of that name and size 0, as the index holds it.
IndexEntry EntryNamed(const std::string& name, bool directory);

// Why `name` is not a legal DOS 8.3 name for a packaged entry, or "" when it is one:
// the installer's rule, in words.
std::string DosNameProblem(const std::string& name);

// Why `name` cannot be written safely below a folder by extract (a path, a drive, "." or
// "..", control characters), or "" when it can. Looser than the 8.3 rule, because a
// package built elsewhere may use other CP437 characters the installer would accept.
std::string UnsafeNameProblem(const std::string& name);

// A name for messages: in quotes, with bytes outside printable ASCII as \xNN.
std::string Quoted(const std::string& name);
// A directory's path in quotes, its "\\" between levels as they are.
std::string QuotedPath(const std::string& path);
// The text as it is, only bytes outside printable ASCII as \xNN.
std::string Printable(const std::string& text);
// A byte for messages: 'c' when printable ASCII, else \xNN.
std::string CharText(unsigned char c);

}  // namespace relpack
