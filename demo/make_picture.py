#!/usr/bin/env python3
# Authoring aid for picture.ans, the default background picture. picture.ans is the
# source the build reads (and may be edited by hand in an ANSI editor); this script is
# how its first version was drawn: python3 make_picture.py > picture.ans
import os
import sys

# The screen size, the installer's regions and the picture's fixed cells, from the
# headers the installer is built from.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "common"))
import layout as L  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from glyphs import word_pixels  # noqa: E402

W, H = L.SCREEN_COLUMNS, L.SCREEN_ROWS
chars = [[32] * W for _ in range(H)]
attrs = [[0x07] * W for _ in range(H)]


def put(col, row, text, attr):
    """Writes text (str of CP437 code points as ints or a plain str) from (col,row), 1-based."""
    for i, ch in enumerate(text):
        c = ch if isinstance(ch, int) else ord(ch)
        chars[row - 1][col - 1 + i] = c
        attrs[row - 1][col - 1 + i] = attr


def cell(col, row, c, attr):
    chars[row - 1][col - 1] = c
    attrs[row - 1][col - 1] = attr


# CP437 codes
DH, DV, DTL, DTR, DBL, DBR = 205, 186, 201, 187, 200, 188
SH, SV, STL, STR, SBL, SBR = 196, 179, 218, 191, 192, 217
LIGHT, MEDIUM, DARK, FULL, UPPER, LOWER = 176, 177, 178, 219, 223, 220
DOT, BULLET_SMALL, RAQUO = 250, 249, 175

# --- Logo: "RELiNST" in the 8-pixel-high font of glyphs.py, one column a pixel and two
# pixel rows a cell (half blocks, so pixels are square), one colour a text row for a fire
# gradient, and a shade shadow on the right of every stroke.
pixels = word_pixels("RELiNST")
ROW_COLOURS = [15, 14, 12, 4]
for trow in range(4):
    r = 2 + trow
    for col in range(80):
        t, b = pixels[trow * 2][col], pixels[trow * 2 + 1][col]
        a = ROW_COLOURS[trow]
        if t and b:
            cell(col + 1, r, FULL, a)
        elif t:
            cell(col + 1, r, UPPER, a)
        elif b:
            cell(col + 1, r, LOWER, a)
        elif col > 0 and (pixels[trow * 2][col - 1] or pixels[trow * 2 + 1][col - 1]):
            cell(col + 1, r, LIGHT, 0x05)

# --- Top box, rows 1-6
FRAME = 0x04
put(1, 1, [DTL] + [DH] * 78 + [DTR], FRAME)
for r in range(2, 6):
    cell(1, r, DV, FRAME)
    cell(80, r, DV, FRAME)
tag = " self-extracting release installer "
row6 = [DBL] + [DH] * 78 + [DBR]
put(1, 6, row6, FRAME)
put(41 - len(tag) // 2, 6, tag, 0x0C)
put(41 - len(tag) // 2 - 1, 6, [181], FRAME)
put(41 - len(tag) // 2 + len(tag), 6, [198], FRAME)
# little sparkle on the top line
put(4, 1, [181, 250, 249, 250, 198], FRAME)
put(72, 1, [181, 250, 249, 250, 198], FRAME)

# --- Left panel, rows 7-18, columns 2-34
PANEL = 0x08
put(2, 7, [STL] + [SH] * 31 + [STR], PANEL)
for r in range(8, 18):
    cell(2, r, SV, PANEL)
    cell(34, r, SV, PANEL)
put(2, 18, [SBL] + [SH] * 31 + [SBR], PANEL)
put(4, 7, [180] + list(" relinst ") + [195], PANEL)
put(5, 7, " relinst ", 0x0D)

lines = [
    (9, " one file, one release:", 0x07),
    (10, " the installer up front,", 0x07),
    (11, " the payload right behind.", 0x07),
    (13, " " + chr(RAQUO) + " type a destination", 0x05),
    (14, " " + chr(RAQUO) + " watch the stages light up", 0x05),
    (15, " " + chr(RAQUO) + " hit a key when done!", 0x05),
]
for r, text, a in lines:
    put(4, r, [ord(c) if ord(c) < 256 else 32 for c in text], a)
put(4, 9, " one file, one release:", 0x0F)

# shading strip along the panel's bottom
strip = [LIGHT] * 4 + [MEDIUM] * 4 + [DARK] * 4 + [FULL] * 7 + [DARK] * 4 + [MEDIUM] * 4 + [LIGHT] * 4
put(3, 17, strip[:31], 0x04)

# --- Beside the stage list and the log
put(36, 10, [SH, SH, RAQUO], 0x08)
put(36, 11, [SH, SH, RAQUO], 0x08)
put(36, 12, [SH, SH, RAQUO], 0x08)
for r in range(14, 19):
    cell(43, r, SV, 0x08)
put(37, 14, "log", 0x08)

# --- The regions the installer writes later: blank in WRITTEN_AREA_COLOUR
for c in range(L.FIELD_LABEL_COLUMN, L.FIELD_LABEL_COLUMN + L.FIELD_LABEL_CELLS):
    cell(c, L.FIELD_LABEL_ROW, 32, L.WRITTEN_AREA_COLOUR)
for c in range(L.FIELD_COLUMN, L.FIELD_COLUMN + L.FIELD_LENGTH):
    cell(c, L.FIELD_ROW, 32, L.WRITTEN_AREA_COLOUR)
for r in range(L.LOG_FIRST_ROW, L.LOG_FIRST_ROW + L.LOG_LINES):
    for c in range(L.LOG_COLUMN, L.LOG_COLUMN + L.LOG_WIDTH):
        cell(c, r, 32, L.WRITTEN_AREA_COLOUR)

# --- Stage bullets, labels and log prompts
for c, r, label in zip(L.STAGE_COLUMN, L.STAGE_ROW, L.STAGE_LABEL):
    cell(c, r, L.STAGE_BULLET, L.STAGE_BULLET_COLOUR)
    put(c + L.STAGE_LABEL_OFFSET, r, label, L.STAGE_LABEL_COLOUR)
for r in range(L.LOG_FIRST_ROW, L.LOG_FIRST_ROW + L.LOG_LINES):
    cell(L.LOG_PROMPT_COLUMN, r, ord(L.LOG_PROMPT), L.LOG_PROMPT_COLOUR)

# --- Bottom box, rows 19-23
put(1, 19, [DTL] + [DH] * 78 + [DTR], FRAME)
for r in range(20, 23):
    cell(1, r, DV, FRAME)
    cell(80, r, DV, FRAME)
put(1, 23, [DBL] + [DH] * 78 + [DBR], FRAME)
put(4, 20, "packed with relpack", 0x0D)
put(4, 21, "unpacks to any directory, makes the folders it needs", 0x07)
put(4, 22, "80x25 colour text " + chr(DOT) + " vga palette fades " + chr(DOT) + " ms-dos 3.3+", 0x08)
# a fire bar on the right of the bottom box, the year in its middle
bar = [LIGHT, LIGHT, MEDIUM, MEDIUM, DARK, DARK, FULL]
put(60, 21, bar, 0x04)
put(67, 21, " 1997 ", 0x0C)
put(73, 21, bar[::-1], 0x04)
put(60, 20, [LOWER] * 19, 0x04)
put(60, 22, [UPPER] * 19, 0x04)


def emit():
    out = bytearray(b"\x1b[0m\x1b[2J")
    cur = 0x07
    for r in range(H):
        row = list(zip(chars[r], attrs[r]))
        end = W
        while end > 0 and row[end - 1] == (32, 0x07):
            end -= 1
        for c, a in row[:end]:
            if a != cur:
                fg, bg = a & 0x0F, (a >> 4) & 0x07
                pc2ansi = [0, 4, 2, 6, 1, 5, 3, 7]
                seq = "0"
                if fg & 8:
                    seq += ";1"
                seq += ";%d;%d" % (30 + pc2ansi[fg & 7], 40 + pc2ansi[bg])
                out += b"\x1b[" + seq.encode() + b"m"
                cur = a
            out.append(c)
        if end < W and r < H - 1:
            out += b"\r\n"
    out += b"\x1b[0m"
    # SAUCE record
    out.append(0x1A)
    sauce = bytearray(b"SAUCE00")
    sauce += b"relinst default picture".ljust(35, b" ")
    sauce += b"relinst".ljust(20, b" ")
    sauce += b"relinst".ljust(20, b" ")
    sauce += b"19970831"
    sauce += (len(out) - 1).to_bytes(4, "little")
    sauce += bytes([1, 1])  # character, ANSI
    sauce += (80).to_bytes(2, "little") + (25).to_bytes(2, "little") + bytes(4)
    sauce += bytes([0, 0])  # comments, flags
    sauce += b"IBM VGA".ljust(22, b"\0")
    assert len(sauce) == 128
    out += sauce
    return bytes(out)


sys.stdout.buffer.write(emit())
