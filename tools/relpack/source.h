// What goes into a package: the entries read from a folder or a package list file, and
// the checks that make sure the installer can install them.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace relpack {

struct PlannedEntry {
    std::string name;              // as stored: upper-cased
    bool directory = false;
    bool word = false;             // stored word-coded (a `word` line)
    std::filesystem::path source;  // the file whose bytes make the body (files only)
    uint64_t sourceSize = 0;       // bytes in `source` when it was read
    std::string origin;            // where the entry came from, for messages
    bool fromFolder = false;       // named after a file or folder, not by a list file line
    uint64_t StoredSize() const { return directory ? 0 : word ? sourceSize * 2 : sourceSize; }
};

// A reason the source cannot be packed as it stands: one line for a person, and the fix,
// which the refusal gives once for all problems that share it.
struct SourceProblem {
    std::string line;
    std::string fix;
};

// What reading a source found beside its entries: what a folder left out (dot-files and
// dot-folders, a folder's hidden things such as .git or an editor's backup, and the
// package being rebuilt when it lies inside), the symbolic links it followed, and the
// problems that CheckPlan names together with its own.
struct SourceNotes {
    bool followLinks = false;  // follow a link that leads out of the source folder too
    int hiddenFiles = 0;
    int hiddenFolders = 0;
    bool skippedOutput = false;
    int linksFollowed = 0;
    std::vector<SourceProblem> problems;
};

// The entries of SOURCE: a folder (files, then each subfolder and its files, in byte order
// of the upper-cased names) or a package list file. Refuses what cannot be read as one.
// `output` is the package to be written: it is never packed, nor is its temporary file.
std::vector<PlannedEntry> ReadSource(const std::filesystem::path& source, const std::filesystem::path& output,
                                     SourceNotes& notes);
std::vector<PlannedEntry> ReadFolder(const std::filesystem::path& folder, const std::filesystem::path& output,
                                     SourceNotes& notes);
std::vector<PlannedEntry> ReadListFile(const std::filesystem::path& list, const std::filesystem::path& output,
                                       SourceNotes* notes = nullptr);

// Refuses a plan the installer could not install, with one line for every entry that
// breaks a rule (the installer's index rules, worded: names, duplicates in one directory,
// a directory name taken by a file; "_" names outside `word`, sizes) and for each problem
// of `notes`, then one line of the fixes; also the entry count, payload size and the
// 32-bit limits (the stub's length counts for those).
void CheckPlan(const std::vector<PlannedEntry>& entries, uint64_t stubLength, const SourceNotes* notes = nullptr);

}  // namespace relpack
