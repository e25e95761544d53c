// The background picture: 80x25 cells of (CP437 character, attribute), the layout of colour
// text memory. Reading .ans files onto that screen (shared by `build --picture` and the build
// step that makes the stub's default picture), checking the cells the installer relies on,
// and fitting art of any height into a valid picture (`picture fit`).
#pragma once
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/screen_size.h"

namespace relpack {

using Screen = std::array<uint8_t, SCREEN_BYTES>;

// Byte offset of the cell at column c, row r (both from 1).
inline size_t CellAt(int column, int row) { return size_t(((row - 1) * SCREEN_COLUMNS + column - 1) * 2); }

// Interprets ANSI text (code page 437 characters, ESC [ sequences for colour and cursor
// moves, optionally a SAUCE record) onto a screen that starts blank in 07h. `name` is for
// messages; text that runs past row 25 or a cut-off escape sequence is refused.
Screen ReadAnsi(const std::vector<uint8_t>& bytes, const std::string& name);

// A picture file: a 4000-byte .bin screen or an .ans file, told apart by the extension;
// a SAUCE record after either is left out.
Screen LoadPicture(const std::filesystem::path& path);
bool IsPictureFile(const std::filesystem::path& path);
std::string LowerExtension(const std::filesystem::path& path);

// Art: 80 columns of cells, laid out as in Screen, and as many rows as it has.
const int MAX_ART_ROWS = 2000;
struct Art {
    int rows = 0;
    std::vector<uint8_t> cells;
};

// Reads ANSI text or binary text (character, attribute pairs; 80 columns, or the width its
// SAUCE record gives, cut at column 80) with or without SAUCE, as tall as it is.
Art ReadArt(const std::vector<uint8_t>& bytes, bool binary, const std::string& name);
Art LoadArt(const std::filesystem::path& path);

// The 25 rows of the art from `firstRow` (from 1), padded below its end with blanks in 07h.
Screen CropArt(const Art& art, int firstRow);

// The art with the cells the installer relies on or writes taken from `layout` (the
// default picture): bullets and labels, log prompts, field label, field and log window.
Screen PaintRegions(const Screen& art, const Screen& layout);

// The cells that differ from what the installer relies on (its screen layout), in screen
// order, each as "cell (column C, row R): ...". Only the stage bullets and labels, the log
// prompts and the regions the installer writes are checked. With `shipped` (the default
// picture), also the larger blank area, the blanks beside the stage labels, no blink bit
// and character 254 only at the bullets.
std::vector<std::string> PictureProblems(const Screen& screen, bool shipped);

// The message for a picture with problems: the count and the first of them; for a custom
// picture it names `picture fit` as the way to a valid one.
std::string ProblemReport(const std::vector<std::string>& problems, const std::string& name, bool shipped);

// Refuses a picture with problems with that message.
void CheckPicture(const Screen& screen, const std::string& name, bool shipped);

// The screen as ANSI text that ReadAnsi reads back cell for cell. Characters the reader
// takes as controls (7, 8, 9, 10, 13, 26, 27) become look-alikes; `replaced` gets their count.
std::string AnsiText(const Screen& screen, int* replaced);

// `picture fit`: reads the art, keeps 25 rows from `firstRow` (0: from row 1), paints the
// installer's regions from `layout` over them and writes an .ans (or, by its name, a .bin)
// picture that build takes. Returns the line that says what was done.
std::string FitPicture(const std::filesystem::path& art, const std::filesystem::path& out, int firstRow,
                       const Screen& layout);

// The screen as a C initializer list ("0x20, 0x0F, ..."), 16 bytes a line.
std::string InitializerList(const Screen& screen);

}  // namespace relpack
