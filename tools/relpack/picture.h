// The background picture: 80x25 cells of (CP437 character, attribute), the layout of colour
// text memory. Reading .ans files onto that screen (shared by `build --picture` and the build
// step that makes the stub's default picture), and checking the cells the installer relies on.
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace relpack {

const int SCREEN_COLUMNS = 80;
const int SCREEN_ROWS = 25;
using Screen = std::array<uint8_t, SCREEN_COLUMNS * SCREEN_ROWS * 2>;

// Byte offset of the cell at column c, row r (both from 1).
inline size_t CellAt(int column, int row) { return size_t(((row - 1) * SCREEN_COLUMNS + column - 1) * 2); }

// Interprets ANSI text (code page 437 characters, ESC [ sequences for colour and cursor
// moves, optionally a SAUCE record) onto a screen that starts blank in 07h. `name` is for
// messages; text that runs past row 25 or a cut-off escape sequence is refused.
Screen ReadAnsi(const std::vector<uint8_t>& bytes, const std::string& name);

// A picture file: a 4000-byte .bin screen or an .ans file, told apart by the extension.
Screen LoadPicture(const std::filesystem::path& path);
bool IsPictureFile(const std::filesystem::path& path);

// The cells that differ from what the installer relies on (its screen layout), in screen
// order, each as "cell (column C, row R): ...". With `shipped`, also the larger blank area
// of the default picture and the blanks beside the stage labels.
std::vector<std::string> PictureProblems(const Screen& screen, bool shipped);

// Refuses a picture with problems, listing the first of them.
void CheckPicture(const Screen& screen, const std::string& name, bool shipped);

// The screen as a C initializer list ("0x20, 0x0F, ..."), 16 bytes a line.
std::string InitializerList(const Screen& screen);

}  // namespace relpack
