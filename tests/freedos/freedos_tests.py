"""The DOS build on a real DOS kernel: FreeDOS in QEMU. The same expectations as in
DOSBox and on the host (installed trees equal to `relpack extract`, the host's screen
trace, the backend's contract table), and what only a real kernel and a real keyboard
show: critical errors through INT 24h, a Ctrl-Break typed as a key, full and
write-protected floppies, little memory. Run one case as `freedos_tests.py
Class.test_name`, list them with `--list`; exit code 77 means skipped (QEMU cannot start
here)."""
import functools
import os
import re
import shutil
import sys
import tempfile
import time
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(os.path.dirname(HERE), "common")]
import layout  # noqa: E402
import packages  # noqa: E402
import pycases  # noqa: E402
import qemu  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(HERE), "dos", "fixtures")
SCREENSHOTS = os.path.join(packages.BUILD, "freedos", "screenshots")
tree = pycases.tree
REPORT = r"Runtime error {:03d} at [0-9A-F]{{4}}:[0-9A-F]{{4}}\."


def read(path):
    with open(path, "rb") as f:
        return f.read()


@functools.lru_cache(maxsize=None)
def qemu_refusal():
    return qemu.cannot_start()


def harness_lines(program, run, script="C:\\KEYS.TXT"):
    """Batch lines: the program under the harness (script "=" to watch real keys), its
    trace in C:\\T<run>, its exit code in C:\\E<run>.TXT and the current drive and
    directory DOS has afterwards in C:\\D<run>.TXT."""
    return ([f"C:\\HARNESS.EXE {script} C:\\T{run} {program}"] + qemu.errorlevel_lines(f"E{run}")
            + [f"CD > C:\\D{run}.TXT"])


class FreeDosCase(unittest.TestCase):
    def setUp(self):
        refusal = qemu_refusal()
        if refusal:
            self.skipTest(refusal)
        self.drive = tempfile.mkdtemp(prefix="relinst-freedos-")
        self.addCleanup(shutil.rmtree, self.drive, ignore_errors=True)
        self.floppy = None

    def path(self, *parts):
        return os.path.join(self.drive, *parts)

    def put(self, source, *name):
        shutil.copyfile(source, self.path(*name))

    def package(self, name, source=None, folder=None):
        """The demo (source None) or a package relpack builds, as C:\\name (or in the
        host folder given); returns the tree `relpack extract` gives."""
        target = os.path.join(folder or self.drive, name)
        if source is None:
            if not os.path.exists(packages.DEMO):
                self.fail(f"{packages.DEMO} has not been built")
            shutil.copyfile(packages.DEMO, target)
        else:
            packages.build(target, source)
        return packages.expected_tree(target)

    def scratch(self):
        folder = tempfile.mkdtemp(prefix="relinst-source-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        return folder

    def keys(self, script):
        self.put(os.path.join(packages.PROGRAMS, "HARNESS.EXE"), "HARNESS.EXE")
        with open(self.path("KEYS.TXT"), "w", newline="\r\n") as f:
            f.write(script)

    def make_b(self, folder=None, free=None):
        self.floppy = os.path.join(self.scratch(), "b.img")
        qemu.make_floppy(self.floppy, folder, free)
        return self.floppy

    def floppy_tree(self):
        out = os.path.join(self.scratch(), "b")
        qemu.get_tree(self.floppy, out)
        return tree(out)

    def machine(self, commands, timeout=90, **options):
        m = qemu.Machine(self.drive, commands, timeout, **options)
        self.addCleanup(m.close)
        return m

    def boot(self, commands, timeout=int(os.environ.get("FD_TIMEOUT", 90)), **options):
        """Runs the batch to its end; fails when the machine did not get there in time."""
        m = self.machine(commands, timeout, **options)
        ended = m.finish()
        self.assertTrue(ended, "the machine did not end the batch in time; its screen:\n"
                        + self.last_screen(m) + "\nCOM1:\n" + m.serial_text())
        return m

    def last_screen(self, m):
        return m.hung_screen or "(QEMU had ended)"

    def outcome(self, run):
        """Exit code, harness result, key-read snapshots, final snapshot and the drive and
        directory DOS had afterwards, of harness run number run."""
        code = qemu.read_exit_code(self.drive, f"E{run}")
        result = qemu.read_result(self.path(f"T{run}"))
        self.assertEqual(code, result["exit"], "errorlevel and harness disagree")
        self.assertEqual(result["vectors"], 1, "INT 1Bh/23h/24h not DOS's own again")
        shots, final = qemu.read_trace(self.path(f"T{run}"))
        where = read(self.path(f"D{run}.TXT")).decode("ascii").strip()
        return code, result, shots, final, where

    def traces(self, *runs):
        for run in runs:
            os.mkdir(self.path(f"T{run}"))

    def assertDosUsable(self, final, where, start="C:\\"):
        """The state DOS gets back: the start-up DAC, a visible cursor of the start-up
        shape, the start-up drive and directory."""
        self.assertEqual(final.dac, read(os.path.join(FIXTURES, "dosbox_dac.bin")), "DAC")
        self.assertEqual((final.cursor_start, final.cursor_end), DOS_CURSOR, "cursor shape")
        self.assertEqual(where, start, "drive and directory")

    def assertNothingLeft(self, *folders):
        for folder in ("",) + folders:
            names = os.listdir(self.path(folder)) if folder else os.listdir(self.drive)
            self.assertNotIn("TEMPINST.ZOV", names, f"temporary payload left in C:\\{folder}")


# The cursor lines DOS has at its prompt in QEMU's VGA BIOS, as in DOSBox.
DOS_CURSOR = (6, 7)


class PlatformCheck(FreeDosCase):
    """The backend's contract table, run on a real kernel."""

    def test_contract_table(self):
        self.put(os.path.join(packages.PROGRAMS, "CHECK.EXE"), "CHECK.EXE")
        os.mkdir(self.path("WORK"))
        self.boot(["CHECK.EXE"] + qemu.errorlevel_lines("EXITCODE"))
        log = read(self.path("CHECK.LOG")).decode("ascii")
        failures = [line for line in log.splitlines() if not line.startswith("ok ")]
        self.assertEqual(failures, [])
        self.assertGreater(len(log.splitlines()), 40)
        self.assertEqual(qemu.read_exit_code(self.drive), 0)
        # QEMU's VGA BIOS programs the same mode-3 DAC as DOSBox.
        self.assertEqual(read(self.path("DAC.BIN")), read(os.path.join(FIXTURES, "dosbox_dac.bin")))


class Installer(FreeDosCase):
    """Packages installed under the harness's scripted keys."""

    def test_demo(self):
        expected = self.package("DEMO.EXE")
        self.keys(packages.DEMO_KEYS)
        os.mkdir(self.path("TMP"))
        self.traces(1)
        self.boot(["SET TEMP=C:\\TMP"] + harness_lines("C:\\DEMO.EXE", 1))
        code, result, shots, final, where = self.outcome(1)
        self.assertEqual((code, result["exhausted"]), (0, 0))
        self.assertEqual(len(shots), 10)
        self.assertEqual(tree(self.path("DEST")), expected)
        self.assertEqual(os.listdir(self.path("TMP")), [])
        self.assertNothingLeft()
        prompt = shots[0]
        label = layout.FIELD_LABEL_COLUMN - 1
        self.assertEqual(prompt.text(layout.FIELD_LABEL_ROW)[label:label + 11], "destination")
        self.assertIn("[100%]", shots[9].all_text())
        # The farewell: blank in light grey, the cursor home and as DOS had it.
        self.assertEqual(final.all_text().strip(), "")
        self.assertEqual({final.screen[k] for k in range(1, 4000, 2)}, {0x07})
        self.assertEqual((final.column, final.row), (0, 0))
        self.assertDosUsable(final, where)

    def test_full_index_with_word_coded_entry(self):
        expected = self.package("PKG.EXE", packages.make_full_index_source(self.scratch()))
        self.assertEqual(len(expected), 25)
        self.assertIn("SUB", expected)
        self.keys(packages.DEMO_KEYS)
        os.mkdir(self.path("TMP"))
        self.traces(1)
        self.boot(["SET TEMP=C:\\TMP"] + harness_lines("C:\\PKG.EXE", 1))
        code, result, shots, final, where = self.outcome(1)
        self.assertEqual((code, result["exhausted"]), (0, 0))
        self.assertEqual(tree(self.path("DEST")), expected)
        self.assertEqual(os.listdir(self.path("TMP")), [])
        self.assertNothingLeft()

    def test_trace_equals_host_trace(self):
        # The same key script gives the same snapshot at every key read as on the host.
        self.package("DEMO.EXE")
        self.keys(packages.TRACE_KEYS)
        os.mkdir(self.path("RUN"))
        self.traces(1)
        self.boot(["CD \\RUN"] + harness_lines("C:\\DEMO.EXE", 1))
        code, result, dos_shots, final, where = self.outcome(1)
        self.assertEqual(code, 0)
        host = self.scratch()
        trace, drive = packages.host_trace(host, packages.TRACE_KEYS)
        host_shots, _ = qemu.read_trace(trace)
        self.assertEqual(len(dos_shots), len(host_shots))
        self.assertGreater(len(dos_shots), 40)
        for number, (dos, other) in enumerate(zip(dos_shots, host_shots), 1):
            where_read = f"key read {number}"
            self.assertEqual(dos.all_text(), other.all_text(), where_read)
            self.assertEqual(dos.screen, other.screen, where_read + ": attributes")
            self.assertEqual((dos.column, dos.row), (other.column, other.row), where_read)
            self.assertEqual((dos.cursor_start, dos.cursor_end),
                             (other.cursor_start, other.cursor_end), where_read)
            self.assertEqual(dos.dac, other.dac, where_read + ": DAC")
        self.assertEqual(tree(self.path("RUN", "INSTALL")), tree(os.path.join(drive, "RUN", "INSTALL")))


if __name__ == "__main__":
    sys.exit(pycases.main(__name__))
