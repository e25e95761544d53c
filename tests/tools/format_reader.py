#!/usr/bin/env python3
"""A package reader written from docs/format.md alone, to show that the document is
enough to read a package: it takes nothing from the installer's or relpack's code.

    format_reader.py PACKAGE              prints what it read
    format_reader.py PACKAGE --extract DIR   writes the files as the installer would

Both layouts: the index in the data block, or (more than 25 entries, or folders below
folders) a header in front of each body in the payload.

read(path) gives the fields as a dict (a packed DOS image unpacked: "image" is the
image the block lies in, "block_at" the block's offset in it); files(package) the installed tree as
{relative path: bytes, directory: None}; seal(image, at) the balance word for an image
whose balance word lies at offset `at`."""
import os
import struct
import sys
import zlib

SIGNATURE = b"RELINST*PKGDATA1"
BLOCK_BYTES = 6604
IMAGE_CRC = 0x52454C49
RECORD_BYTES = 89
SLOTS = 25
SHIFT = 0x5A
KINDS = {0: "dir", 1: "file", 2: "deflated"}
FLAG_EXECUTABLE, FLAG_AS_IS = 1, 2
HEADER_FIXED = 22  # an extended header's bytes before its name


def _text(field, capacity):
    return field[1:1 + min(field[0], capacity)].decode("latin-1")


def _releaser(field):
    length = min(field[0], 10)
    name = bytes((b - SHIFT) & 0xFF for b in field[1:11])[:length]
    return name.rstrip(b"\0").decode("latin-1")


def _unpack(stream):
    next_byte, left, control = 0, 0, 0
    out, offset, after_literals = bytearray(), 0, False

    def raw():
        nonlocal next_byte
        next_byte += 1
        return stream[next_byte - 1]

    def bit():
        nonlocal left, control
        if left == 0:
            control, left = raw(), 8
        left -= 1
        return (control >> left) & 1

    def number():
        n = 1
        while bit() == 0:
            n = 2 * n + bit()
        return n

    while True:
        first = bit()
        if first == 0 and not after_literals:
            out += bytes(raw() for _ in range(number()))
            after_literals = True
            continue
        if first == 0:
            length = number()
        else:
            high = number() - 1
            if high == 255:
                break
            offset = (high << 8 | raw()) + 1
            length = number() + 1
        for _ in range(length):
            out.append(out[-offset])
        after_literals = False
    # The call filter undone: each 66h E8h met scanning up with 6 bytes to go.
    p = 0
    while p + 6 <= len(out):
        if out[p] == 0x66 and out[p + 1] == 0xE8:
            field, = struct.unpack_from("<I", out, p + 2)
            struct.pack_into("<I", out, p + 2, (field - (0x100 + p + 2)) & 0xFFFFFFFF)
            p += 6
        else:
            p += 1
    return bytes(out)


def read(path):
    with open(path, "rb") as f:
        data = f.read()
    # A DOS image is packed ("The packed DOS image"): its header notes where the stream
    # starts, and the block lies in the image the stream unpacks to.
    packed = data[:2] == b"MZ" and data[28:30] == b"RP"
    image = _unpack(data[struct.unpack_from("<H", data, 30)[0]:]) if packed else data
    at = image.find(SIGNATURE)
    if at < 0 or at + BLOCK_BYTES > len(image):
        raise ValueError(f"{path}: no package data block")
    block = image[at:at + BLOCK_BYTES]
    payload_offset, = struct.unpack_from("<i", block, 16)
    count = block[20]
    crcs = struct.unpack_from("<25I", block, 6272)
    decoded = struct.unpack_from("<25i", block, 6372)
    times = struct.unpack_from("<25H", block, 6472)
    dates = struct.unpack_from("<25H", block, 6522)
    flags = block[6572:6597]
    stream_count, = struct.unpack_from("<H", block, 6597)
    deepest = block[6599]
    entries = []
    for n in range(min(count, SLOTS)):
        record = block[21 + n * RECORD_BYTES:21 + (n + 1) * RECORD_BYTES]
        name = record[1:1 + min(record[0], 79)].decode("latin-1")
        offset, size, kind = struct.unpack_from("<iiB", record, 80)
        entries.append({"name": name, "offset": offset, "size": size, "kind": kind,
                        "crc": crcs[n], "decoded": decoded[n], "time": times[n], "date": dates[n],
                        "flags": flags[n], "level": None, "body_at": None})
    if count == 0 and stream_count:
        entries = _stream_entries(data, payload_offset, stream_count)
    image_sound = 0 <= payload_offset <= len(data) and zlib.crc32(data[:payload_offset]) == IMAGE_CRC \
        and (not packed or zlib.crc32(image) == IMAGE_CRC)
    mz = None
    if data[:2] == b"MZ":
        last_page, pages = struct.unpack_from("<HH", data, 2)
        mz = pages * 512 - (512 - last_page if last_page else 0)
    if not packed:
        image = data[:max(payload_offset, 0)]
    return {"data": data, "packed": packed, "image": image, "block_at": at,
            "payload_offset": payload_offset, "count": count,
            "entries": entries, "releaser": _releaser(block[2246:2257]),
            "date": _text(block[2257:2266], 8), "time": _text(block[2266:2272], 5),
            "picture": block[2272:6272], "balance": struct.unpack_from("<I", block, 6600)[0],
            "image_sound": image_sound, "mz_image": mz, "stream_count": stream_count,
            "deepest": deepest}


def _stream_entries(data, at, count):
    """The extended layout: a header in front of each body; raises ValueError at the
    first header that is cut or fails its CRC."""
    entries = []
    for n in range(1, count + 1):
        if at + HEADER_FIXED > len(data):
            raise ValueError(f"entry {n}: the payload ends in its header")
        number, kind, flags, level, time, date, size, decoded, crc, length = struct.unpack_from(
            "<HBBBHHiiIB", data, at)
        end = at + HEADER_FIXED + length
        if end + 4 > len(data) or struct.unpack_from("<I", data, end)[0] != zlib.crc32(data[at:end]):
            raise ValueError(f"entry {n}: its header fails its CRC")
        if number != n:
            raise ValueError(f"entry {n}: its header says {number}")
        entries.append({"name": data[at + HEADER_FIXED:end].decode("latin-1"), "offset": None, "size": size,
                        "kind": kind, "crc": crc, "decoded": decoded, "time": time, "date": date,
                        "flags": flags, "level": level, "body_at": end + 4})
        at = end + 4 + max(size, 0)
    return entries


def declared(package):
    if package["stream_count"] and not package["count"]:
        return sum(HEADER_FIXED + len(e["name"]) + 4 + e["size"] for e in package["entries"])
    return sum(e["size"] for e in package["entries"] if e["kind"] != 0 and e["size"] > 0)


def placed(package):
    """Each entry with the folder it lands in ("" for the destination), its body, the
    name it installs under and whether it is word-coded."""
    folder, at, out = "", package["payload_offset"], []
    data = package["data"]
    path = []  # the extended layout: the last directory's path, level by level
    for e in package["entries"]:
        if e["kind"] == 0:
            folder = e["name"].replace("\\", "/")
            path = e["name"].split("\\")
            out.append(dict(e, folder="", body=None, installs=folder, word=False))
            continue
        if e["level"] is not None:
            # A file lands in the folder of the first `level` levels of that path.
            folder = "/".join(path[:e["level"]])
            at = e["body_at"]
        body = data[at:at + e["size"]]
        at += e["size"]
        word = e["name"].endswith("_") and not e["flags"] & FLAG_AS_IS
        out.append(dict(e, folder=folder, body=body, word=word,
                        installs=e["name"][:-1] + "C" if word else e["name"]))
    return out


def decode_words(content):
    out = bytearray()
    for k in range(0, len(content) - 1, 2):
        w, = struct.unpack_from("<h", content, k)
        while w > 255:
            w -= 255
        out.append(w & 0xFF)
    return bytes(out)


def contents(entry):
    """A file entry's bytes as installed; raises ValueError for a body that fails."""
    body = entry["body"]
    if len(body) != entry["size"] or zlib.crc32(body) != entry["crc"]:
        raise ValueError(f"{entry['name']}: its body fails its check")
    if entry["kind"] == 2:
        inflater = zlib.decompressobj(-15)
        content = inflater.decompress(body)
        if not inflater.eof or inflater.unused_data or len(content) != entry["decoded"]:
            raise ValueError(f"{entry['name']}: its body does not inflate to {entry['decoded']} bytes")
    else:
        content = body
    return decode_words(content) if entry["word"] else content


def stamp(entry):
    """A file's DOS packed date and time as (year, month, day, hours, minutes, seconds),
    None when none is recorded."""
    time, date = entry["time"], entry["date"]
    if not time and not date:
        return None
    return (1980 + (date >> 9), (date >> 5) & 15, date & 31, time >> 11, (time >> 5) & 63, (time & 31) * 2)


def files(package):
    tree = {}
    for e in placed(package):
        path = os.path.join(e["folder"], e["installs"]) if e["folder"] else e["installs"]
        tree[path] = None if e["kind"] == 0 else contents(e)
    return tree


# --- The balance word, as the document's three steps give it ------------------------

def _table():
    table = []
    for n in range(256):
        for _ in range(8):
            n = (n >> 1) ^ 0xEDB88320 if n & 1 else n >> 1
        table.append(n)
    return table


TABLE = _table()
BY_TOP = {t >> 24: i for i, t in enumerate(TABLE)}


def _unstep(after, byte):
    i = BY_TOP[after >> 24]
    return (((after ^ TABLE[i]) << 8) & 0xFFFFFFFF) | (i ^ byte)


def seal(image, at):
    """The ImageBalance that makes the CRC-32 of image (its balance word at offset at)
    IMAGE_CRC, whatever the four bytes there hold now."""
    before = zlib.crc32(image[:at]) ^ 0xFFFFFFFF
    wanted = IMAGE_CRC ^ 0xFFFFFFFF
    for byte in reversed(image[at + 4:]):
        wanted = _unstep(wanted, byte)
    for _ in range(4):
        wanted = _unstep(wanted, 0)
    return wanted ^ before


def main(argv):
    if len(argv) not in (2, 4) or (len(argv) == 4 and argv[2] != "--extract"):
        print(__doc__, file=sys.stderr)
        return 2
    package = read(argv[1])
    print(f"releaser {package['releaser']}\ndate {package['date']}\ntime {package['time']}")
    print(f"payload offset {package['payload_offset']}\nimage {'sound' if package['image_sound'] else 'DAMAGED'}")
    for n, e in enumerate(placed(package), 1):
        print(n, KINDS.get(e["kind"], e["kind"]), e["size"], e["name"], e["folder"] or ".",
              stamp(e) or "-", "x" if e["flags"] & FLAG_EXECUTABLE else "-")
    if len(argv) == 4:
        for path, body in files(package).items():
            target = os.path.join(argv[3], path)
            if body is None:
                os.makedirs(target, exist_ok=True)
            else:
                os.makedirs(os.path.dirname(target) or ".", exist_ok=True)
                with open(target, "wb") as f:
                    f.write(body)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
