// Contract (platform/machine.h): none (the terminal's translations).
// The terminal's two translations, kept free of any terminal state so tests can drive
// them: typed bytes (escape sequences, UTF-8) into BIOS key words, and the virtual
// screen into the escape sequences that draw it.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

#include "host.h"

// Code page 437 as Unicode code points (cp437.cpp).
extern const uint16_t CP437_UNICODE[256];

// What Ctrl-C decodes to: the word the BIOS puts in its buffer for Ctrl-Break, which no
// other key gives. The terminal front end turns it into a Ctrl-Break.
const uint16_t TERMINAL_BREAK = 0x0000;

// Alt with a key comes as Escape and the key; it decodes to an extended key (ignored by
// the installer, as on DOS).
// Decodes as many complete keys from the front of input as it can, appends their key
// words to keys and removes the bytes it used. An incomplete escape sequence or UTF-8
// character stays in input until more bytes come, or, with timedOut, is settled: a lone
// Escape becomes the Escape key, a broken character is dropped.
void DecodeTerminalKeys(std::string& input, bool timedOut, std::vector<uint16_t>& keys);

// One drawn cell: a Unicode glyph, 24-bit colours (0xRRGGBB) as the DAC gives them, and
// the attribute's own colour numbers (0-15, 0-7) for a terminal of 16 colours or none.
struct TerminalCell {
    uint32_t Glyph;
    uint32_t Foreground;
    uint32_t Background;
    uint8_t ForeColour;
    uint8_t BackColour;
    bool Hidden;  // a blinking glyph in its off phase
    bool operator==(const TerminalCell&) const = default;
};

// How the terminal shows colour, from what it says of itself (TerminalColoursFrom).
enum TerminalColours : uint8_t {
    COLOURS_24BIT,  // COLORTERM truecolor or 24bit: the DAC as it is, fades included
    COLOURS_256,    // TERM ...256color...: the DAC to the nearest of xterm's 256
    COLOURS_16,     // the 16 ANSI colours by the attribute's numbers; no fades
    COLOURS_NONE,   // NO_COLOR or TERM=dumb: no colour at all; a coloured background
                    // in reverse video and a bright foreground in bold, so the
                    // input field and the stage marks are still told apart; no fades
};
// From the values of COLORTERM, TERM and NO_COLOR (nullptr: not set).
TerminalColours TerminalColoursFrom(const char* colorterm, const char* term, const char* noColor);
// Whether the terminal shows what the DAC holds, so that fades are seen.
inline bool TerminalShowsPalette(TerminalColours colours) { return colours <= COLOURS_256; }

struct TerminalFrame {
    TerminalCell Cells[SCREEN_COLUMNS * SCREEN_ROWS];
    uint8_t CursorColumn;  // 0-based
    uint8_t CursorRow;
    bool CursorVisible;
    bool CursorBlock;      // else underline
};

// What the screen looks like now. Blinking cells show their glyph in the foreground
// colour while blinkOn and in the background colour otherwise.
void BuildTerminalFrame(const VirtualPc& pc, bool blinkOn, TerminalFrame& frame);

// The bytes that turn a terminal showing last (nullptr: anything) into one showing next,
// drawn at the terminal's top left in its means of colour, on its first rows rows (24
// or 25: the installer never writes row 25, which a terminal of 24 leaves out). Only
// changed cells are sent.
void RenderTerminalFrame(const TerminalFrame* last, const TerminalFrame& next,
                         std::string& out, TerminalColours colours = COLOURS_24BIT,
                         int rows = SCREEN_ROWS);

// UTF-8 of one code point.
void AppendUtf8(std::string& out, uint32_t codePoint);
