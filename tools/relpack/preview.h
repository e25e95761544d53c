// What preview shows: a package's or a picture file's screen, checked as build checks a
// picture, rendered to PNG through libansilove in the VGA font (9 pixels a column) and the
// VGA colours.
#pragma once
#include <filesystem>
#include <string>

#include "picture.h"

namespace relpack {

// The screen of a package or an .ans/.bin picture file. When build would refuse it as a
// picture, `warning` says why; art taller than the screen then shows its first 25 rows.
Screen PreviewScreen(const std::filesystem::path& input, std::string& warning);

void RenderPng(const Screen& screen, const std::filesystem::path& png);

}  // namespace relpack
