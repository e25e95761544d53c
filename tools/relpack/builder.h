// Building a package from a stub and a source.
#pragma once
#include <filesystem>
#include <optional>
#include <string>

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
    bool store = false;  // every body stored as it is, none deflated
    bool followLinks = false;  // pack what a link out of the source folder points to
    unsigned threads = 0;      // threads that deflate the bodies; 0: every core
    bool stamp = false;  // every file dated with the release date and time, not its own
    // With a DOS stub: the Windows stub that stands behind the packed DOS image, making
    // the package one .EXE that DOS and Windows both run.
    std::optional<std::filesystem::path> windowsStub;
};

// Checks everything first, then writes the package to a temporary file beside the output
// and renames it into place; on any failure no output file is left.
BuildResult BuildPackage(const BuildOptions& options);

struct PlannedEntry;
// The probe before a body is deflated whole: whether one of its samples (16 of 64 KB,
// spread over the body from its start to its end) saves a 32nd when deflated alone at
// level 1;
// a body of at most 1 MB is always tried whole. False for an empty body.
bool SamplesShrink(const PlannedEntry& entry);

// Today's date and time in the release-data forms "31-08-97" and "00:14".
std::string TodayDate();
std::string NowTime();

}  // namespace relpack
