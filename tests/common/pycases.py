"""What the Python test drivers share: a folder's files as one value, and the command
line as ctest runs it. `--list` prints the id of every unittest case in the driver
(Class.test_name, one a line) for the build to register each as a test of its own; an
id runs that one case. Exit code 77 means the case skipped itself (a tool missing, or
the sandbox refused what it needs)."""
import os
import sys
import unittest

SKIPPED = 77


def tree(root):
    """Every file below root as {relative upper-case path: bytes}, directories as None."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            found[os.path.relpath(os.path.join(folder, d), root).upper()] = None
        for f in files:
            with open(os.path.join(folder, f), "rb") as body:
                found[os.path.relpath(os.path.join(folder, f), root).upper()] = body.read()
    return found


def case_ids(module):
    suite = unittest.defaultTestLoader.loadTestsFromModule(module)
    ids = []

    def walk(s):
        for t in s:
            if isinstance(t, unittest.TestSuite):
                walk(t)
            else:
                ids.append(t.id().split(".", 1)[1])  # without the module's name
    walk(suite)
    return ids


def main(module_name):
    module = sys.modules[module_name]
    if sys.argv[1:] == ["--list"]:
        print("\n".join(case_ids(module)))
        return 0
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} --list | Class.test_name", file=sys.stderr)
        return 2
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1], module)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.skipped:
        for _, reason in result.skipped:
            print(f"SKIPPED: {reason}")
        return SKIPPED
    return 0
