"""The DOS build in DOSBox: the backend's own checks, the demo package installed through
the INT 16h harness and through stuffed BIOS keys, and the failure paths the emulator
can show. Run one case as `dos_tests.py Class.test_name` (as ctest does); exit code 77
means skipped (no dosbox, or the sandbox refused what the case needs)."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dosbox  # noqa: E402

SOURCE = os.environ.get("RELINST_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("RELINST_BUILD", os.path.join(SOURCE, "build"))
PROGRAMS = os.path.join(BUILD, "dos")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")
SKIPPED = 77


def read(path):
    with open(path, "rb") as f:
        return f.read()


class DosCase(unittest.TestCase):
    def setUp(self):
        if not dosbox.available():
            self.skipTest("dosbox is not installed")
        self.drive = tempfile.mkdtemp(prefix="relinst-dos-")
        self.addCleanup(shutil.rmtree, self.drive, ignore_errors=True)

    def put(self, source, name):
        shutil.copyfile(source, os.path.join(self.drive, name))

    def path(self, *parts):
        return os.path.join(self.drive, *parts)


class PlatformCheck(DosCase):
    def test_services_and_dac(self):
        self.put(os.path.join(PROGRAMS, "CHECK.EXE"), "CHECK.EXE")
        os.mkdir(self.path("WORK"))
        code = dosbox.run(self.drive, ["CHECK.EXE"], timeout=60)
        log = read(self.path("CHECK.LOG")).decode("ascii")
        failures = [line for line in log.splitlines() if not line.startswith("ok ")]
        self.assertEqual(failures, [])
        self.assertGreater(len(log.splitlines()), 40)
        self.assertEqual(code, 0)
        # The mode-3 DAC that the host backend starts with is DOSBox's own.
        self.assertEqual(read(self.path("DAC.BIN")), read(os.path.join(FIXTURES, "dosbox_dac.bin")))


def main():
    if len(sys.argv) != 2:
        print("usage: dos_tests.py Class.test_name", file=sys.stderr)
        return 2
    suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1], sys.modules[__name__])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.skipped:
        for _, reason in result.skipped:
            print(f"SKIPPED: {reason}")
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())
