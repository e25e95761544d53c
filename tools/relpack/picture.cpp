// The .ans and .bin readers, the picture checks, fitting art to the installer's screen and
// writing a screen as ANSI text. The .ans reader follows ANSI.SYS: SGR colours mapped to
// the PC's colour numbers, bold as the intensity bit, blink as bit 7; a character written
// in column 80 leaves the wrap pending, so rows of 80 characters read the same with or
// without a line break after them.
#include "picture.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>

#include "error.h"
#include "files.h"
#include "ui/screen_layout.h"

namespace relpack {
namespace {

const uint8_t ANSI_TO_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The SAUCE record (128 bytes at the very end, maybe a comment block before it) is
// metadata, not content; returns where it starts, or the file's length without one.
size_t SauceStart(const std::vector<uint8_t>& bytes) {
    size_t n = bytes.size();
    if (n >= 128 && std::equal(bytes.end() - 128, bytes.end() - 123, "SAUCE")) {
        size_t comments = bytes[n - 128 + 104];
        n -= 128;
        size_t block = 5 + 64 * comments;
        if (comments && n >= block && std::equal(bytes.begin() + long(n - block),
                                                 bytes.begin() + long(n - block + 5), "COMNT"))
            n -= block;
    }
    return n;
}

// In ANSI text a DOS end-of-file character ends the content: SAUCE and padding follow.
size_t ContentLength(const std::vector<uint8_t>& bytes) {
    size_t n = SauceStart(bytes);
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] == 0x1A) return i;
    return n;
}

// The width a SAUCE record gives binary text art (data type 5: the file type is half the
// width), or 80.
int BinaryWidth(const std::vector<uint8_t>& bytes) {
    size_t n = bytes.size();
    if (n >= 128 && std::equal(bytes.end() - 128, bytes.end() - 123, "SAUCE") && bytes[n - 128 + 94] == 5 &&
        bytes[n - 128 + 95] > 0)
        return bytes[n - 128 + 95] * 2;
    return SCREEN_COLUMNS;
}

// Binary data keeps its 1Ah bytes; only the one in front of a SAUCE record goes.
size_t BinaryLength(const std::vector<uint8_t>& bytes) {
    size_t n = SauceStart(bytes);
    if (n < bytes.size() && n % 2 == 1 && bytes[n - 1] == 0x1A) --n;
    return n;
}

struct Cursor {
    int column = 0, row = 0;  // from 0
    bool wrapPending = false;
};

// The reader draws onto a canvas 80 columns wide. For a picture the canvas is the screen
// and text past row 25 is refused, as ANSI.SYS would scroll it away; for art it grows
// downwards, as an art viewer shows a piece taller than the screen.
class AnsiReader {
public:
    AnsiReader(const std::string& name, bool tall) : name_(name), tall_(tall) { Grow(SCREEN_ROWS); }

    Art Read(const std::vector<uint8_t>& bytes) {
        size_t end = ContentLength(bytes);
        for (size_t i = 0; i < end; ++i) {
            uint8_t c = bytes[i];
            offset_ = i;
            if (c == 0x1B) {
                i = Escape(bytes, i, end);
            } else if (c == '\r') {
                at_.column = 0;
                at_.wrapPending = false;
            } else if (c == '\n') {
                at_.column = 0;
                ++at_.row;
                at_.wrapPending = false;
            } else if (c == '\t') {
                int next = (at_.column / 8 + 1) * 8;
                at_.column = next > 79 ? 79 : next;
                at_.wrapPending = false;
            } else if (c == 0x08) {
                if (at_.column > 0) --at_.column;
                at_.wrapPending = false;
            } else if (c == 0x07) {
                // bell: nothing to show
            } else {
                Put(c);
            }
        }
        Art art;
        art.rows = !tall_ ? SCREEN_ROWS : used_ > 0 ? used_ : 1;
        art.cells.assign(cells_.begin(), cells_.begin() + long(size_t(art.rows) * SCREEN_COLUMNS * 2));
        return art;
    }

private:
    int LastRow() const { return tall_ ? MAX_ART_ROWS - 1 : SCREEN_ROWS - 1; }

    void Grow(int rows) {
        size_t want = size_t(rows) * SCREEN_COLUMNS * 2;
        while (cells_.size() < want) {
            cells_.push_back(' ');
            cells_.push_back(0x07);
        }
    }

    void Use(int row) {
        Grow(row + 1);
        if (row + 1 > used_) used_ = row + 1;
    }

    void Put(uint8_t c) {
        if (at_.wrapPending) {
            at_.column = 0;
            ++at_.row;
            at_.wrapPending = false;
        }
        if (at_.row > LastRow())
            Refuse(name_ + ": the " + (tall_ ? "art runs past row " + std::to_string(MAX_ART_ROWS)
                                            : std::string("picture runs past row 25")) +
                   " (byte " + std::to_string(offset_) + ")");
        Use(at_.row);
        size_t cell = size_t(at_.row * SCREEN_COLUMNS + at_.column) * 2;
        cells_[cell] = c;
        cells_[cell + 1] = attr_;
        if (at_.column == SCREEN_COLUMNS - 1)
            at_.wrapPending = true;
        else
            ++at_.column;
    }

    // Returns the index of the sequence's last byte.
    size_t Escape(const std::vector<uint8_t>& bytes, size_t i, size_t end) {
        if (i + 1 >= end || bytes[i + 1] != '[') return i;  // a lone ESC shows nothing
        std::vector<int> params;
        bool privateMode = false, haveNumber = false;
        int number = 0;
        for (size_t j = i + 2; j < end; ++j) {
            uint8_t c = bytes[j];
            if (c >= '0' && c <= '9') {
                number = number * 10 + (c - '0');
                if (number > 9999) number = 9999;
                haveNumber = true;
            } else if (c == ';') {
                params.push_back(haveNumber ? number : -1);
                number = 0;
                haveNumber = false;
            } else if (c == '?' || c == '=' || c == '>') {
                privateMode = true;
            } else if (c >= 0x40 && c <= 0x7E) {
                if (haveNumber || !params.empty()) params.push_back(haveNumber ? number : -1);
                if (!privateMode) Command(c, params);
                return j;
            } else if (c < 0x20 || c > 0x3F) {
                Refuse(name_ + ": broken escape sequence at byte " + std::to_string(i));
            }
        }
        Refuse(name_ + ": escape sequence at byte " + std::to_string(i) + " is cut off by the end of the file");
    }

    static int Param(const std::vector<int>& p, size_t k, int fallback) {
        return k < p.size() && p[k] > 0 ? p[k] : fallback;
    }

    static int Clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

    void Blank(size_t fromCell, size_t toCell) {
        for (size_t k = fromCell; k < toCell && k * 2 < cells_.size(); ++k) {
            cells_[k * 2] = ' ';
            cells_[k * 2 + 1] = attr_;
        }
    }

    void Command(uint8_t c, const std::vector<int>& p) {
        int n = Param(p, 0, 1);
        int row = at_.row > LastRow() ? LastRow() : at_.row;
        switch (c) {
        case 'A': Move(at_.column, row - n); break;
        case 'B': Move(at_.column, row + n); break;
        case 'C': Move(at_.column + n, row); break;
        case 'D': Move(at_.column - n, row); break;
        case 'H':
        case 'f': Move(Param(p, 1, 1) - 1, Param(p, 0, 1) - 1); break;
        case 'J':
            Blank(0, cells_.size() / 2);
            Move(0, 0);
            break;
        case 'K':
            if (at_.row <= LastRow()) {
                Use(at_.row);
                Blank(size_t(at_.row * SCREEN_COLUMNS + at_.column), size_t(at_.row + 1) * SCREEN_COLUMNS);
            }
            break;
        case 's': saved_ = at_; break;
        case 'u': at_ = saved_; break;
        case 'm': Colours(p); break;
        default: break;  // modes and the like change nothing on the screen
        }
    }

    void Move(int column, int row) {
        at_.column = Clamp(column, 0, SCREEN_COLUMNS - 1);
        at_.row = Clamp(row, 0, LastRow());
        at_.wrapPending = false;
    }

    void Colours(std::vector<int> p) {
        if (p.empty()) p.push_back(0);
        for (int v : p) {
            if (v <= 0) attr_ = 0x07;
            else if (v == 1) attr_ |= 0x08;
            else if (v == 2 || v == 22) attr_ &= 0xF7;
            else if (v == 5 || v == 6) attr_ |= 0x80;
            else if (v == 25) attr_ &= 0x7F;
            else if (v == 7) attr_ = uint8_t((attr_ & 0x88) | ((attr_ & 0x07) << 4) | ((attr_ >> 4) & 0x07));
            else if (v >= 30 && v <= 37) attr_ = uint8_t((attr_ & 0xF8) | ANSI_TO_PC[v - 30]);
            else if (v == 39) attr_ = uint8_t((attr_ & 0xF8) | 0x07);
            else if (v >= 40 && v <= 47) attr_ = uint8_t((attr_ & 0x8F) | (ANSI_TO_PC[v - 40] << 4));
            else if (v == 49) attr_ &= 0x8F;
            else if (v >= 90 && v <= 97) attr_ = uint8_t((attr_ & 0xF0) | 0x08 | ANSI_TO_PC[v - 90]);
            else if (v >= 100 && v <= 107) attr_ = uint8_t((attr_ & 0x0F) | 0x80 | (ANSI_TO_PC[v - 100] << 4));
        }
    }

    std::string name_;
    bool tall_;
    std::vector<uint8_t> cells_;
    int used_ = 0;  // rows that hold something drawn
    Cursor at_, saved_;
    uint8_t attr_ = 0x07;
    size_t offset_ = 0;
};

std::string CharText(uint8_t c) {
    char buffer[32];
    if (c == ' ')
        std::snprintf(buffer, sizeof buffer, "a blank");
    else if (c > 0x20 && c < 0x7F)
        std::snprintf(buffer, sizeof buffer, "'%c'", c);
    else
        std::snprintf(buffer, sizeof buffer, "character %u", c);
    return buffer;
}

std::string AttrText(uint8_t a) {
    char buffer[8];
    std::snprintf(buffer, sizeof buffer, "%02Xh", a);
    return buffer;
}

struct Problems {
    const Screen& screen;
    std::map<size_t, std::string> byCell;  // first problem of each cell, in screen order

    void Add(int column, int row, const std::string& what) {
        size_t cell = CellAt(column, row);
        if (!byCell.count(cell))
            byCell[cell] = "cell (column " + std::to_string(column) + ", row " + std::to_string(row) + "): " + what;
    }
    std::string Found(size_t cell) const {
        return "found " + CharText(screen[cell]) + " in " + AttrText(screen[cell + 1]);
    }
    void Expect(int column, int row, uint8_t c, uint8_t attr, const std::string& role) {
        size_t cell = CellAt(column, row);
        if (screen[cell] != c || screen[cell + 1] != attr)
            Add(column, row, "expected " + CharText(c) + " in " + AttrText(attr) + " (" + role + "), " + Found(cell));
    }
    void ExpectBlank(int column, int row, const std::string& role) {
        size_t cell = CellAt(column, row);
        if (screen[cell] != ' ' || (screen[cell + 1] & 0x70) != 0)
            Add(column, row, "expected a blank on black (" + role + "), " + Found(cell));
    }
};

bool IsStageBullet(int column, int row) {
    for (int s = 0; s < STAGE_COUNT; ++s)
        if (STAGE_COLUMN[s] == column && STAGE_ROW[s] == row) return true;
    return false;
}

const char* const REGION_NAMES[] = {"field label region", "input field region", "log window region"};
static_assert(std::size(REGION_NAMES) == std::size(WRITTEN_AREA));

template <typename Visit>
void ForArea(const ScreenArea& a, Visit visit) {
    for (int row = a.FirstRow; row <= a.LastRow; ++row)
        for (int column = a.FirstColumn; column <= a.LastColumn; ++column) visit(column, row);
}

// What `picture fit` copies from the default picture: each stage's bullet, the gap and its
// label; the log prompts with the column between them and the log window; the written
// regions. The gaps are not checked, but art showing through them would cut the bullets
// off from their labels and the prompts from their lines.
std::vector<ScreenArea> PaintedAreas() {
    std::vector<ScreenArea> areas;
    for (int s = 0; s < STAGE_COUNT; ++s) {
        int last = STAGE_COLUMN[s] + STAGE_LABEL_OFFSET + int(std::strlen(STAGE_LABEL[s])) - 1;
        areas.push_back({STAGE_COLUMN[s], uint8_t(last), STAGE_ROW[s], STAGE_ROW[s]});
    }
    areas.push_back({LOG_PROMPT_COLUMN, LOG_COLUMN - 1, LOG_FIRST_ROW, LOG_FIRST_ROW + LOG_LINES - 1});
    for (const ScreenArea& a : WRITTEN_AREA) areas.push_back(a);
    return areas;
}

// Characters that ANSI text cannot carry, since the reader takes them as controls, and the
// code page 437 look-alikes that an .ans picture shows instead.
uint8_t AnsiSafe(uint8_t c) {
    switch (c) {
    case 0x07: return 0xF9;  // bullet: small dot
    case 0x08: return 0xDB;  // inverse bullet: full block
    case 0x09: return 'o';   // circle
    case 0x0A: return 0xDB;  // inverse circle: full block
    case 0x0D: return 0x0E;  // note: double note
    case 0x1A: return 0x10;  // right arrow: right pointer
    case 0x1B: return 0x11;  // left arrow: left pointer
    default: return c;
    }
}

const char* const FIT_HINT = "; `relpack picture fit ART -o PICTURE.ans` makes any 80-column art a valid picture";

}  // namespace

Screen ReadAnsi(const std::vector<uint8_t>& bytes, const std::string& name) {
    Art art = AnsiReader(name, false).Read(bytes);
    Screen screen{};
    std::copy(art.cells.begin(), art.cells.end(), screen.begin());
    return screen;
}

Art ReadArt(const std::vector<uint8_t>& bytes, bool binary, const std::string& name) {
    if (!binary) return AnsiReader(name, true).Read(bytes);
    int width = BinaryWidth(bytes);
    size_t length = BinaryLength(bytes);
    size_t rowBytes = size_t(width) * 2;
    Art art;
    art.rows = int((length + rowBytes - 1) / rowBytes);
    if (art.rows == 0) Refuse(name + ": the art holds no cells");
    if (art.rows > MAX_ART_ROWS) Refuse(name + ": the art runs past row " + std::to_string(MAX_ART_ROWS));
    art.cells.resize(size_t(art.rows) * SCREEN_COLUMNS * 2);
    for (size_t i = 0; i < art.cells.size(); i += 2) art.cells[i] = ' ', art.cells[i + 1] = 0x07;
    for (size_t i = 0; i + 1 < length; i += 2) {
        size_t row = i / rowBytes, column = (i % rowBytes) / 2;
        if (column >= size_t(SCREEN_COLUMNS)) continue;  // wider art is cut at column 80
        size_t cell = (row * SCREEN_COLUMNS + column) * 2;
        art.cells[cell] = bytes[i];
        art.cells[cell + 1] = bytes[i + 1];
    }
    return art;
}

bool IsPictureFile(const std::filesystem::path& path) {
    std::string ext = LowerExtension(path);
    return ext == ".ans" || ext == ".bin";
}

std::string LowerExtension(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

Screen LoadPicture(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) IoFailure("cannot open the picture " + path.string());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string ext = LowerExtension(path);
    if (ext == ".bin") {
        Screen screen{};
        size_t length = BinaryLength(bytes);
        if (length != screen.size())
            Refuse(path.string() + ": a .bin picture is exactly 4000 bytes, this one has " + std::to_string(length) +
                   FIT_HINT);
        std::copy(bytes.begin(), bytes.begin() + long(length), screen.begin());
        return screen;
    }
    if (ext == ".ans") {
        try {
            return ReadAnsi(bytes, path.string());
        } catch (const Failure& f) {
            std::string message = f.what();
            if (message.find("runs past row 25") == std::string::npos) throw;
            throw Failure(f.code, message + FIT_HINT);
        }
    }
    Refuse(path.string() + ": a picture is a .bin screen or an .ans file");
}

Art LoadArt(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) IoFailure("cannot open the art " + path.string());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string ext = LowerExtension(path);
    if (ext != ".ans" && ext != ".bin") Refuse(path.string() + ": art is an .ans or a .bin file");
    return ReadArt(bytes, ext == ".bin", path.string());
}

Screen CropArt(const Art& art, int firstRow) {
    if (firstRow < 1 || firstRow > art.rows)
        Refuse("--rows " + std::to_string(firstRow) + ": the art has rows 1 to " + std::to_string(art.rows));
    Screen screen{};
    for (size_t i = 0; i < screen.size(); i += 2) screen[i] = ' ', screen[i + 1] = 0x07;
    size_t from = size_t(firstRow - 1) * SCREEN_COLUMNS * 2;
    size_t count = std::min(screen.size(), art.cells.size() - from);
    std::copy(art.cells.begin() + long(from), art.cells.begin() + long(from + count), screen.begin());
    return screen;
}

Screen PaintRegions(const Screen& art, const Screen& layout) {
    Screen out = art;
    for (const ScreenArea& a : PaintedAreas())
        ForArea(a, [&](int column, int row) {
            size_t cell = CellAt(column, row);
            out[cell] = layout[cell];
            out[cell + 1] = layout[cell + 1];
        });
    return out;
}

std::vector<std::string> PictureProblems(const Screen& screen, bool shipped) {
    Problems p{screen, {}};
    for (int s = 0; s < STAGE_COUNT; ++s) {
        int bullet = STAGE_COLUMN[s], row = STAGE_ROW[s];
        const char* label = STAGE_LABEL[s];
        p.Expect(bullet, row, STAGE_BULLET, STAGE_BULLET_COLOUR, "stage bullet");
        int column = bullet + STAGE_LABEL_OFFSET;
        for (const char* c = label; *c; ++c, ++column)
            p.Expect(column, row, uint8_t(*c), STAGE_LABEL_COLOUR, std::string("label \"") + label + "\"");
        if (shipped) {
            for (int k = bullet + 1; k < bullet + STAGE_LABEL_OFFSET; ++k)
                p.ExpectBlank(k, row, "beside a stage bullet");
            // Blanks run to the next bullet of the row, or to the end of the row.
            int end = bullet == STAGE_LEFT_COLUMN ? STAGE_RIGHT_COLUMN - 1 : SCREEN_COLUMNS;
            for (int k = column; k <= end; ++k) p.ExpectBlank(k, row, "after a stage label");
        }
    }
    for (int row = LOG_FIRST_ROW; row < LOG_FIRST_ROW + LOG_LINES; ++row)
        p.Expect(LOG_PROMPT_COLUMN, row, LOG_PROMPT, LOG_PROMPT_COLOUR, "log prompt");
    for (size_t k = 0; k < std::size(WRITTEN_AREA); ++k)
        ForArea(WRITTEN_AREA[k], [&](int column, int row) { p.Expect(column, row, ' ', WRITTEN_AREA_COLOUR, REGION_NAMES[k]); });
    // Every other cell of a custom picture is free. The shipped one also keeps a margin of
    // blanks, no blinking cell and character 254 for the bullets alone.
    if (shipped) {
        for (const ScreenArea& a : SHIPPED_BLANK_AREA)
            ForArea(a, [&](int column, int row) { p.ExpectBlank(column, row, "blank area"); });
        for (int row = 1; row <= SCREEN_ROWS; ++row) {
            for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
                size_t cell = CellAt(column, row);
                if (screen[cell + 1] & 0x80)
                    p.Add(column, row, "the blink bit is set (attribute " + AttrText(screen[cell + 1]) + ")");
                if (screen[cell] == STAGE_BULLET && !IsStageBullet(column, row))
                    p.Add(column, row, "character 254 appears outside the six stage bullets");
            }
        }
    }
    std::vector<std::string> out;
    for (auto& [cell, text] : p.byCell) out.push_back(text);
    return out;
}

std::string ProblemReport(const std::vector<std::string>& problems, const std::string& name, bool shipped) {
    std::string message = name + ": the picture differs from what the installer relies on in " +
                          std::to_string(problems.size()) + " cell(s); the first:";
    for (size_t i = 0; i < problems.size() && i < 8; ++i) message += "\n  " + problems[i];
    if (!shipped) message += std::string("\n") + (FIT_HINT + 2);
    return message;
}

void CheckPicture(const Screen& screen, const std::string& name, bool shipped) {
    auto problems = PictureProblems(screen, shipped);
    if (!problems.empty()) Refuse(ProblemReport(problems, name, shipped));
}

std::string AnsiText(const Screen& screen, int* replaced) {
    std::string out = "\x1b[0m";
    int changed = 0;
    int attr = -1;
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            size_t cell = CellAt(column, row);
            uint8_t a = screen[cell + 1];
            if (a != attr) {
                // Every attribute in full, from a reset, so no state is carried between cells.
                out += "\x1b[0";
                if (a & 0x08) out += ";1";
                if (a & 0x80) out += ";5";
                out += ";3" + std::to_string(ANSI_TO_PC[a & 0x07]);
                out += ";4" + std::to_string(ANSI_TO_PC[(a >> 4) & 0x07]) + "m";
                attr = a;
            }
            uint8_t c = AnsiSafe(screen[cell]);
            if (c != screen[cell]) ++changed;
            out += char(c);
        }
        // After column 80 the wrap is pending, so the line break adds no empty row.
        if (row < SCREEN_ROWS) out += "\r\n";
    }
    out += "\x1b[0m";
    if (replaced) *replaced = changed;
    return out;
}

std::string FitPicture(const std::filesystem::path& artPath, const std::filesystem::path& out, int firstRow,
                       const Screen& layout) {
    std::string ext = LowerExtension(out);
    if (ext != ".ans" && ext != ".bin") Refuse(out.string() + ": the fitted picture is named .ans or .bin");
    Art art = LoadArt(artPath);
    int first = firstRow == 0 ? 1 : firstRow;
    Screen picture = PaintRegions(CropArt(art, first), layout);
    int replaced = 0;
    std::string bytes = ext == ".bin" ? std::string(picture.begin(), picture.end()) : AnsiText(picture, &replaced);
    // What is written is what build will read back: check it through the same reader.
    Screen back = ext == ".bin" ? picture : ReadAnsi(std::vector<uint8_t>(bytes.begin(), bytes.end()), out.string());
    if (back != picture) IoFailure(out.string() + ": the written picture does not read back as fitted");
    CheckPicture(back, out.string(), false);
    TempOutput file(out);
    file.Write(bytes.data(), bytes.size());
    file.Commit(false);

    int last = std::min(first + SCREEN_ROWS - 1, art.rows);
    std::string line = "wrote " + out.string() + ": rows " + std::to_string(first) + "-" + std::to_string(last) +
                       " of " + std::to_string(art.rows) + " from " + artPath.string();
    if (last - first + 1 < SCREEN_ROWS) line += ", padded to 25 rows";
    line += ", the installer's regions painted over it";
    if (replaced > 0)
        line += "; " + std::to_string(replaced) +
                " cell(s) held control characters that an .ans file cannot carry and show look-alikes "
                "(a .bin picture keeps them)";
    if (firstRow == 0 && art.rows > SCREEN_ROWS) line += " (--rows FIRST chooses other rows)";
    return line;
}

std::string InitializerList(const Screen& screen) {
    std::string out;
    char buffer[8];
    for (size_t i = 0; i < screen.size(); ++i) {
        std::snprintf(buffer, sizeof buffer, "0x%02X,", screen[i]);
        out += buffer;
        out += (i % 16 == 15) ? "\n" : " ";
    }
    return out;
}

}  // namespace relpack
