// Contract (platform/machine.h): none (the terminal's drawing).
// The virtual screen as a terminal shows it: every cell's code page 437 glyph in its
// colours as the DAC holds them now (24-bit SGR), blink by colour, the cursor's place and
// shape; and the escape sequences that bring a terminal from one frame to the next.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "terminal_io.h"

namespace {

uint32_t DacColour(const VirtualPc& pc, uint8_t entry) {
    const uint8_t* rgb = &pc.Dac[entry * 3];
    // 6-bit to 8-bit with the top bits repeated, so 63 becomes 255.
    auto eight = [](uint8_t v) { return (uint32_t)((v << 2) | (v >> 4)); };
    return eight(rgb[0]) << 16 | eight(rgb[1]) << 8 | eight(rgb[2]);
}

// Glyphs that some terminals draw wider than one column or whose width fonts disagree
// on: after one of them the next cell is placed explicitly.
bool UncertainWidth(uint32_t glyph) {
    return (glyph >= 0x2190 && glyph < 0x2500) || (glyph >= 0x25A0 && glyph < 0x2800);
}

void AppendNumber(std::string& out, unsigned value) {
    char digits[12];
    int n = snprintf(digits, sizeof digits, "%u", value);
    out.append(digits, (size_t)n);
}

void MoveTo(std::string& out, int column, int row) {
    out += "\x1b[";
    AppendNumber(out, (unsigned)row + 1);
    out += ';';
    AppendNumber(out, (unsigned)column + 1);
    out += 'H';
}

void AppendColour(std::string& out, const char* which, uint32_t rgb) {
    out += which;
    AppendNumber(out, rgb >> 16);
    out += ';';
    AppendNumber(out, (rgb >> 8) & 0xFF);
    out += ';';
    AppendNumber(out, rgb & 0xFF);
}

// The nearest of xterm's 256 colours beyond the first 16: the 6x6x6 cube or the 24 greys.
unsigned Nearest256(uint32_t rgb) {
    int r = (int)(rgb >> 16), g = (int)((rgb >> 8) & 0xFF), b = (int)(rgb & 0xFF);
    static const int LEVELS[6] = {0, 95, 135, 175, 215, 255};
    auto level = [](int v) {
        int best = 0;
        for (int k = 1; k < 6; k++)
            if (abs(v - LEVELS[k]) < abs(v - LEVELS[best])) best = k;
        return best;
    };
    int cr = level(r), cg = level(g), cb = level(b);
    auto distance = [&](int x, int y, int z) {
        return (x - r) * (x - r) + (y - g) * (y - g) + (z - b) * (z - b);
    };
    int cube = distance(LEVELS[cr], LEVELS[cg], LEVELS[cb]);
    int grey = (r + g + b) / 3;
    int step = grey < 8 ? 0 : grey > 238 ? 23 : (grey - 8) / 10;
    int greyValue = 8 + 10 * step;
    if (distance(greyValue, greyValue, greyValue) < cube) return (unsigned)(232 + step);
    return (unsigned)(16 + 36 * cr + 6 * cg + cb);
}

// DOS colour numbers to ANSI's (blue and red change places, as do cyan and brown).
const uint8_t ANSI_OF_DOS[8] = {0, 4, 2, 6, 1, 5, 3, 7};

// The SGR parameters for a cell in the terminal's means of colour.
void AppendCellStyle(std::string& out, const TerminalCell& cell, TerminalColours colours) {
    switch (colours) {
        case COLOURS_24BIT:
            AppendColour(out, "38;2;", cell.Foreground);
            AppendColour(out, ";48;2;", cell.Background);
            break;
        case COLOURS_256:
            out += "38;5;";
            AppendNumber(out, Nearest256(cell.Foreground));
            out += ";48;5;";
            AppendNumber(out, Nearest256(cell.Background));
            break;
        case COLOURS_16:
            out += "0;";
            AppendNumber(out, (cell.ForeColour & 8 ? 90u : 30u) + ANSI_OF_DOS[cell.ForeColour & 7]);
            out += ';';
            AppendNumber(out, 40u + ANSI_OF_DOS[cell.BackColour & 7]);
            break;
        case COLOURS_NONE:
            out += '0';
            if (cell.ForeColour & 8) out += ";1";
            if (cell.BackColour) out += ";7";
            break;
    }
}

}  // namespace

TerminalColours TerminalColoursFrom(const char* colorterm, const char* term, const char* noColor) {
    auto has = [](const char* value, const char* word) { return value && strstr(value, word); };
    if ((noColor && *noColor) || (term && !strcmp(term, "dumb"))) return COLOURS_NONE;
    if (has(colorterm, "truecolor") || has(colorterm, "24bit")) return COLOURS_24BIT;
    if (has(term, "256color")) return COLOURS_256;
    return COLOURS_16;
}

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += (char)c;
    } else if (c < 0x800) {
        out += (char)(0xC0 | c >> 6);
        out += (char)(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += (char)(0xE0 | c >> 12);
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    } else {
        out += (char)(0xF0 | c >> 18);
        out += (char)(0x80 | ((c >> 12) & 0x3F));
        out += (char)(0x80 | ((c >> 6) & 0x3F));
        out += (char)(0x80 | (c & 0x3F));
    }
}

void BuildTerminalFrame(const VirtualPc& pc, bool blinkOn, TerminalFrame& frame) {
    for (int i = 0; i < SCREEN_COLUMNS * SCREEN_ROWS; i++) {
        uint8_t character = pc.Text[i * 2];
        uint8_t attr = pc.Text[i * 2 + 1];
        TerminalCell& cell = frame.Cells[i];
        cell.Glyph = character == 0 ? ' ' : CP437_UNICODE[character];
        cell.Background = DacColour(pc, PcColourEntry((attr >> 4) & 7));
        bool hidden = (attr & 0x80) && !blinkOn;
        cell.Foreground = hidden ? cell.Background : DacColour(pc, PcColourEntry(attr & 15));
        cell.BackColour = (uint8_t)((attr >> 4) & 7);
        cell.ForeColour = hidden ? cell.BackColour : (uint8_t)(attr & 15);
        cell.Hidden = hidden;
    }
    frame.CursorColumn = pc.CursorColumn;
    frame.CursorRow = pc.CursorRow;
    // A start line with bit 5 set switches the VGA cursor off; a start below the end
    // shows none either.
    frame.CursorVisible = !(pc.CursorStart & 0x20) && (pc.CursorStart & 31) <= (pc.CursorEnd & 31);
    frame.CursorBlock = (pc.CursorEnd & 31) - (pc.CursorStart & 31) >= 2;
}

void RenderTerminalFrame(const TerminalFrame* last, const TerminalFrame& next,
                         std::string& out, TerminalColours colours, int rows) {
    bool cellsChanged = false;
    int atColumn = -1, atRow = -1;  // where the terminal's cursor is, -1: unknown
    bool haveColours = false;
    uint32_t foreground = 0, background = 0;
    uint8_t foreColour = 0, backColour = 0;
    size_t start = out.size();
    if (rows > SCREEN_ROWS) rows = SCREEN_ROWS;
    bool palette = TerminalShowsPalette(colours);
    for (int row = 0; row < rows; row++) {
        for (int column = 0; column < SCREEN_COLUMNS; column++) {
            const TerminalCell& cell = next.Cells[row * SCREEN_COLUMNS + column];
            if (last && last->Cells[row * SCREEN_COLUMNS + column] == cell) continue;
            cellsChanged = true;
            if (atColumn != column || atRow != row) MoveTo(out, column, row);
            if (palette && (!haveColours || cell.Foreground != foreground ||
                            cell.Background != background)) {
                // Only the colour that changed, in 24 bits: the most that is sent.
                out += "\x1b[";
                bool both = !haveColours ||
                            (cell.Foreground != foreground && cell.Background != background);
                if (colours != COLOURS_24BIT) {
                    AppendCellStyle(out, cell, colours);
                } else if (both) {
                    AppendCellStyle(out, cell, colours);
                } else if (cell.Foreground != foreground) {
                    AppendColour(out, "38;2;", cell.Foreground);
                } else {
                    AppendColour(out, "48;2;", cell.Background);
                }
                out += 'm';
                foreground = cell.Foreground;
                background = cell.Background;
                haveColours = true;
            } else if (!palette && (!haveColours || cell.ForeColour != foreColour ||
                                    cell.BackColour != backColour)) {
                out += "\x1b[";
                AppendCellStyle(out, cell, colours);
                out += 'm';
                foreColour = cell.ForeColour;
                backColour = cell.BackColour;
                haveColours = true;
            }
            // A blinking glyph in its off phase: in colour, drawn in the background's
            // colour; without colour it can only be left out.
            uint32_t glyph = cell.Hidden && colours == COLOURS_NONE ? ' ' : cell.Glyph;
            AppendUtf8(out, glyph);
            const uint32_t shown = glyph;
            // After the last column the terminal waits to wrap; never rely on it.
            bool known = column + 1 < SCREEN_COLUMNS && !UncertainWidth(shown);
            atColumn = known ? column + 1 : -1;
            atRow = known ? row : -1;
        }
    }
    bool wasVisible = last ? last->CursorVisible : false;
    if (cellsChanged && wasVisible) out.insert(start, "\x1b[?25l");
    bool moved = !last || last->CursorColumn != next.CursorColumn ||
                 last->CursorRow != next.CursorRow;
    if (cellsChanged || moved) MoveTo(out, next.CursorColumn, next.CursorRow < rows ? next.CursorRow : rows - 1);
    if (!last || last->CursorBlock != next.CursorBlock) {
        out += next.CursorBlock ? "\x1b[1 q" : "\x1b[3 q";  // blinking, as the VGA's
    }
    if (next.CursorVisible && (cellsChanged || !wasVisible)) out += "\x1b[?25h";
    if (!next.CursorVisible && (!last || wasVisible)) out += "\x1b[?25l";
}
