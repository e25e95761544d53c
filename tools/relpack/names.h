// Names as the installer stores them: upper-cased a-z, and the DOS 8.3 rule relpack
// holds every packaged name to.
#pragma once
#include <string>

namespace relpack {

// a-z to A-Z; every other byte unchanged.
std::string UpperName(const std::string& name);

// Why `name` is not a legal DOS 8.3 name for a packaged entry, or "" when it is one.
std::string DosNameProblem(const std::string& name);

// Why `name` cannot be written safely below a folder by extract (a path, a drive, "." or
// "..", control characters), or "" when it can. Looser than the 8.3 rule, because a
// package built elsewhere may use other CP437 characters the installer would accept.
std::string UnsafeNameProblem(const std::string& name);

// A name for messages: in quotes, with bytes outside printable ASCII as \xNN.
std::string Quoted(const std::string& name);
// The text as it is, only bytes outside printable ASCII as \xNN.
std::string Printable(const std::string& text);

}  // namespace relpack
