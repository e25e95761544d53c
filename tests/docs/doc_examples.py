#!/usr/bin/env python3
"""The examples of the documents, run: every ```console block of README.md and
docs/relpack.md holds commands (lines that start with "$ ") and what they print. The
check runs each file's commands in order in a new folder that sees the repository's own
folders (build/ is the build tested), and compares what they print, standard output and
error together, with what the block shows. `doc_examples.py write` runs them and writes
what they printed into the documents instead, so a figure that a change moves (a
package's size, the stub's image) is regenerated, never edited by hand. Run one file's
check: doc_examples.py Examples.test_readme; list them: doc_examples.py --list."""
import difflib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "common"))
import pycases  # noqa: E402

SOURCE = os.environ.get("RELINST_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
BUILD = os.environ.get("RELINST_BUILD", os.path.join(SOURCE, "build"))
DOCUMENTS = ["README.md", os.path.join("docs", "relpack.md")]
BLOCK = re.compile(r"^```console\n(.*?)^```$", re.S | re.M)


def commands_of(body):
    """[(command, [lines it prints])] of one console block."""
    commands = []
    for line in body.splitlines():
        if line.startswith("$ "):
            commands.append((line[2:], []))
        elif commands:
            commands[-1][1].append(line)
        else:
            raise ValueError("a console block must start with a command: " + line)
    return commands


def scratch():
    """A new folder that sees the repository's folders and build/ as the tested build."""
    folder = tempfile.mkdtemp(prefix="relpack-docs-")
    for name in os.listdir(SOURCE):
        if name not in ("build", ".git"):
            os.symlink(os.path.join(SOURCE, name), os.path.join(folder, name))
    os.symlink(BUILD, os.path.join(folder, "build"))
    return folder


def run_document(name):
    """The document's text as it stands, and as its commands make it."""
    text = open(os.path.join(SOURCE, name)).read()
    folder = scratch()
    try:
        pieces, at = [], 0
        for block in BLOCK.finditer(text):
            body = ""
            for command, _ in commands_of(block.group(1)):
                done = subprocess.run(command, shell=True, cwd=folder, stdout=subprocess.PIPE,
                                      stderr=subprocess.STDOUT, text=True,
                                      env=dict(os.environ, LC_ALL="C"))
                if done.returncode != 0:
                    raise AssertionError("%s: `%s` ended with %d:\n%s" % (name, command, done.returncode,
                                                                          done.stdout))
                body += "$ " + command + "\n" + done.stdout
            pieces += [text[at:block.start(1)], body]
            at = block.end(1)
        return text, "".join(pieces) + text[at:]
    finally:
        shutil.rmtree(folder, ignore_errors=True)


class Examples(unittest.TestCase):
    def check(self, name):
        if not os.path.isfile(os.path.join(BUILD, "relinst.exe")):
            self.skipTest("no DOS stub built")
        if not os.path.isdir(os.path.join(BUILD, "web-deps", "node_modules", "emulators")):
            self.skipTest("no emulator in build/web-deps")
        now, made = run_document(name)
        self.assertGreater(len(BLOCK.findall(now)), 0, "no console block in " + name)
        if now != made:
            diff = "".join(difflib.unified_diff(now.splitlines(True), made.splitlines(True), name, "as run"))
            self.fail("the examples of %s print otherwise now; `tests/docs/doc_examples.py write` "
                      "writes what they print:\n%s" % (name, diff))

    def test_readme(self):
        self.check("README.md")

    def test_relpack_md(self):
        self.check(os.path.join("docs", "relpack.md"))


if __name__ == "__main__":
    if sys.argv[1:] == ["write"]:
        for document in DOCUMENTS:
            now, made = run_document(document)
            if now != made:
                open(os.path.join(SOURCE, document), "w").write(made)
                print("rewrote the examples of " + document)
        sys.exit(0)
    sys.exit(pycases.main(__name__))
