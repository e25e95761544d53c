#!/usr/bin/env python3
"""docs/format.md against relpack: packages read by the reader written from the document
alone (format_reader.py) give what `relpack list` shows and what `relpack extract`
writes, and the balance word the document's steps compute is the one relpack chose."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
sys.path.insert(0, HERE)
import format_reader  # noqa: E402
import packages  # noqa: E402
import pycases  # noqa: E402

ROW = re.compile(r"^\s*(\d+)\s+(file|dir)\s+(\d+)\s+(stored|deflated\s+\d+%|-)\s+(\S+)\s+(\S+)"
                 r"\s+(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d|-)\s+([x-])"
                 r"(?:\s+\(word-coded, installs as (\S+)\)|\s+\(kept as it is\))?$")


def relpack_list(package):
    out = subprocess.run([packages.RELPACK, "list", package], capture_output=True, text=True, check=True).stdout
    fields, rows = {}, []
    for line in out.splitlines():
        row = ROW.match(line)
        if row:
            rows.append(row.groups())
        elif line[:16].strip() and not line.startswith(" No."):
            fields[line[:16].strip()] = line[16:]  # "image" twice: its size, then its verdict
    return fields, rows


def reader_rows(package):
    rows = []
    for n, e in enumerate(format_reader.placed(package), 1):
        if e["kind"] == 0:
            form = "-"
        elif e["kind"] == 2:
            form = "deflated %3d%%" % (e["size"] * 100 // e["decoded"] if e["decoded"] > 0 else 0)
        else:
            form = "stored"
        # Where it lands, as DOS names it: a directory of the extended layout in its parent.
        lands = e["folder"].replace("/", "\\") or "."
        if e["kind"] == 0 and e["level"] is not None and "\\" in e["name"]:
            lands = e["name"].rsplit("\\", 1)[0]
        when = format_reader.stamp(e) if e["kind"] != 0 else None
        rows.append((str(n), "dir" if e["kind"] == 0 else "file", str(e["size"]), form, e["name"], lands,
                     "%04d-%02d-%02d %02d:%02d:%02d" % when if when else "-",
                     "x" if e["flags"] & format_reader.FLAG_EXECUTABLE and e["kind"] != 0 else "-",
                     e["installs"] if e["word"] else None))
    return rows


# A build without the DOS stub (the sanitizer build) reads host packages only.
HAS_DOS = os.path.exists(packages.DEMO)
HOST_DEMO = os.path.join(packages.BUILD, "demo", "DEMO")
A_DEMO = packages.DEMO if HAS_DOS else HOST_DEMO


def write(folder, name, data):
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


class FormatReader(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="relinst-format-")
        self.addCleanup(shutil.rmtree, self.work, True)

    def build(self, name, source, *options):
        package = os.path.join(self.work, name)
        if not HAS_DOS and "--target" not in options:
            options += ("--target", "host")
            package = package.replace(".EXE", "")
        subprocess.run([packages.RELPACK, "build", source, "-o", package, "--releaser", "FMT", "--date",
                        "29-02-00", "--time", "23:59", *options], check=True, capture_output=True)
        return package

    def folder(self, name):
        folder = os.path.join(self.work, name)
        os.makedirs(folder)
        return folder

    def full_index(self):
        return self.build("FULL.EXE", packages.make_full_index_source(self.folder("full")))

    def deflated(self):
        # Every file deflates, a word-coded one among them, in the destination and in a
        # directory.
        src = self.folder("deflated")
        write(src, "A.TXT", b"deflate me, " * 500)
        write(src, "B.TXT", bytes(range(64)) * 300)
        write(src, "C.TXT", b"x" * 70000)
        write(src, "W.TXT", b"word-coded and deflated\r\n" * 200)
        with open(os.path.join(src, "PACKAGE.LST"), "w") as f:
            f.write("file A.TXT\nfile B.TXT\ndir SUB\nfile C.TXT\nword W.TX_ W.TXT\n")
        return self.build("DEFLATED", os.path.join(src, "PACKAGE.LST"), "--target", "host")

    def word_coded(self):
        # Stored word-coded files, one with every byte value, one empty.
        src = self.folder("words")
        write(src, "ALL.BIN", bytes(range(256)) * 3)
        write(src, "EMPTY.BIN", b"")
        write(src, "PLAIN.TXT", b"plain")
        with open(os.path.join(src, "PACKAGE.LST"), "w") as f:
            f.write("word ALL.BI_ ALL.BIN\nword EMPTY.BI_ EMPTY.BIN\ndir D\nfile PLAIN.TXT\n")
        return self.build("WORDS.EXE", os.path.join(src, "PACKAGE.LST"), "--store")

    def tree(self):
        # The extended layout: 60 entries four folder levels deep, executable files, "_"
        # files kept as they are, each file's own date.
        return self.build("TREE.EXE", packages.make_tree_source(self.folder("tree"), 60))

    def test_the_reader_agrees_with_relpack(self):
        cases = [("demo for DOS", lambda: packages.DEMO)] if HAS_DOS else []
        cases += [("demo for the host", lambda: HOST_DEMO),
                 ("25 entries", self.full_index),
                 ("deflated", self.deflated),
                 ("word-coded", self.word_coded),
                 ("extended", self.tree)]
        kinds_seen = set()
        for label, make in cases:
            with self.subTest(label):
                path = make()
                package = format_reader.read(path)
                fields, rows = relpack_list(path)
                self.assertTrue(package["image_sound"])
                self.assertEqual(fields["image"], "sound")
                self.assertEqual(fields["releaser"], package["releaser"])
                self.assertEqual(fields["date"], package["date"])
                self.assertEqual(fields["time"], package["time"])
                self.assertEqual(int(fields["payload offset"]), package["payload_offset"])
                payload = len(package["data"]) - package["payload_offset"]
                self.assertTrue(fields["payload"].startswith(
                    f"{payload} bytes; the index declares {format_reader.declared(package)}: matches"),
                    fields["payload"])
                if package["mz_image"] is not None:
                    self.assertEqual(package["mz_image"], package["payload_offset"])
                self.assertEqual(reader_rows(package), rows)
                extracted = os.path.join(self.work, "extract-" + str(len(kinds_seen)) + label.replace(" ", "-"))
                subprocess.run([packages.RELPACK, "extract", path, extracted], check=True, capture_output=True)
                self.assertEqual({k.upper(): v for k, v in format_reader.files(package).items()},
                                 pycases.tree(extracted))
                kinds_seen |= {(e["kind"], e["word"]) for e in format_reader.placed(package)}
                if label == "extended":
                    self.assertEqual(package["count"], 0)
                    self.assertEqual(package["stream_count"], 60)
                    self.assertEqual(len(rows), 60)
        # The table covers every kind, and word-coded files both stored and deflated.
        self.assertEqual(kinds_seen, {(0, False), (1, False), (2, False), (1, True), (2, True)})

    def test_the_balance_word_from_the_documented_steps(self):
        package = format_reader.read(A_DEMO)
        # Of a packed DOS image, the image it unpacks to (sealed as the image is) and the
        # packed image's own balance word in front of its mark.
        at = package["block_at"] + 6600
        image = bytearray(package["image"])
        image[at:at + 4] = b"\0\0\0\0"
        self.assertEqual(format_reader.seal(bytes(image), at), package["balance"])
        if package["packed"]:
            packed = bytearray(package["data"][:package["payload_offset"]])
            at = len(packed) - 6
            balance = bytes(packed[at:at + 4])
            packed[at:at + 4] = b"\0\0\0\0"
            self.assertEqual(format_reader.seal(bytes(packed), at).to_bytes(4, "little"), balance)

    def test_a_changed_picture_byte_is_a_damaged_image_to_both(self):
        package = format_reader.read(A_DEMO)
        damaged = bytearray(package["data"])
        if package["packed"]:  # a byte of the packed image's balance word: it still unpacks
            damaged[package["payload_offset"] - 6] ^= 0x01
        else:
            damaged[package["block_at"] + 2272 + 1000] ^= 0x01
        path = os.path.join(self.work, "DAMAGED.EXE")
        write(self.work, "DAMAGED.EXE", bytes(damaged))
        self.assertFalse(format_reader.read(path)["image_sound"])
        self.assertTrue(relpack_list(path)[0]["image"].startswith("DAMAGED"))


if __name__ == "__main__":
    sys.exit(pycases.main(__name__))
