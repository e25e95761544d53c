// The .ans reader and the picture checks. The reader follows ANSI.SYS: SGR colours mapped
// to the PC's colour numbers, bold as the intensity bit, blink as bit 7; a character
// written in column 80 leaves the wrap pending, so rows of 80 characters read the same
// with or without a line break after them.
#include "picture.h"

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>

#include "error.h"
#include "ui/screen_layout.h"

namespace relpack {
namespace {

const uint8_t ANSI_TO_PC[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The SAUCE record (128 bytes at the very end, maybe a comment block before it and an
// end-of-file character before that) is metadata, not screen content.
size_t ContentLength(const std::vector<uint8_t>& bytes) {
    size_t n = bytes.size();
    if (n >= 128 && std::equal(bytes.end() - 128, bytes.end() - 123, "SAUCE")) {
        size_t comments = bytes[n - 128 + 104];
        n -= 128;
        size_t block = 5 + 64 * comments;
        if (comments && n >= block && std::equal(bytes.begin() + long(n - block),
                                                 bytes.begin() + long(n - block + 5), "COMNT"))
            n -= block;
    }
    for (size_t i = 0; i < n; ++i)
        if (bytes[i] == 0x1A) return i;  // DOS end of file: SAUCE and padding follow
    return n;
}

struct Cursor {
    int column = 0, row = 0;  // from 0
    bool wrapPending = false;
};

class AnsiReader {
public:
    AnsiReader(const std::string& name) : name_(name) {
        for (size_t i = 0; i < screen_.size(); i += 2) {
            screen_[i] = ' ';
            screen_[i + 1] = 0x07;
        }
    }

    Screen Read(const std::vector<uint8_t>& bytes) {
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
        return screen_;
    }

private:
    void Put(uint8_t c) {
        if (at_.wrapPending) {
            at_.column = 0;
            ++at_.row;
            at_.wrapPending = false;
        }
        if (at_.row >= SCREEN_ROWS)
            Refuse(name_ + ": the picture runs past row 25 (byte " + std::to_string(offset_) + ")");
        size_t cell = CellAt(at_.column + 1, at_.row + 1);
        screen_[cell] = c;
        screen_[cell + 1] = attr_;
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

    void Blank(int fromCell, int toCell) {
        for (int k = fromCell; k < toCell; ++k) {
            screen_[size_t(k) * 2] = ' ';
            screen_[size_t(k) * 2 + 1] = attr_;
        }
    }

    void Command(uint8_t c, const std::vector<int>& p) {
        int n = Param(p, 0, 1);
        int row = at_.row > SCREEN_ROWS - 1 ? SCREEN_ROWS - 1 : at_.row;
        switch (c) {
        case 'A': Move(at_.column, row - n); break;
        case 'B': Move(at_.column, row + n); break;
        case 'C': Move(at_.column + n, row); break;
        case 'D': Move(at_.column - n, row); break;
        case 'H':
        case 'f': Move(Param(p, 1, 1) - 1, Param(p, 0, 1) - 1); break;
        case 'J':
            Blank(0, SCREEN_COLUMNS * SCREEN_ROWS);
            Move(0, 0);
            break;
        case 'K':
            if (at_.row < SCREEN_ROWS)
                Blank(at_.row * SCREEN_COLUMNS + at_.column, (at_.row + 1) * SCREEN_COLUMNS);
            break;
        case 's': saved_ = at_; break;
        case 'u': at_ = saved_; break;
        case 'm': Colours(p); break;
        default: break;  // modes and the like change nothing on the screen
        }
    }

    void Move(int column, int row) {
        at_.column = Clamp(column, 0, SCREEN_COLUMNS - 1);
        at_.row = Clamp(row, 0, SCREEN_ROWS - 1);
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
    Screen screen_{};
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

}  // namespace

Screen ReadAnsi(const std::vector<uint8_t>& bytes, const std::string& name) {
    return AnsiReader(name).Read(bytes);
}

bool IsPictureFile(const std::filesystem::path& path) {
    std::string ext = path.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".ans" || ext == ".bin";
}

Screen LoadPicture(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) IoFailure("cannot open the picture " + path.string());
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string ext = path.extension().string();
    for (char& c : ext) c = char(std::tolower(static_cast<unsigned char>(c)));
    if (ext == ".bin") {
        Screen screen{};
        if (bytes.size() != screen.size())
            Refuse(path.string() + ": a .bin picture is exactly 4000 bytes, this one has " +
                   std::to_string(bytes.size()));
        std::copy(bytes.begin(), bytes.end(), screen.begin());
        return screen;
    }
    if (ext == ".ans") return ReadAnsi(bytes, path.string());
    Refuse(path.string() + ": a picture is a .bin screen or an .ans file");
}

std::vector<std::string> PictureProblems(const Screen& screen, bool shipped) {
    Problems p{screen, {}};
    for (int s = 0; s < STAGE_COUNT; ++s) {
        int bullet = STAGE_COLUMN[s], row = STAGE_ROW[s];
        const char* label = STAGE_LABEL[s];
        p.Expect(bullet, row, 254, 0x04, "stage bullet");
        int column = bullet + STAGE_LABEL_OFFSET;
        for (const char* c = label; *c; ++c, ++column)
            p.Expect(column, row, uint8_t(*c), 0x05, std::string("label \"") + label + "\"");
        if (shipped) {
            for (int k = bullet + 1; k < bullet + STAGE_LABEL_OFFSET; ++k)
                p.ExpectBlank(k, row, "beside a stage bullet");
            // Blanks run to the next bullet of the row, or to the end of the row.
            int end = bullet == STAGE_LEFT_COLUMN ? STAGE_RIGHT_COLUMN - 1 : SCREEN_COLUMNS;
            for (int k = column; k <= end; ++k) p.ExpectBlank(k, row, "after a stage label");
        }
    }
    for (int row = LOG_FIRST_ROW; row < LOG_FIRST_ROW + LOG_LINES; ++row)
        p.Expect(LOG_PROMPT_COLUMN, row, '>', 0x04, "log prompt");
    const char* const REGION_NAMES[] = {"field label region", "input field region", "log window region"};
    static_assert(std::size(REGION_NAMES) == std::size(WRITTEN_AREA));
    for (size_t k = 0; k < std::size(WRITTEN_AREA); ++k) {
        const ScreenArea& a = WRITTEN_AREA[k];
        for (int row = a.FirstRow; row <= a.LastRow; ++row)
            for (int column = a.FirstColumn; column <= a.LastColumn; ++column)
                p.Expect(column, row, ' ', 0x0F, REGION_NAMES[k]);
    }
    if (shipped) {
        for (const ScreenArea& a : SHIPPED_BLANK_AREA)
            for (int row = a.FirstRow; row <= a.LastRow; ++row)
                for (int column = a.FirstColumn; column <= a.LastColumn; ++column)
                    p.ExpectBlank(column, row, "blank area");
    }
    for (int row = 1; row <= SCREEN_ROWS; ++row) {
        for (int column = 1; column <= SCREEN_COLUMNS; ++column) {
            size_t cell = CellAt(column, row);
            if (screen[cell + 1] & 0x80)
                p.Add(column, row, "the blink bit is set (attribute " + AttrText(screen[cell + 1]) + ")");
            if (screen[cell] == 254 && !IsStageBullet(column, row))
                p.Add(column, row, "character 254 appears outside the six stage bullets");
        }
    }
    std::vector<std::string> out;
    for (auto& [cell, text] : p.byCell) out.push_back(text);
    return out;
}

void CheckPicture(const Screen& screen, const std::string& name, bool shipped) {
    auto problems = PictureProblems(screen, shipped);
    if (problems.empty()) return;
    std::string message = name + ": the picture differs from what the installer relies on in " +
                          std::to_string(problems.size()) + " cell(s); the first:";
    for (size_t i = 0; i < problems.size() && i < 8; ++i) message += "\n  " + problems[i];
    Refuse(message);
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
