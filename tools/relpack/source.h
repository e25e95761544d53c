// What goes into a package: the entries read from a folder or a package list file, and
// the checks that make sure the installer can install them.
#pragma once
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "package/format/package_data.h"

namespace relpack {

struct PlannedEntry {
    std::string name;              // as stored: upper-cased; a directory's whole path ("GFX\\SPRITES")
    bool directory = false;
    bool word = false;             // stored word-coded (a `word` line)
    bool asIs = false;             // a name ending in "_" installed as it is (FLAG_AS_IS)
    bool executable = false;       // the source file's owner may run it
    uint16_t time = 0, date = 0;   // the source file's modification time, DOS packed
    uint8_t level = 0;             // the folder level a file lands in (the extended layout)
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

// The entries of SOURCE: a folder or a package list file. Up to 25 entries in one folder
// level keep the block's layout and its order (a folder's files, then each subfolder and
// its files, in byte order of the upper-cased names; a list file's lines as they stand);
// a larger or deeper tree takes the extended layout, each folder's files and subfolders
// in one ascending order of the names they install under, a subfolder followed by its own.
// Refuses what cannot be read as one.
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

// Whether the entries need the extended layout: more than 25, or a folder below another.
bool NeedsStream(const std::vector<PlannedEntry>& entries);
// The longest directory path of the entries (0 for none).
size_t DeepestFolder(const std::vector<PlannedEntry>& entries);
// The deepest a folder may lie: what leaves DESTINATION_ROOM of DOS's path for the destination.
const size_t DEEPEST_ALLOWED = MAX_FOLDER_PATH;
// A time as DOS packs it, clamped to DOS's years 1980-2107; and back.
void DosStamp(std::time_t when, uint16_t& time, uint16_t& date);
std::string StampText(uint16_t time, uint16_t date);

}  // namespace relpack
