"""Deflate streams made bit by bit that every reader of a package must judge alike: each
case is a body, the length its index records, and the one verdict of the shared
inflater (package/format/inflate.h): "done", "broken" (not one whole deflate stream),
"too far" (a distance before the first byte or past the 16 KB window) or "length".
Run as a script, it prints the cases one a line ("name|verdict|decoded|hex body") for
the C++ tests."""
import os
import struct
import sys
import zlib

WINDOW = 16384


class Bits:
    """A stream written as deflate reads it: each value's lowest bit first, a Huffman
    code's highest bit first."""

    def __init__(self):
        self.bytes = bytearray()
        self.count = 0

    def put(self, value, n):
        for k in range(n):
            if self.count % 8 == 0:
                self.bytes.append(0)
            self.bytes[-1] |= (value >> k & 1) << (self.count % 8)
            self.count += 1
        return self

    def code(self, code, length):
        return self.put(int(format(code, f"0{length}b")[::-1], 2), length)

    def align(self):
        self.count = len(self.bytes) * 8
        return self

    def done(self):
        return bytes(self.bytes)


def canonical(lengths):
    """Codes of the canonical Huffman code with these lengths, symbol by symbol."""
    codes, code = {}, 0
    for length in range(1, 16):
        for symbol, l in enumerate(lengths):
            if l == length:
                codes[symbol] = code
                code += 1
        code <<= 1
    return codes


def fixed_literal(b, symbol):
    if symbol < 144:
        return b.code(0x30 + symbol, 8)
    if symbol < 256:
        return b.code(0x190 + symbol - 144, 9)
    if symbol < 280:
        return b.code(symbol - 256, 7)
    return b.code(0xC0 + symbol - 280, 8)


def fixed_block(b, literals, last=True, copies=()):
    """A fixed-code block of literals then copies (length, distance code, extra bits,
    extra value), then its end."""
    b.put(1 if last else 0, 1).put(1, 2)
    for c in literals:
        fixed_literal(b, c)
    for length_symbol, distance_code, extra_bits, extra in copies:
        fixed_literal(b, length_symbol)
        b.code(distance_code, 5).put(extra, extra_bits)
    return fixed_literal(b, 256)


def stored_block(b, data, last=True, complement=None):
    b.put(1 if last else 0, 1).put(0, 2).align()
    n = len(data)
    b.put(n, 16).put((~n & 0xFFFF) if complement is None else complement, 16)
    for c in data:
        b.put(c, 8)
    return b


# A code-length code of all 19 symbols that is complete: 13 of 4 bits and 6 of 5.
CL_LENGTHS = [4] * 13 + [5] * 6


def dynamic_block(b, literal_lengths, distance_lengths, symbols=(), cl_lengths=CL_LENGTHS, lengths_as=None):
    """A dynamic block with the given code lengths (lengths_as: the code-length symbols
    and their extra bits that stand for them, when not one symbol a length), then
    symbols in the literal code, then the end of the block if the code has one."""
    order = [16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15]
    b.put(1, 1).put(2, 2)
    b.put(len(literal_lengths) - 257, 5).put(len(distance_lengths) - 1, 5).put(19 - 4, 4)
    for symbol in order:
        b.put(cl_lengths[symbol], 3)
    cl = canonical(cl_lengths)
    for symbol, extra_bits, extra in lengths_as or [(l, 0, 0) for l in literal_lengths + distance_lengths]:
        b.code(cl[symbol], cl_lengths[symbol]).put(extra, extra_bits)
    if lengths_as:
        return b
    lit = canonical(literal_lengths)
    for s in symbols:
        b.code(lit[s], literal_lengths[s])
    return b


def lengths(n, given, default=0):
    out = [default] * n
    for symbol, length in given.items():
        out[symbol] = length
    return out


def cases():
    abc = fixed_block(Bits(), b"abc").done()
    far = bytes((i * 2654435761 >> 24) & 255 for i in range(20000))
    # literal 'a', EOB and 'b' of 2 bits each: a complete code of three symbols
    # (lengths 1, 2, 2) is sound; each bad table breaks it one way.
    good_lit = lengths(257, {ord("a"): 1, ord("b"): 2, 256: 2})
    one_distance = lengths(1, {0: 1})
    c = [
        ("a fixed block of three literals", abc, 3, "done"),
        ("a distance before the first byte",
         fixed_block(Bits(), b"a", copies=[(257, 1, 0, 0)]).done(), 4, "too far"),
        ("a distance past the 16 KB window",
         fixed_block(stored_block(Bits(), far, last=False), b"", copies=[(257, 28, 13, 0)]).done(),
         20003, "too far"),
        ("a distance of exactly the window",
         fixed_block(stored_block(Bits(), far, last=False), b"", copies=[(257, 27, 12, 4095)]).done(),
         20003, "done"),
        ("one byte longer than recorded", abc, 2, "length"),
        ("one byte shorter than recorded", abc, 4, "length"),
        ("a recorded length of 0", abc, 0, "length"),
        ("a recorded length of 2^31-1", abc, 2**31 - 1, "length"),
        ("literal 286", fixed_literal(Bits().put(1, 1).put(1, 2), 286).done(), 0, "broken"),
        ("distance code 30", fixed_block(Bits(), b"a", copies=[(257, 30, 0, 0)]).done(), 4, "broken"),
        ("block type 3", Bits().put(1, 1).put(3, 2).done(), 0, "broken"),
        ("a stored block whose length and complement differ",
         stored_block(Bits(), b"A", complement=0xFFFF).done(), 1, "broken"),
        ("no final block", fixed_block(Bits(), b"abc", last=False).done(), 3, "broken"),
        ("a byte after the final block", abc + b"\0", 3, "broken"),
        ("an empty body", b"", 0, "broken"),
        ("a dynamic block with one distance code of one bit",
         dynamic_block(Bits(), good_lit, one_distance, [ord("a"), ord("b"), 256]).done(), 2, "done"),
        ("a dynamic block: an over-subscribed literal code",
         dynamic_block(Bits(), lengths(257, {ord("a"): 1, ord("b"): 1, 256: 1}), one_distance,
                       []).done() + b"\0\0", 0, "broken"),
        ("a dynamic block: an incomplete literal code",
         dynamic_block(Bits(), lengths(257, {ord("a"): 2, 256: 2}), one_distance, [256]).done(), 0, "broken"),
        ("a dynamic block: a repeat past the table",
         dynamic_block(Bits(), good_lit, one_distance, lengths_as=[(18, 7, 127)] * 2 + [(18, 7, 0)]).done()
         + b"\0\0", 0, "broken"),
        ("a dynamic block: an incomplete code-length code",
         dynamic_block(Bits(), good_lit, one_distance, [256], cl_lengths=[5] * 19).done(), 0, "broken"),
        ("a dynamic block: a repeat of the length before the first",
         dynamic_block(Bits(), good_lit, one_distance, lengths_as=[(16, 2, 0)]).done() + b"\0\0", 0, "broken"),
        ("200,000 empty fixed blocks and no final one",
         many_empty_blocks(200000), 0, "broken"),
        ("200,000 empty fixed blocks, then a final one", many_empty_blocks(200000, final=True), 0, "done"),
    ]
    return c


def many_empty_blocks(n, final=False):
    """n empty fixed blocks (n a multiple of 4: four take 5 whole bytes)."""
    four = Bits()
    for _ in range(4):
        fixed_block(four, b"", last=False)
    body = four.done() * (n // 4)
    return body + (fixed_block(Bits(), b"").done() if final else b"")


# The package data block (package/format/package_data.h): where its fields lie.
SIGNATURE = b"RELINST*PKGDATA1"
ENTRY = 89
INDEX = 21
BODY_CRC = INDEX + 25 * ENTRY + 11 + 9 + 6 + 80 * 25 * 2
DECODED_SIZE = BODY_CRC + 25 * 4
IMAGE_BALANCE = DECODED_SIZE + 25 * 4


sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tools"))
import format_reader  # noqa: E402  (the reader written from docs/format.md)


def balance(image, at):
    """The image with the 4 bytes at `at` chosen so that its CRC-32 is IMAGE_CRC."""
    return image[:at] + struct.pack("<I", format_reader.seal(image, at)) + image[at + 4:]


def with_body(package, entry, body, decoded):
    """A package (its bytes) whose entry (from 0), a deflated one, holds body recorded to
    inflate to decoded bytes, every CRC made right again."""
    block = package.index(SIGNATURE)
    offset = struct.unpack_from("<i", package, block + 16)[0]
    count = package[block + 20]
    image = bytearray(package[:offset])
    bodies, at = [], offset
    for k in range(count):
        size = struct.unpack_from("<i", image, block + INDEX + k * ENTRY + 84)[0]
        bodies.append(package[at:at + size])
        at += size
    assert image[block + INDEX + entry * ENTRY + 88] == 2, "the entry must be a deflated one"
    bodies[entry] = body
    at = 0
    for k in range(count):
        field = block + INDEX + k * ENTRY
        if image[field + 88] != 0:
            struct.pack_into("<ii", image, field + 80, at, len(bodies[k]))
            at += len(bodies[k])
    struct.pack_into("<I", image, block + BODY_CRC + entry * 4, zlib.crc32(body))
    struct.pack_into("<i", image, block + DECODED_SIZE + entry * 4, decoded)
    return balance(bytes(image), block + IMAGE_BALANCE) + b"".join(bodies)


def words(verdict):
    """The verdict as relpack verify and the installer's check word it."""
    return {"done": "inflates to its recorded length",
            "broken": "is not one whole deflate stream",
            "too far": "uses a distance past the installer's 16 KB window",
            "length": "does not inflate to its recorded length"}[verdict]


# The package the cases go into, as its middle entry, and the few cases the DOS lanes
# run: a refusal of each kind, and the window's edge taken.
SOURCE_FILES = (("A.TXT", b"first"), ("B.TXT", b"line of text\r\n" * 2000), ("C.TXT", b"last"))
DOS_CASES = ("a distance past the 16 KB window", "a distance of exactly the window",
             "a dynamic block: an incomplete literal code", "one byte shorter than recorded",
             "no final block")


def make_source(folder):
    for name, body in SOURCE_FILES:
        with open(f"{folder}/{name}", "wb") as f:
            f.write(body)


def installed(body, verdict):
    """The tree (pycases.tree's form) an installation of the case leaves: all three files,
    or the first alone when the middle one is refused."""
    if verdict != "done":
        return {"A.TXT": SOURCE_FILES[0][1]}
    return {"A.TXT": SOURCE_FILES[0][1], "B.TXT": zlib.decompressobj(-15).decompress(body),
            "C.TXT": SOURCE_FILES[2][1]}


def unpacked_dos(package):
    """A DOS package (its bytes) as the same package with its image unpacked, the block in
    plain sight: the installer runs an image as linked as well as a packed one (the packed
    stub only unpacks it first), and only there can a test rewrite the block. The header
    is that of the image as linked, build/relinst-unpacked.exe, whose length it shares."""
    if not (package[:2] == b"MZ" and package[28:30] == b"RP"):
        return package
    start, = struct.unpack_from("<H", package, 30)
    module = format_reader._unpack(package[start:])
    build = os.environ.get("RELINST_BUILD", os.path.join(os.path.dirname(__file__), "..", "..", "build"))
    with open(os.path.join(build, "relinst-unpacked.exe"), "rb") as f:
        header = f.read(32)
    offset = struct.unpack_from("<i", module, module.index(SIGNATURE) + 16)[0]
    image = bytearray(header + module)
    struct.pack_into("<HH", image, 2, len(image) % 512, (len(image) + 511) // 512)
    struct.pack_into("<i", image, image.index(SIGNATURE) + 16, len(image))
    at = image.index(SIGNATURE)
    return balance(bytes(image), at + IMAGE_BALANCE) + package[offset:]


def dos_cases(package):
    """(name, package bytes, verdict, tree installed) for each of DOS_CASES, from the
    bytes of a package built from make_source's folder (unpacked first: unpacked_dos)."""
    package = unpacked_dos(package)
    found = {name: (body, decoded, verdict) for name, body, decoded, verdict in cases()}
    return [(name, with_body(package, 1, found[name][0], found[name][1]), found[name][2],
             installed(found[name][0], found[name][2])) for name in DOS_CASES]


if __name__ == "__main__":
    for name, body, decoded, verdict in cases():
        sys.stdout.write(f"{name}|{verdict}|{decoded}|{body.hex()}\n")
