// Contract (platform/machine.h): none (the terminal's drawing).
// The virtual screen as a terminal shows it: every cell's code page 437 glyph in its
// colours as the DAC holds them now (24-bit SGR), blink by colour, the cursor's place and
// shape; and the escape sequences that bring a terminal from one frame to the next.
#include <stdio.h>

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

}  // namespace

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
    }
    frame.CursorColumn = pc.CursorColumn;
    frame.CursorRow = pc.CursorRow;
    // A start line with bit 5 set switches the VGA cursor off; a start below the end
    // shows none either.
    frame.CursorVisible = !(pc.CursorStart & 0x20) && (pc.CursorStart & 31) <= (pc.CursorEnd & 31);
    frame.CursorBlock = (pc.CursorEnd & 31) - (pc.CursorStart & 31) >= 2;
}

void RenderTerminalFrame(const TerminalFrame* last, const TerminalFrame& next,
                         std::string& out) {
    bool cellsChanged = false;
    int atColumn = -1, atRow = -1;  // where the terminal's cursor is, -1: unknown
    bool haveColours = false;
    uint32_t foreground = 0, background = 0;
    size_t start = out.size();
    for (int row = 0; row < SCREEN_ROWS; row++) {
        for (int column = 0; column < SCREEN_COLUMNS; column++) {
            const TerminalCell& cell = next.Cells[row * SCREEN_COLUMNS + column];
            if (last && last->Cells[row * SCREEN_COLUMNS + column] == cell) continue;
            cellsChanged = true;
            if (atColumn != column || atRow != row) MoveTo(out, column, row);
            if (!haveColours || cell.Foreground != foreground || cell.Background != background) {
                out += "\x1b[";
                bool both = !haveColours ||
                            (cell.Foreground != foreground && cell.Background != background);
                if (both || cell.Foreground != foreground) {
                    AppendColour(out, "38;2;", cell.Foreground);
                    if (both) out += ';';
                }
                if (both || cell.Background != background) {
                    AppendColour(out, "48;2;", cell.Background);
                }
                out += 'm';
                foreground = cell.Foreground;
                background = cell.Background;
                haveColours = true;
            }
            AppendUtf8(out, cell.Glyph);
            // After the last column the terminal waits to wrap; never rely on it.
            bool known = column + 1 < SCREEN_COLUMNS && !UncertainWidth(cell.Glyph);
            atColumn = known ? column + 1 : -1;
            atRow = known ? row : -1;
        }
    }
    bool wasVisible = last ? last->CursorVisible : false;
    if (cellsChanged && wasVisible) out.insert(start, "\x1b[?25l");
    bool moved = !last || last->CursorColumn != next.CursorColumn ||
                 last->CursorRow != next.CursorRow;
    if (cellsChanged || moved) MoveTo(out, next.CursorColumn, next.CursorRow);
    if (!last || last->CursorBlock != next.CursorBlock) {
        out += next.CursorBlock ? "\x1b[1 q" : "\x1b[3 q";  // blinking, as the VGA's
    }
    if (next.CursorVisible && (cellsChanged || !wasVisible)) out += "\x1b[?25h";
    if (!next.CursorVisible && (!last || wasVisible)) out += "\x1b[?25l";
}
