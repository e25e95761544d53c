#!/usr/bin/env python3
# Authoring aid for the demo release in demo/release/: writes the 16 files of the demo
# package with the exact sizes of the shipped index (python3 make_demo.py). The files in
# release/ are the sources the build packs; this script is how they were first made.
import math
import os

from glyphs import word_pixels

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "release")
SIZES = {
    "{SCREEN}": 32, "TITLE.ANS": 45368, "CREDITS.ANS": 40560, "{VIEWER}": 34,
    "VIEW.EXE": 1763, "PLAYER.EXE": 12294, "EXTRAS/{README}": 41, "EXTRAS/README.TXT": 556,
    "EXTRAS/README.ANS": 649, "EXTRAS/README.BBS": 708, "EXTRAS/{GAMING}": 32,
    "EXTRAS/GAME.EXE": 18454, "EXTRAS/{SETUPS}": 33, "EXTRAS/SETUP.EXE": 8110,
    "EXTRAS/GAME.DAT": 5600, "EXTRAS/SETUP.CFG": 5,
}
PC_TO_ANSI = [0, 4, 2, 6, 1, 5, 3, 7]


class Lcg:
    """Deterministic bytes, so the files come out the same every time."""

    def __init__(self, seed):
        self.state = seed

    def byte(self):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 16) & 0xFF


def sgr(attr):
    fg, bg = attr & 15, (attr >> 4) & 7
    s = "0"
    if fg & 8:
        s += ";1"
    return ("\x1b[%s;%d;%dm" % (s, 30 + PC_TO_ANSI[fg & 7], 40 + PC_TO_ANSI[bg])).encode()


def divider(text, size):
    """One line of text ending CR LF, `size` bytes in all, the text centred in dashes."""
    width = size - 2
    body = (" " + text + " ").center(width, "-")
    assert len(body) == width
    return body.encode("ascii") + b"\r\n"


# --- ANSI art ---------------------------------------------------------------------------
class Canvas:
    def __init__(self, rows):
        self.rows = rows
        self.cells = [[(32, 0x07)] * 80 for _ in range(rows)]

    def put(self, col, row, text, attr):
        for i, ch in enumerate(text):
            c = ch if isinstance(ch, int) else ord(ch)
            if 0 <= col + i < 80 and 0 <= row < self.rows:
                self.cells[row][col + i] = (c, attr)

    def logo(self, word, row, colours, shadow):
        pix = word_pixels(word)
        for tr in range(4):
            for col in range(80):
                t, b = pix[tr * 2][col], pix[tr * 2 + 1][col]
                a = colours[tr]
                if t and b:
                    self.put(col, row + tr, [219], a)
                elif t:
                    self.put(col, row + tr, [223], a)
                elif b:
                    self.put(col, row + tr, [220], a)
                elif col > 0 and (pix[tr * 2][col - 1] or pix[tr * 2 + 1][col - 1]):
                    self.put(col, row + tr, [176], shadow)

    def plasma(self, row0, rows, phase, palette):
        shades = [32, 176, 177, 178, 219]
        for r in range(row0, row0 + rows):
            for c in range(80):
                v = (math.sin(c / 7.0 + phase) + math.sin(r / 3.0 + phase * 0.7) +
                     math.sin((c + r) / 9.0) + math.sin(math.hypot(c - 40, (r - row0) * 2.0) / 6.0))
                k = int((v + 4) / 8 * (len(palette) * len(shades) - 1))
                colour = palette[k // len(shades)]
                self.put(c, r, [shades[k % len(shades)]], colour)

    def box(self, col, row, w, h, attr):
        self.put(col, row, [218] + [196] * (w - 2) + [191], attr)
        for r in range(row + 1, row + h - 1):
            self.put(col, r, [179], attr)
            self.put(col + w - 1, r, [179], attr)
            self.put(col + 1, r, " " * (w - 2), 0x07)
        self.put(col, row + h - 1, [192] + [196] * (w - 2) + [217], attr)

    def rows_ansi(self):
        out = []
        cur = None
        for r in range(self.rows):
            line = bytearray()
            cells = self.cells[r]
            end = 80
            while end > 0 and cells[end - 1] == (32, 0x07):
                end -= 1
            for c, a in cells[:end]:
                if a != cur:
                    line += sgr(a)
                    cur = a
                line.append(c)
            # A full row wraps by itself; a shorter one ends with CR LF.
            if end < 80:
                line += b"\r\n"
            out.append(bytes(line))
        return out


def sauce(title, size, rows):
    s = bytearray(b"SAUCE00")
    s += title.encode().ljust(35, b" ") + b"demo crew".ljust(20, b" ") + b"relinst demo".ljust(20, b" ")
    s += b"19970831" + size.to_bytes(4, "little") + bytes([1, 1])
    s += (80).to_bytes(2, "little") + rows.to_bytes(2, "little") + bytes(4) + bytes([0, 0])
    s += b"IBM VGA".ljust(22, b"\0")
    assert len(s) == 128
    return bytes(s)


def ansi_file(title, canvas, notes, size):
    """The canvas, then plain note lines padded so that the file is exactly `size` bytes."""
    head = b"\x1b[0m\x1b[2J"
    rows = canvas.rows_ansi()
    tail_len = len(b"\x1b[0m") + 1 + 128
    body = head
    used_rows = 0
    for row in rows:
        if len(body) + len(row) + tail_len + 82 * len(notes) > size:
            break
        body += row
        used_rows += 1
    remaining = size - len(body) - tail_len - 4
    text = bytearray(b"\x1b[0m")
    count = max(len(notes), -(-remaining // 81))
    base, extra = divmod(remaining, count)
    for i in range(count):
        width = base - 2 + (1 if i < extra else 0)
        if i < len(notes):
            assert len(notes[i]) <= width <= 79, (notes[i], width)
            text += notes[i].ljust(width).encode() + b"\r\n"
        else:
            text += bytes([0xC4]) * width + b"\r\n"
    data = body + bytes(text)
    content = data + b"\x1b[0m"
    result = content + b"\x1a" + sauce(title, len(content), used_rows + count)
    assert len(result) == size, (title, len(result), size)
    return result


def title_screen(size):
    cv = Canvas(400)
    fire = [15, 14, 12, 4]
    cv.plasma(0, 6, 0.0, [0x01, 0x09, 0x05, 0x0D])
    cv.logo("DEMO", 7, fire, 0x05)
    cv.put(30, 12, "\xfa\xf9 release '97 \xf9\xfa", 0x0C)
    cv.plasma(14, 30, 1.3, [0x04, 0x0C, 0x06, 0x0E])
    cv.box(12, 20, 56, 9, 0x0D)
    cv.put(16, 22, "the demo crew presents", 0x0F)
    cv.put(16, 24, "a game, a player, a viewer and a setup", 0x07)
    cv.put(16, 26, "installed by relinst", 0x05)
    for k in range(29):
        cv.plasma(46 + k * 12, 10, k * 0.9, [[0x01, 0x09, 0x0B, 0x0F], [0x04, 0x0C, 0x0E, 0x0F],
                                           [0x05, 0x0D, 0x0C, 0x0E], [0x02, 0x0A, 0x0B, 0x0F]][k % 4])
        cv.put(30, 46 + k * 12 + 10, ("- part %d -" % (k + 1)).center(20), 0x08)
    return ansi_file("demo release title", cv, ["title screen of the demo release", "drawn for relinst, 31-08-97"], size)


def credits_screen(size):
    cv = Canvas(400)
    cv.logo("CREDITS", 1, [15, 11, 9, 1], 0x01)
    cv.plasma(6, 4, 0.5, [0x01, 0x09, 0x03, 0x0B])
    people = [("code", "the installer crew"), ("graphics", "the pixel department"),
              ("music", "the tracker club"), ("setup", "the config office"),
              ("testing", "everyone with a 386"), ("packing", "relpack")]
    r = 12
    for role, who in people:
        cv.put(20, r, role.rjust(12), 0x0B)
        cv.put(33, r, "\xaf", 0x09)
        cv.put(35, r, who, 0x0F)
        r += 2
    cv.box(10, r + 1, 60, 7, 0x09)
    cv.put(14, r + 3, "greetings to every group that still ships", 0x07)
    cv.put(14, r + 4, "on floppy disks and dial-up boards", 0x07)
    for k in range(29):
        cv.plasma(r + 9 + k * 12, 10, k * 1.1 + 0.4, [[0x01, 0x09, 0x0B, 0x0F], [0x05, 0x0D, 0x0C, 0x0E]][k % 2])
    return ansi_file("demo release credits", cv, ["credits of the demo release", "press a key in the viewer to scroll"], size)


# --- DOS programs -------------------------------------------------------------------------
def dos_program(message, size, seed):
    """A real MZ program that prints `message` and exits with code 0, padded with
    incompressible bytes to `size` (the header declares the whole file as the image)."""
    code = bytes([0x0E, 0x1F, 0xBA, 14, 0x00, 0xB4, 0x09, 0xCD, 0x21, 0xB8, 0x00, 0x4C, 0xCD, 0x21])
    text = (message + "\r\n$").encode("ascii")
    module = code + text
    rng = Lcg(seed)
    module += bytes(rng.byte() for _ in range(size - 32 - len(module)))
    paragraphs = (len(module) + 15) // 16
    header = bytearray(32)
    header[0:2] = b"MZ"
    header[2:4] = (size % 512).to_bytes(2, "little")
    header[4:6] = ((size + 511) // 512).to_bytes(2, "little")
    header[8:10] = (2).to_bytes(2, "little")         # header paragraphs
    header[10:12] = (0x20).to_bytes(2, "little")     # 512 bytes of stack above the image
    header[12:14] = (0xFFFF).to_bytes(2, "little")
    header[14:16] = paragraphs.to_bytes(2, "little")  # SS just past the image
    header[16:18] = (0x200).to_bytes(2, "little")     # SP
    header[24:26] = (0x1C).to_bytes(2, "little")
    data = bytes(header) + module
    assert len(data) == size
    return data


# --- Descriptions -------------------------------------------------------------------------
def fit_text(lines, size, filler="."):
    """CR LF lines; the last line is stretched with `filler` so the file is `size` bytes."""
    data = "".join(l + "\r\n" for l in lines[:-1]).encode("cp437")
    room = size - len(data) - 2
    last = lines[-1]
    assert len(last) <= room <= 79, (room, last)
    if room > len(last):
        last = last + " " + filler * (room - len(last) - 1)
    data += last.encode("cp437") + b"\r\n"
    assert len(data) == size, (len(data), size)
    return data


README_LINES = [
    "DEMO RELEASE '97 - the demo crew",
    "",
    "What you get:",
    "  TITLE.ANS    title screen        CREDITS.ANS  who did what",
    "  VIEW.EXE     ANSI viewer         PLAYER.EXE   music player",
    "  EXTRAS\\      the game itself, its setup and these notes",
    "",
    "Installing:",
    "  Run the package, type a destination such as C:\\DEMO and press",
    "  Enter. The installer makes the folder, shows the release data and",
    "  unpacks every file after one key. Then run EXTRAS\\SETUP.EXE once",
    "  and start EXTRAS\\GAME.EXE.",
    "",
    "Needs: a 386, VGA and MS-DOS 3.3+.",
    "released 31-08-97 00:14",
]



def readme_txt(size):
    return fit_text(README_LINES, size, "-")


def readme_ans(size):
    lines = [
        (0x0C, "\xdc\xdc\xdc \x1b[1;33mDEMO RELEASE '97\x1b[0;31m \xdc\xdc\xdc"),
        (0x07, ""),
        (0x0F, "  TITLE.ANS, CREDITS.ANS  \x1b[0;37mthe screens"),
        (0x0F, "  VIEW.EXE, PLAYER.EXE    \x1b[0;37mviewer and player"),
        (0x0F, "  EXTRAS\\                 \x1b[0;37mgame, setup, notes"),
        (0x07, ""),
        (0x0D, "  install: type a destination, press Enter,"),
        (0x0D, "  then any key; run EXTRAS\\SETUP.EXE once."),
        (0x07, ""),
        (0x08, "  needs a 386, VGA and MS-DOS 3.3+"),
    ]
    data = b"\x1b[0m\x1b[2J"
    for attr, text in lines:
        data += sgr(attr) + text.encode("latin-1") + b"\r\n"
    data += sgr(0x04)
    room = size - len(data) - len(b"\r\n\x1b[0m")
    data += bytes([0xDF]) * room + b"\r\n\x1b[0m"
    assert len(data) == size, (len(data), size)
    return data


def readme_bbs(size):
    lines = [
        "|12\xdc\xdc\xdc |14DEMO RELEASE '97|12 \xdc\xdc\xdc|07",
        "",
        "|15TITLE.ANS|08, |15CREDITS.ANS   |07the screens",
        "|15VIEW.EXE|08, |15PLAYER.EXE     |07viewer and music player",
        "|15EXTRAS\\                  |07game, setup and notes",
        "",
        "|13Install|05: run the package, type a destination",
        "|05such as |15C:\\DEMO|05, press Enter, then any key.",
        "|05Run |15EXTRAS\\SETUP.EXE|05 once before the game.",
        "",
        "|08needs a 386, VGA and MS-DOS 3.3 or later|07",
        "|09call the demo board: |1112 nodes|09, |1124h|09, |11all speeds|07",
        "|04",
    ]
    data = "".join(l + "\r\n" for l in lines[:-1]).encode("latin-1") + lines[-1].encode()
    room = size - len(data) - len(b"|07\r\n")
    data += bytes([0xDF]) * room + b"|07\r\n"
    assert len(data) == size, (len(data), size)
    return data


def game_dat(size):
    """A level file: a 16-byte header, 69 rows of 79 tiles each with a checksum byte, and a
    table of eight high scores (six-letter name, 16-bit score)."""
    rng = Lcg(97)
    header = b"DEMODAT\x1a" + (1).to_bytes(2, "little") + (69).to_bytes(2, "little") + (79).to_bytes(2, "little") + b"\0\0"
    body = bytearray()
    tiles = b" .#~=^"
    for r in range(69):
        row = bytes(tiles[rng.byte() % len(tiles)] if 0 < r < 68 else ord('#') for _ in range(79))
        body += row + bytes([sum(row) & 0xFF])
    for i, name in enumerate([b"ACE   ", b"BYTE  ", b"CODER ", b"DEMO  ", b"ECHO  ", b"FLUX  ", b"GRID  ", b"HEX   "]):
        body += name + (9000 - i * 1000).to_bytes(2, "little")
    data = header + bytes(body)
    assert len(data) == size, (len(data), size)
    return data


def build():
    files = {
        "{SCREEN}": divider("title and credits screens", 32),
        "TITLE.ANS": title_screen(45368),
        "CREDITS.ANS": credits_screen(40560),
        "{VIEWER}": divider("viewer and music player", 34),
        "VIEW.EXE": dos_program("VIEW.EXE - the demo crew's ANSI viewer (demo build)", 1763, 1),
        "PLAYER.EXE": dos_program("PLAYER.EXE - the demo crew's music player (demo build)", 12294, 2),
        "EXTRAS/{README}": divider("read these before you play", 41),
        "EXTRAS/README.TXT": readme_txt(556),
        "EXTRAS/README.ANS": readme_ans(649),
        "EXTRAS/README.BBS": readme_bbs(708),
        "EXTRAS/{GAMING}": divider("the game itself", 32),
        "EXTRAS/GAME.EXE": dos_program("GAME.EXE - the demo game (demo build); run SETUP.EXE first", 18454, 3),
        "EXTRAS/{SETUPS}": divider("sound and video setup", 33),
        "EXTRAS/SETUP.EXE": dos_program("SETUP.EXE - writes SETUP.CFG for the demo game (demo build)", 8110, 4),
        "EXTRAS/GAME.DAT": game_dat(5600),
        "EXTRAS/SETUP.CFG": b"VGA\r\n",
    }
    os.makedirs(os.path.join(OUT, "EXTRAS"), exist_ok=True)
    for name, data in files.items():
        assert len(data) == SIZES[name], (name, len(data), SIZES[name])
        with open(os.path.join(OUT, name), "wb") as f:
            f.write(data)


build()
