#!/usr/bin/env python3
"""README.md's table of installer exit codes against the one list of failure codes
(DOS_FAILURE_CODES of platform/dos_codes.h): every code a run can end with has a row
that names it and holds its words, and the table names no other failure code."""
import os
import re
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "common"))
import pycases  # noqa: E402

ROOT = os.path.normpath(os.path.join(HERE, "..", ".."))
# The installer's own exit codes, which are no DOS failure: installed, no 386 or no
# terminal, a command line refused (host), Ctrl-Break.
OWN_EXITS = {0, 1, 2, 255}


def failure_codes():
    with open(os.path.join(ROOT, "platform", "dos_codes.h")) as f:
        text = f.read()
    listed = re.findall(r'X\((\d+), (ERR_[A-Z_]+), "([^"]+)", ([01])\)', text)
    return [(int(code), name, words, exits == "1") for code, name, words, exits in listed]


def exit_table():
    """(codes the row names, the lowest code of an "N and up" row or None, its text)."""
    with open(os.path.join(ROOT, "README.md")) as f:
        text = f.read()
    section = text.split("## Installer exit codes", 1)[1].split("\n## ", 1)[0]
    rows = []
    for line in section.splitlines():
        cells = line.split("|")
        if len(cells) < 4 or not re.match(r"^\s*\d", cells[1]):
            continue
        code_cell, meaning = cells[1], "|".join(cells[2:])
        up = re.match(r"\s*(\d+) and up", code_cell)
        rows.append(({int(n) for n in re.findall(r"\d+", code_cell)}, int(up.group(1)) if up else None, meaning))
    return rows


class ErrorTable(unittest.TestCase):
    def test_the_list_is_whole(self):
        codes = failure_codes()
        self.assertIn((152, "ERR_DRIVE_NOT_READY", "drive not ready", True), codes)
        self.assertEqual(len({c for c, _, _, _ in codes}), len(codes), "a code listed twice")

    def test_every_exit_code_has_its_row_in_the_readme(self):
        rows = exit_table()
        self.assertTrue(rows)
        for code, name, words, exits in failure_codes():
            if not exits:
                continue
            with self.subTest(name):
                meanings = [m for named, up, m in rows if code in named or (up is not None and code >= up)]
                self.assertTrue(meanings, f"no row names {code}")
                self.assertTrue(any(words in m for m in meanings), f"no row of {code} says \"{words}\"")

    def test_the_readme_names_no_other_failure(self):
        exits = {code for code, _, _, e in failure_codes() if e}
        for named, _, meaning in exit_table():
            for code in named - OWN_EXITS:
                # Numbers in the text of a code cell ("150 and up") are codes too.
                self.assertIn(code, exits, f"the README's row \"{meaning.strip()[:40]}\" names {code}")


if __name__ == "__main__":
    sys.exit(pycases.main(__name__))
