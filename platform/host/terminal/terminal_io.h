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

// One drawn cell: a Unicode glyph and 24-bit colours (0xRRGGBB).
struct TerminalCell {
    uint32_t Glyph;
    uint32_t Foreground;
    uint32_t Background;
    bool operator==(const TerminalCell&) const = default;
};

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
// drawn at the terminal's top left. Only changed cells are sent.
void RenderTerminalFrame(const TerminalFrame* last, const TerminalFrame& next,
                         std::string& out);

// UTF-8 of one code point.
void AppendUtf8(std::string& out, uint32_t codePoint);
