// Where relpack finds the files it ships with (the stubs, the web page's emulator): beside
// its own binary in a build tree, or in the data folder of an installed tree
// (bin/relpack and share/relinst/).
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace relpack {

// relpack's own folder, then the installed data folder beside it (../share/relinst as the
// build configured it); for messages, every place looked in.
std::vector<std::filesystem::path> DataFolders();

// The first of `relatives`, each tried in each data folder in order, that exists; empty
// when none does.
std::filesystem::path FindDataFile(const std::vector<std::filesystem::path>& relatives);

// The places FindDataFile looked in for `relative`, joined by " and ", for a message.
std::string LookedIn(const std::filesystem::path& relative);

}  // namespace relpack
