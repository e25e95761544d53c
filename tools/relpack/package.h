// The package commands: build a package from a stub and a source, and read one back
// (list, verify, extract, the picture for preview).
#pragma once
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>

#include "picture.h"
#include "report.h"

namespace relpack {

struct BuildOptions {
    std::filesystem::path source;
    std::filesystem::path output;
    std::filesystem::path stub;
    std::string releaser;
    std::string date;  // DD-MM-YY
    std::string time;  // HH:MM
    std::optional<std::filesystem::path> picture;
};

// Checks everything first, then writes the package to a temporary file beside the output
// and renames it into place; on any failure no output file is left.
BuildResult BuildPackage(const BuildOptions& options);

// The package's index, release data and payload state, for a person.
void ListPackage(const std::filesystem::path& package, std::ostream& out);

// Returns the one-line summary of a sound package (with a note on bytes behind the
// payload); throws Failure naming what is wrong otherwise.
std::string VerifyPackage(const std::filesystem::path& package);

// Writes what the installer would write below `folder`, or refuses what the installer
// refuses (a payload shorter than its index); notes (bytes behind the payload) go to
// `notes`.
void ExtractPackage(const std::filesystem::path& package, const std::filesystem::path& folder,
                    std::ostream& notes);

Screen PackagePicture(const std::filesystem::path& package);

// Today's date and time in the release-data forms "31-08-97" and "00:14".
std::string TodayDate();
std::string NowTime();

}  // namespace relpack
