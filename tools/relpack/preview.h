// Rendering a picture to PNG through libansilove, in the VGA font (9 pixels a column) and
// the VGA colours.
#pragma once
#include <filesystem>

#include "picture.h"

namespace relpack {

void RenderPng(const Screen& screen, const std::filesystem::path& png);

}  // namespace relpack
