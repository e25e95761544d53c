// Reading a package back: list, verify, extract, and its picture for preview.
#pragma once
#include <filesystem>
#include <ostream>
#include <string>

#include "package/format/damage_verdict.h"
#include "package/format/package_data.h"
#include "picture.h"

namespace relpack {

// The package's index, release data and payload state, for a person.
void ListPackage(const std::filesystem::path& package, std::ostream& out);

// The installer's verdict on the package (package/format/damage_verdict.h), reached by the
// installer's checks in one pass over the file, and its words ("" when sound).
struct PackageCheck {
    Verdict verdict = VERDICT_SOUND;
    std::string words;
    std::string entryName;  // the extended layout: the name the faulty entry's header tells
};
PackageCheck CheckPackage(const std::filesystem::path& package);

// Returns the one-line summary of a sound package (with a note on bytes behind the
// payload); throws Failure naming what is wrong otherwise.
std::string VerifyPackage(const std::filesystem::path& package);

// Writes what the installer would write below `folder`, after the installer's own checks;
// notes (bytes behind the payload) go to `notes`.
void ExtractPackage(const std::filesystem::path& package, const std::filesystem::path& folder,
                    std::ostream& notes);

// Why the installer's index check (package/format/index_check.h) refuses an index (against a
// payload that holds every body), in words; empty when it would not.
std::string IndexProblem(const PackageData& block);

Screen PackagePicture(const std::filesystem::path& package);

}  // namespace relpack
