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
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(os.path.dirname(HERE), "common")]
import crafted_streams  # noqa: E402
import layout  # noqa: E402
import packages  # noqa: E402
import pycases  # noqa: E402
import qemu  # noqa: E402

FIXTURES = os.path.join(os.path.dirname(HERE), "dos", "fixtures")
# The installer's image as linked, which a package's packed image unpacks to in memory.
UNPACKED = os.path.join(packages.BUILD, "relinst-unpacked.exe")
SCREENSHOTS = os.path.join(packages.BUILD, "freedos", "screenshots")
tree = pycases.tree
REPORT = r"Runtime error {:03d} at [0-9A-F]{{4}}:[0-9A-F]{{4}}\."


def read(path):
    with open(path, "rb") as f:
        return f.read()


@functools.lru_cache(maxsize=None)
def installer_symbols():
    """Offsets in the installer's segment of its data, from the linked program's symbols
    (every package carries this image)."""
    listing = subprocess.run(["nm", os.path.join(packages.BUILD, "relinst.elf")],
                             capture_output=True, text=True, check=True).stdout
    return {fields[2]: int(fields[0], 16) for fields in map(str.split, listing.splitlines())
            if len(fields) == 3}


@functools.lru_cache(maxsize=None)
def qemu_refusal():
    return qemu.cannot_start()


def harness_lines(program, run, script="C:\\KEYS.TXT"):
    """Batch lines: the program under the harness (script "=" to watch real keys), its
    trace in C:\\T<run>, its exit code in C:\\E<run>.TXT and the current drive and
    directory DOS has afterwards in C:\\D<run>.TXT."""
    return ([f"C:\\HARNESS.EXE {script} C:\\T{run} {program}"] + qemu.errorlevel_lines(f"E{run}")
            + [f"CD > C:\\D{run}.TXT"])


# Cases whose expectations need mends of the DOS build still on their way to main,
# with the mend each one waits for. Empty once they have landed.
ONE_WAY_OUT = ("needs the one way out of the DOS work (every end gives back the start-up "
               "DAC, cursor shape, drive and directory)")
AWAITING = {}


class FreeDosCase(unittest.TestCase):
    def setUp(self):
        refusal = qemu_refusal()
        if refusal:
            self.skipTest(refusal)
        waiting = AWAITING.get(self.id().split(".", 1)[1])
        if waiting:
            self.skipTest(waiting)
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

    def assertReportScreen(self, final, first, after=None):
        """The screen a failure or a break leaves once the picture was up: cleared in
        light grey, first (a pattern) on row 1 and the cursor at the start of row 2;
        with after (the machine at the end of its batch), DOS's next line, an ECHO of
        DOS_AGAIN, on row 2 in the same grey."""
        self.assertRegex(final.text(1).rstrip(), "^" + first + "$", "row 1")
        self.assertEqual(final.text(2).strip() + final.text(3).strip(), "", "rows 2 and 3")
        self.assertEqual({final.attribute(c, r) for r in (1, 2, 3) for c in range(1, 81)}, {0x07},
                         "attributes of rows 1-3")
        self.assertEqual((final.column, final.row), (0, 1), "cursor")
        if after:
            shot = after.shot_at_end
            self.assertRegex(shot.text(1).rstrip(), "^" + first + "$", "row 1 after DOS went on")
            self.assertEqual(shot.text(2).rstrip(), DOS_AGAIN, "DOS's next line")
            self.assertEqual({shot.attribute(c, r) for r in (1, 2, 3) for c in range(1, 81)},
                             {0x07}, "attributes of rows 1-3 after DOS went on")

    def assertNothingLeft(self, *folders):
        for folder in ("",) + folders:
            names = os.listdir(self.path(folder)) if folder else os.listdir(self.drive)
            self.assertNotIn("TEMPINST.ZOV", names, f"temporary payload left in C:\\{folder}")


# The cursor lines DOS has at its prompt in QEMU's VGA BIOS, as in DOSBox.
DOS_CURSOR = (6, 7)
# What a batch echoes right after the installer, to show where and in which colours DOS
# goes on.
DOS_AGAIN = "DOS goes on here."
ECHO_AGAIN = f"ECHO {DOS_AGAIN}"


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

    def install(self, name, source=None):
        """Installs the package built as name (the demo without a source) under the demo's
        keys with TEMP set; checks the tree and that nothing is left; returns the outcome."""
        expected = self.package(name, source)
        self.keys(packages.DEMO_KEYS)
        os.mkdir(self.path("TMP"))
        self.traces(1)
        self.boot(["SET TEMP=C:\\TMP"] + harness_lines("C:\\" + name, 1))
        outcome = self.outcome(1)
        code, result = outcome[0], outcome[1]
        self.assertEqual((code, result["exhausted"]), (0, 0))
        self.assertEqual(tree(self.path("DEST")), expected)
        self.assertEqual(os.listdir(self.path("TMP")), [])
        self.assertNothingLeft()
        return expected, outcome

    def test_demo(self):
        _, (code, result, shots, final, where) = self.install("DEMO.EXE")
        self.assertEqual(len(shots), 10)
        prompt = shots[0]
        label = layout.FIELD_LABEL_COLUMN - 1
        self.assertEqual(prompt.text(layout.FIELD_LABEL_ROW)[label:label + 11], "destination")
        self.assertIn("[100%]", shots[9].all_text())
        # The farewell: blank in light grey, the cursor home and as DOS had it.
        self.assertEqual(final.all_text().strip(), "")
        self.assertEqual({final.screen[k] for k in range(1, 4000, 2)}, {0x07})
        self.assertEqual((final.column, final.row), (0, 0))
        self.assertDosUsable(final, where)

    def test_crafted_deflate_streams(self):
        # As in DOSBox: each crafted body refused at itself with 100 and its file erased,
        # nothing after it written; the window's edge installed whole.
        source = self.scratch()
        crafted_streams.make_source(source)
        self.package("PKG.EXE", source)
        built = read(self.path("PKG.EXE"))
        os.remove(self.path("PKG.EXE"))
        self.put(os.path.join(packages.PROGRAMS, "HARNESS.EXE"), "HARNESS.EXE")
        cases = crafted_streams.dos_cases(built)
        commands = []
        for n, (name, data, verdict, expected) in enumerate(cases, 1):
            with open(self.path(f"P{n}.EXE"), "wb") as f:
                f.write(data)
            with open(self.path(f"K{n}.TXT"), "w", newline="\r\n") as f:
                f.write(f"C:\\\\DEST{n}\\r\n \n \n")
            commands += harness_lines(f"C:\\P{n}.EXE", n, script=f"C:\\K{n}.TXT")
        self.traces(*range(1, len(cases) + 1))
        self.boot(commands, timeout=240)
        for n, (name, data, verdict, expected) in enumerate(cases, 1):
            code = self.outcome(n)[0]
            self.assertEqual(code, 0 if verdict == "done" else 100, name)
            self.assertEqual(tree(self.path(f"DEST{n}")), expected, name)
        self.assertNothingLeft()

    def test_full_index_with_word_coded_entry(self):
        expected, _ = self.install("PKG.EXE", packages.make_full_index_source(self.scratch()))
        self.assertEqual(len(expected), 25)
        self.assertIn("SUB", expected)

    def test_tree_of_300_entries_with_its_dates(self):
        # Four folder levels, "_" files kept as they are; each file's date as its source
        # had it, set by DOS before the close and kept in the FAT image.
        source = packages.make_tree_source(self.scratch(), 300)
        expected, _ = self.install("TREE.EXE", source)
        self.assertEqual(len(expected), 300)
        self.assertEqual(packages.tree_facts(self.path("DEST"), modes=False),
                         packages.tree_facts(source, modes=False))

    def test_trace_equals_host_trace(self):
        # The same key script gives the same snapshot at every key read as on the host.
        self.package("DEMO.EXE")
        self.keys(packages.TRACE_KEYS)
        os.mkdir(self.path("RUN"))
        with open(self.path(*packages.IN_THE_WAY), "w") as f:
            f.write("in the way")
        self.traces(1)
        self.boot(["CD \\RUN"] + harness_lines("C:\\DEMO.EXE", 1))
        code, result, dos_shots, final, where = self.outcome(1)
        self.assertEqual(code, 0)
        trace, drive = packages.host_trace(self.scratch(), packages.TRACE_KEYS)
        host_shots, _ = qemu.read_trace(trace)
        packages.assert_same_trace(self, dos_shots, host_shots)
        self.assertEqual(tree(self.path("RUN", "INSTALL")), tree(os.path.join(drive, "RUN", "INSTALL")))


class CriticalErrors(FreeDosCase):
    """What DOSBox never shows: the kernel raising INT 24h. Each case runs twice in one
    boot: the second run finds DOS's own INT 24h again, or it would not end the same."""

    def run_twice(self, program, scripts, before=(), after=(), **machine):
        for run, script in enumerate(scripts, 1):
            with open(self.path(f"KEYS{run}.TXT"), "w", newline="\r\n") as f:
                f.write(script)
        self.put(os.path.join(packages.PROGRAMS, "HARNESS.EXE"), "HARNESS.EXE")
        self.traces(1, 2)
        commands = list(before)
        for run in (1, 2):
            commands += harness_lines(program, run, f"C:\\KEYS{run}.TXT")
        self.last_machine = self.boot(commands + list(after), **machine)
        return [self.outcome(run) for run in (1, 2)]

    def assertReport(self, outcomes, code, start="C:\\"):
        for run, (exit_code, result, shots, final, where) in enumerate(outcomes, 1):
            self.assertEqual(exit_code, code, f"run {run}")
            self.assertRegex(final.flat(), REPORT.format(code), f"run {run}")
            self.assertDosUsable(final, where, start)

    def test_destination_on_a_write_protected_floppy(self):
        # The folder exists, so the prompt takes it (a folder it has to make there is
        # asked for again, as any destination that cannot be made); the first file
        # meets the write protection.
        self.package("DEMO.EXE")
        media = self.scratch()
        os.mkdir(os.path.join(media, "DEST"))
        self.make_b(media)
        outcomes = self.run_twice("C:\\DEMO.EXE", ["B:\\\\DEST\\r\n \n \n"] * 2, after=[ECHO_AGAIN],
                                  floppy_b=self.floppy, readonly_b=True)
        self.assertReport(outcomes, 150)
        # The report on row 1 of a grey screen, DOS's next line below it.
        for run, outcome in enumerate(outcomes, 1):
            self.assertReportScreen(outcome[3], REPORT.format(150), self.last_machine if run == 2 else None)
        self.assertEqual(self.floppy_tree(), {"DEST": None})
        self.assertNothingLeft()

    def test_destination_that_cannot_be_made_is_asked_for_again(self):
        # Making the folder is the one failure the prompt takes: on an empty drive and
        # on a write-protected diskette the prompt comes back with the text expanded.
        expected = self.package("DEMO.EXE")
        self.keys("B:\\\\D1\\r\n" + "\\b" * 5 + "C:\\\\DEST\\r\n \n \n")
        for floppy in ("empty", "write-protected"):
            with self.subTest(floppy=floppy):
                shutil.rmtree(self.path("DEST"), ignore_errors=True)
                shutil.rmtree(self.path("T1"), ignore_errors=True)
                self.traces(1)
                if floppy == "empty":
                    self.boot(harness_lines("C:\\DEMO.EXE", 1), floppy_b="empty")
                else:
                    self.boot(harness_lines("C:\\DEMO.EXE", 1), floppy_b=self.make_b(),
                              readonly_b=True)
                    self.assertEqual(self.floppy_tree(), {})
                code, result, shots, final, where = self.outcome(1)
                self.assertEqual((code, result["exhausted"]), (0, 0))
                field = layout.FIELD_COLUMN - 1
                self.assertEqual(shots[6].text(layout.FIELD_ROW)[field:field + 6], "B:\\D1\xb0")
                self.assertEqual(tree(self.path("DEST")), expected)

    def test_destination_on_a_drive_emptied_before_unpacking(self):
        # The diskette taken out at the release screen. The kernel raises INT 24h for
        # the first file; with no diskette in QEMU's drive the BIOS's answer makes it a
        # general failure (0Ch), so the code is 150 + 12 where an open drive door on a
        # PC gives "not ready" (02h), 152. Put back for the second run.
        self.package("DEMO.EXE")
        self.make_b()
        self.put(os.path.join(packages.PROGRAMS, "HARNESS.EXE"), "HARNESS.EXE")
        self.traces(1, 2)
        m = self.machine(harness_lines("C:\\DEMO.EXE", 1, "=") + harness_lines("C:\\DEMO.EXE", 2, "="),
                         floppy_b=self.floppy)
        for run in (1, 2):
            m.wait_text("destination")
            m.type(f"B:\\D{run}\r")
            m.wait_text("hit a key to start unpacking...")
            m.eject_b()
            m.sendkey("spc")
            m.wait_screen(lambda shot: re.search(REPORT.format(162), shot.flat()))
            m.insert_b(self.floppy)
        self.assertTrue(m.finish())
        self.assertReport([self.outcome(run) for run in (1, 2)], 162)
        self.assertEqual(self.floppy_tree(), {"D1": None, "D2": None})
        self.assertNothingLeft()

    def write_protected_start(self, temp):
        media = self.scratch()
        expected = self.package("INSTALL.EXE", folder=media)
        self.make_b(media)
        os.mkdir(self.path("TMP"))
        before = ["SET TEMP=C:\\TMP" if temp else "SET TEMP=", "SET TMP=", "B:"]
        outcomes = self.run_twice("B:\\INSTALL.EXE", ["C:\\\\D1\\r\n \n \n", "C:\\\\D2\\r\n \n \n"],
                                  before, ["C:"], floppy_b=self.floppy, readonly_b=True)
        self.assertEqual(self.floppy_tree(), {"INSTALL.EXE": read(os.path.join(media, "INSTALL.EXE"))})
        self.assertEqual(os.listdir(self.path("TMP")), [], "the temporary payload stayed")
        self.assertNothingLeft()
        return expected, outcomes

    def test_start_on_a_write_protected_floppy_with_temp(self):
        expected, outcomes = self.write_protected_start(temp=True)
        for run, (code, result, shots, final, where) in enumerate(outcomes, 1):
            self.assertEqual(code, 0, f"run {run}")
            self.assertEqual(tree(self.path(f"D{run}")), expected)
            self.assertDosUsable(final, where, "B:\\")

    def test_start_on_a_write_protected_floppy_without_temp(self):
        expected, outcomes = self.write_protected_start(temp=False)
        self.assertReport(outcomes, 150, "B:\\")
        self.assertFalse(os.path.exists(self.path("D1")) or os.path.exists(self.path("D2")))


class MediumGone(FreeDosCase):
    """The diskette that holds the destination and the temporary payload taken out, or
    put back write-protected, at each phase of a run: the run ends with the critical
    error's code and its report, and DOS is usable afterwards. One boot installs twice
    from B:\\ with TEMP unset, so that the payload lies on the diskette: into B:\\NEW,
    which the prompt makes, and into B:\\DEST, which it finds; the diskette goes back in
    (writable) between the runs. With no diskette in QEMU's drive the BIOS's answer
    makes the error a general failure (0Ch): 162; write-protected: 150."""

    CODES = {"ejected": 162, "write-protected": 150}

    def medium_run(self, phase, event, drive="B", source=None, name="F12.BIN"):
        symbols = installer_symbols()
        if source is None:
            source = packages.make_full_index_source(self.scratch())
        self.package("PKG.EXE", source)
        self.put(os.path.join(packages.PROGRAMS, "HARNESS.EXE"), "HARNESS.EXE")
        media = self.scratch()
        os.mkdir(os.path.join(media, "DEST"))
        self.make_b(media)
        # Gone before the start, the medium takes the destination's turn out of the run:
        # one run. (A second one in the same boot found the diskette taken out again
        # after it went back in undetected, and made its payload there.)
        runs = ((1, "NEW"),) if phase == "temp" else ((1, "NEW"), (2, "DEST"))
        self.traces(*[run for run, _ in runs])
        commands = ["SET TEMP=", "SET TMP=", "B:"]
        for run, _ in runs:
            commands += [f"ECHO P{run}>COM1", "PAUSE > NUL"] + harness_lines("C:\\PKG.EXE", run, "=")
        m = self.machine(commands + ["C:", ECHO_AGAIN], floppy_b=self.floppy)
        code = self.CODES[event]

        def away():
            m.eject_b()
            if event == "write-protected":
                m.insert_b(self.floppy, readonly=True)
        for run, folder in runs:
            self.assertTrue(m.wait_serial(f"P{run}"), "the batch did not get to the run")
            if phase == "temp":
                away()
            m.sendkey("spc")
            if phase != "temp":
                m.wait_text("destination")
                m.type(f"B:\\{folder}\r")
                m.wait_text("hit a key to start unpacking...")
                if phase == "first":
                    away()
                if phase == "erase":
                    # The machine stands at the write that frees the payload stream's
                    # slot once the log's last line is there (the payload's close, right
                    # before its erasure): a watchpoint of QEMU's gdb stub.
                    segment = m.program_segment(UNPACKED)
                    m.gdb()
                    slot = segment * 16 + symbols["_ZL9SlotInUse"]
                    m.run_until_written(slot, then=lambda: m.sendkey("spc"))
                    # The slot's writes before the log's last line are other streams'.
                    while not (m.stub_memory(slot, 1) == b"\0" and "done!" in m.screen().flat()):
                        m.run_until_written(slot)
                    away()
                    m.resume()
                else:
                    m.sendkey("spc")
                if phase == "middle":
                    # The log shows an entry's name as its file is begun.
                    m.step_until(lambda machine: name in machine.screen().flat())
                    away()
                    m.command("cont")
                elif phase == "decoder":
                    # From the moment the log shows the word-coded entry (the last), the
                    # next write of the first stream slot is the decoder's, with its
                    # temporary file made (seen: its rename then fails, 0004:0090).
                    m.step_until(lambda machine: "NOTES.TX_" in machine.screen().flat())
                    segment = m.program_segment(UNPACKED)
                    m.gdb()
                    m.run_until_written(segment * 16 + symbols["_ZL9SlotInUse"])
                    away()
                    m.resume()
                    m.command("cont")
            m.wait_screen(lambda shot: re.search(REPORT.format(code), shot.flat()))
            m.eject_b()
            m.insert_b(self.floppy)
        self.assertTrue(m.finish(), "the batch did not end; its screen:\n" + self.last_screen(m))
        reports = []
        for run, _ in runs:
            exit_code, result, shots, final, where = self.outcome(run)
            reports.append(re.search(REPORT.format(code), final.flat()).group(0))
            self.assertEqual(exit_code, code, f"run {run}")
            if phase == "temp":  # the start-up lines: the screen as it was
                self.assertRegex(final.flat(), REPORT.format(code))
            else:
                self.assertReportScreen(final, REPORT.format(code), m if run == 2 else None)
            self.assertDosUsable(final, where, "B:\\")
        self.assertNothingLeft()
        # What stays on the diskette: the payload of a run whose diskette went before it
        # could be erased, and nothing else of the installer's own.
        left = [name for name in self.floppy_names() if name.startswith("TEMP")]
        self.assertLessEqual(set(left), {"TEMPINST.ZOV", "TEMPINS1.ZOV", "DEST\\TEMPUNP.TMP",
                                         "NEW\\TEMPUNP.TMP"}, left)
        print(f"{phase}, {event}: {reports}, left on the diskette {sorted(left)}", file=sys.stderr)
        return left

    def test_payload_medium_gone(self):
        # Only the payload on the diskette, the destination on C:: its read during a
        # middle file meets the drive without a diskette, a critical error and not the
        # short read (100) of a cut package. Of the payload the diskette keeps what DOS
        # had written there before it went (FreeDOS: nothing, its directory entry was
        # still in a buffer), and nothing else.
        left = self.medium_run("middle", "ejected", drive="C")
        self.assertLessEqual(set(left), {"TEMPINST.ZOV"})

    def floppy_names(self):
        out = os.path.join(self.scratch(), "b")
        qemu.get_tree(self.floppy, out)
        names = []
        for root, dirs, files in os.walk(out):
            for name in files:
                names.append(os.path.relpath(os.path.join(root, name), out).replace("/", "\\"))
        return names


def _medium_case(phase, event):
    return lambda self: self.medium_run(phase, event)


# temp: gone before the program starts (the payload's creation); first: at the release
# screen (the first file); middle: while the log shows the 12th entry; decoder: while it
# shows the word-coded one; erase: as the last log line comes (the payload's erasure).
for _phase in ("temp", "first", "middle", "decoder", "erase"):
    for _event in MediumGone.CODES:
        setattr(MediumGone, f"test_{_phase}_{_event.replace('-', '_')}", _medium_case(_phase, _event))


class FullFloppy(FreeDosCase):
    """A floppy with 4,608 bytes free, as destination and as start-up directory."""

    def test_full_destination(self):
        self.package("DEMO.EXE")
        self.make_b(free=4608)
        self.keys("B:\\\\DEST\\r\n \n \n")
        self.traces(1)
        self.boot(harness_lines("C:\\DEMO.EXE", 1), floppy_b=self.floppy)
        code, result, shots, final, where = self.outcome(1)
        self.assertEqual(code, 101)
        self.assertRegex(final.flat(), REPORT.format(101))
        self.assertDosUsable(final, where)
        self.assertNothingLeft()

    def test_start_on_a_full_floppy_with_temp(self):
        media = self.scratch()
        expected = self.package("INSTALL.EXE", folder=media)
        self.make_b(media, free=4608)
        os.mkdir(self.path("TMP"))
        self.keys(packages.DEMO_KEYS)
        self.traces(1)
        self.boot(["SET TEMP=C:\\TMP", "B:"] + harness_lines("B:\\INSTALL.EXE", 1) + ["C:"],
                  floppy_b=self.floppy)
        code, result, shots, final, where = self.outcome(1)
        self.assertEqual(code, 0)
        self.assertEqual(tree(self.path("DEST")), expected)
        self.assertEqual(os.listdir(self.path("TMP")), [], "the temporary payload stayed")
        self.assertNotIn("TEMPINST.ZOV", self.floppy_tree())
        self.assertDosUsable(final, where, "B:\\")


class Break(FreeDosCase):
    """A real Ctrl-Break: the key typed through QEMU's keyboard controller (sendkey
    ctrl-pause) while the harness only watches."""

    def break_run(self, package_source, when, typed_break=False):
        """Boots with the package under the watching harness, lets when(machine) take it
        up to the moment, then the break (unless when typed or raised it itself);
        returns the outcome."""
        self.package("PKG.EXE", package_source)
        self.put(os.path.join(packages.PROGRAMS, "HARNESS.EXE"), "HARNESS.EXE")
        os.mkdir(self.path("TMP"))
        self.traces(1)
        m = self.machine(["SET TEMP=C:\\TMP"] + harness_lines("C:\\PKG.EXE", 1, "=") + [ECHO_AGAIN])
        self.last_machine = m
        when(m)
        if not typed_break:
            m.sendkey("ctrl-pause")
        ended = m.finish()
        self.assertTrue(ended, "the machine did not end after the break; its screen:\n"
                        + self.last_screen(m))
        outcome = self.outcome(1)
        code, result, shots, final, where = outcome
        self.assertEqual(code, 255)
        self.assertIn("^C", final.flat())
        self.assertNothingLeft("TMP")
        self.assertEqual(os.listdir(self.path("TMP")), [])
        self.assertDosUsable(final, where)
        return outcome

    def test_at_the_prompt(self):
        def when(m):
            m.wait_text("destination")
            m.type("C:\\DE")
            m.wait_screen(lambda shot: "C:\\DE" in shot.text(layout.FIELD_ROW))
        code, result, shots, final, where = self.break_run(None, when)
        # The picture gone: "^C" on row 1 of a grey screen, DOS's next line below it.
        self.assertReportScreen(final, r"\^C", self.last_machine)
        self.assertFalse(os.path.exists(self.path("DE")))

    def test_at_the_release_screen(self):
        def when(m):
            m.wait_text("destination")
            m.type("C:\\DEST\r")
            m.wait_text("hit a key to start unpacking...")
        self.break_run(None, when)
        self.assertEqual(os.listdir(self.path("DEST")) if os.path.exists(self.path("DEST")) else [], [])

    def test_during_a_large_file(self):
        source = self.scratch()
        seed = 12345
        body = bytearray()
        while len(body) < 1_500_000:  # xorshift: nothing for the coder to squeeze
            seed ^= (seed << 13) & 0xFFFFFFFF
            seed ^= seed >> 17
            seed ^= (seed << 5) & 0xFFFFFFFF
            body += seed.to_bytes(4, "little")
        with open(os.path.join(source, "BIG.DAT"), "wb") as f:
            f.write(body)

        def when(m):
            m.wait_text("destination")
            m.type("C:\\DEST\r")
            m.wait_text("hit a key to start unpacking...")
            m.sendkey("spc")
            m.step_until(lambda machine: "BIG.DAT" in machine.screen().flat())
            m.command("cont")
            m.sendkey("ctrl-pause")
        code, result, shots, final, where = self.break_run(source, when, typed_break=True)
        self.assertNotIn("press any key to exit", final.flat())

    def test_during_the_first_fade(self):
        # As for the farewell's fade below: the machine stands right behind the program's
        # first write of the DAC pointer it gives back at the exit (the palette saved,
        # the fade to black ahead), and the break flag is raised there. Acted on before
        # the picture is shown: the start-up lines stay on the screen with the "^C".
        symbols = installer_symbols()

        def when(m):
            m.wait_text("FreeCom")
            m.gdb()
            segment = m.run_until_loaded(UNPACKED)
            m.run_until_written(segment * 16 + symbols["StartDac"], size=2)
            m.write_memory(segment * 16 + symbols["BreakFlag"], b"\x01")
            m.resume()
            m.command("cont")
        code, result, shots, final, where = self.break_run(None, when, typed_break=True)
        label = layout.FIELD_LABEL_COLUMN - 1
        self.assertNotEqual(final.text(layout.FIELD_LABEL_ROW)[label:label + 11], "destination")
        self.assertIn("index read...", final.flat().lower())
        self.assertIn("^C", final.flat())

    def test_during_the_farewell_fade(self):
        # A fade lasts milliseconds on QEMU's VGA, and a typed Ctrl-Break (a run of
        # scan codes, an interrupt each) reaches the program milliseconds after the
        # machine goes on: aimed at the fade it fell outside it in 1 of 5 boots. So the
        # machine stands right behind the program's write of its farewell flag (a
        # watchpoint of QEMU's gdb stub), the fade to black still ahead, and the test
        # does there what the program's INT 1Bh does on the key: it raises the break
        # flag. Every boot hits the moment.
        symbols = installer_symbols()
        seen = {}

        def when(m):
            m.wait_text("destination")
            m.type("C:\\DEST\r")
            m.wait_text("hit a key to start unpacking...")
            m.sendkey("spc")
            m.wait_text("press any key to exit")
            segment = m.program_segment(UNPACKED)
            m.gdb()
            m.run_until_written(segment * 16 + symbols["Farewell"], then=lambda: m.sendkey("spc"))
            seen["screen"] = m.screen()
            m.write_memory(segment * 16 + symbols["BreakFlag"], b"\x01")
            m.resume()
        code, result, shots, final, where = self.break_run(None, when, typed_break=True)
        self.assertIn("done!", seen["screen"].flat(), "the farewell's fade had begun")
        # "^C" on row 1 of the farewell's grey screen, the start-up DAC back.
        self.assertReportScreen(final, r"\^C", self.last_machine)


class Damage(FreeDosCase):
    """Damaged packages on a real kernel: changed bytes and cuts, one after another in
    one boot, each from a start-up directory of its own (C:\\Snn, destination "D"
    inside it). A case that does not end within CASE_SECONDS is counted as a hang and
    the machine boots again for the rest."""

    CASE_SECONDS = 10

    def sweep(self, cases):
        """cases: [(label, bytes)]; returns {n: outcome} with outcome "hang", "refused"
        (exit 100 and the start-up report, or the packed image's incomplete or damaged
        line), "not loaded" (DOS
        refused the EXEC) or (exit code, output) for anything else, after checking that
        nothing was written outside the start-up directories."""
        self.keys("D\\r\n \n \n")
        with open(self.path("FLUSH.COM"), "wb") as f:
            f.write(b"\xb4\x0d\xcd\x21\xc3")  # mov ah,0Dh; int 21h (disk reset); ret
        for n, (label, data) in enumerate(cases):
            with open(self.path(f"P{n:02d}.EXE"), "wb") as f:
                f.write(data)
            os.mkdir(self.path(f"T{n:02d}"))
        outcomes, start, serial_codes = {}, 0, {}
        while start < len(cases):
            commands = []
            for n in range(start, len(cases)):
                commands += [f"MD C:\\S{n:02d}", f"CD C:\\S{n:02d}",
                             f"C:\\HARNESS.EXE C:\\KEYS.TXT C:\\T{n:02d} C:\\P{n:02d}.EXE > C:\\O{n:02d}.TXT"]
                # FLUSH.COM writes DOS's buffers out, so that the files of a case that
                # ended are on the disk when a later one hangs and the machine is stopped.
                commands += qemu.errorlevel_lines(f"E{n:02d}") + ["C:\\FLUSH.COM", "C:", "CD \\"]
            m = qemu.Machine(self.drive, commands, self.CASE_SECONDS * (len(cases) - start) + 30)
            n = start
            try:
                while n < len(cases):
                    deadline = time.monotonic() + self.CASE_SECONDS
                    while f"E{n:02d} " not in m.serial_text() and time.monotonic() < deadline \
                            and m.proc.poll() is None:
                        time.sleep(0.05)
                    if f"E{n:02d} " not in m.serial_text():
                        break
                    n += 1
                if n < len(cases):
                    outcomes[n] = "hang"
                    print(f"case {n} ({cases[n][0]}) hung; its screen:\n" + m.screen().all_text(),
                          file=sys.stderr)
                else:
                    m.wait_serial(qemu.END)
            finally:
                # COM1 has each case's exit code at once; a file the machine wrote may
                # still sit in DOS's buffers when it is stopped after a hang.
                for case, value in re.findall(r"E(\d\d) (\d+)", m.serial_text()):
                    serial_codes[int(case)] = int(value)
                m.stop()
                qemu.get_tree(f"{m.disk}@@{qemu.DISK_OFFSET}", self.drive)
                m.close()
            start = n + 1
        for n in range(len(cases)):
            if outcomes.get(n) == "hang":
                continue
            code = serial_codes.get(n)
            output = read(self.path(f"O{n:02d}.TXT")).decode("ascii", "replace")
            result = qemu.read_result(self.path(f"T{n:02d}"))
            if "exit" not in result:  # the harness's record did not reach the disk
                outcomes[n] = (code, output + " (no harness record)")
                continue
            if result["exit"] >= 256:
                outcomes[n] = "not loaded"
                continue
            if result["vectors"] != 1:
                outcomes[n] = (code, output + " (INT 1Bh/23h/24h left hooked)")
            elif code == 100 and (re.fullmatch(REPORT.format(100) + "\r\n", output)
                                or output in (packages.INCOMPLETE_LINE, packages.DAMAGED_LINE)):
                outcomes[n] = "refused"
            else:
                outcomes[n] = (code, output)
        allowed = re.compile(r"(P|O|E|D|T|S)\d\d(\.EXE|\.TXT)?|HARNESS\.EXE|KEYS\.TXT|FLUSH\.COM")
        self.assertEqual([name for name in os.listdir(self.drive) if not allowed.fullmatch(name)],
                         [], "written outside the start-up directories")
        summary = {}
        for n, outcome in sorted(outcomes.items()):
            key = f"{cases[n][0]}: {outcome if isinstance(outcome, str) else 'ended %d' % outcome[0]}"
            if not isinstance(outcome, str) and "hooked" in outcome[1]:
                key += ", vectors left hooked"
            summary[key] = summary.get(key, 0) + 1
        print("FreeDOS damage sweep:", summary, file=sys.stderr)
        return outcomes

    def damage_package(self):
        source = self.scratch()
        packages.make_damage_source(source)
        package = os.path.join(self.scratch(), "PKG.EXE")
        packages.build(package, source)
        sound = read(package)
        return sound, packages.packed_layout(sound)

    @staticmethod
    def changed(sound, places, label):
        cases = []
        for n, at in enumerate(places):
            data = bytearray(sound)
            data[at] ^= 0x01 if n % 2 else 0xFF
            cases.append((label, bytes(data)))
        return cases

    def test_changed_packed_image(self):
        # 30 bytes past the packed image's check code and messages (depacker, parameters,
        # packed stream, CRC balance, mark): each refused before anything is unpacked.
        sound, at = self.damage_package()
        step = (at["image"] - at["depacker"]) / 30
        places = [at["depacker"] + int(k * step) for k in range(30)]
        outcomes = self.sweep(self.changed(sound, places, "packed image"))
        self.assertEqual({n: o for n, o in outcomes.items() if o != "refused"}, {})

    def test_changed_payload(self):
        sound, at = self.damage_package()
        offset = at["image"]
        step = (len(sound) - offset) // 12
        places = [offset + k for k in range(0, len(sound) - offset, step)][:12]
        outcomes = self.sweep(self.changed(sound, places, "payload"))
        self.assertEqual({n: o for n, o in outcomes.items() if o != "refused"}, {})

    def test_changed_header_and_stub_check(self):
        # A changed byte of the code that checks the image can defeat the check: these
        # must end, without writing outside their start-up directory; how each ended is
        # printed.
        sound, at = self.damage_package()
        cases = self.changed(sound, [2, 4, 10, 12, 18, 19], "header")
        step = (at["check"] - packages.MZ_HEADER) // 8
        cases += self.changed(sound, list(range(packages.MZ_HEADER + step // 2, at["check"], step))[:8],
                              "check code")
        outcomes = self.sweep(cases)
        self.assertEqual([n for n, o in outcomes.items() if o == "hang" and cases[n][0] == "header"],
                         [], "header cases that hung")
        hung = [n for n, o in outcomes.items() if o == "hang"]
        print(f"check code cases that hung: {len(hung)} of {len(cases) - 6}", file=sys.stderr)

    def test_cuts(self):
        # 30 cuts from 512 bytes (past the stub) to the last byte: each refused with 100.
        sound, at = self.damage_package()
        offset = at["image"]
        lengths = [512 + (offset - 512) * k // 26 for k in range(26)] + [offset - 1, offset, offset + 100,
                                                                         len(sound) - 1]
        outcomes = self.sweep([("cut", sound[:n]) for n in lengths])
        self.assertEqual({n: o for n, o in outcomes.items() if o != "refused"}, {})


def eat_com(keep_free):
    """A COM program that stays resident with all the memory DOS gave it but keep_free
    paragraphs, which it gives back: what a large TSR leaves for the next program."""
    return (b"\xA1\x02\x00"            # mov ax,[2]: the segment after our block
            b"\x8C\xCB\x29\xD8"        # mov bx,cs; sub ax,bx
            b"\x2D" + keep_free.to_bytes(2, "little") +
            b"\x89\xC2\xB8\x00\x31\xCD\x21")  # mov dx,ax; mov ax,3100h; int 21h


class LittleMemory(FreeDosCase):
    """The installer in the memory a large TSR leaves: its image, the minimum allocation
    of its header and the PSP make 4,097 paragraphs (64 KB and the PSP)."""

    def needed(self):
        header = read(self.path("DEMO.EXE"))[:28]
        pages, last = int.from_bytes(header[4:6], "little"), int.from_bytes(header[2:4], "little")
        image = (pages - 1) * 512 + (last or 512) - int.from_bytes(header[8:10], "little") * 16
        return (image + 15) // 16 + int.from_bytes(header[10:12], "little") + 16

    def run_with_free(self, extra):
        expected = self.package("DEMO.EXE")
        with open(self.path("EAT.COM"), "wb") as f:
            # The environment copy and two memory control blocks come out of it too.
            f.write(eat_com(self.needed() + extra))
        m = self.machine(["EAT.COM", "DEMO.EXE"] + qemu.errorlevel_lines("EXITCODE"))
        return expected, m

    def test_just_enough(self):
        expected, m = self.run_with_free(48)
        m.wait_text("destination")
        m.type("C:\\DEST\r")
        m.wait_text("hit a key to start unpacking...")
        m.sendkey("spc")
        m.wait_text("press any key to exit")
        m.sendkey("spc")
        self.assertTrue(m.finish())
        self.assertEqual(qemu.read_exit_code(self.drive), 0)
        self.assertEqual(tree(self.path("DEST")), expected)
        self.assertNothingLeft()

    def test_too_little(self):
        # 4 KB short: the kernel refuses the EXEC with error 8 (not enough memory),
        # which FreeCOM gives as the ERRORLEVEL, without a message; the batch goes on.
        expected, m = self.run_with_free(-256)
        self.assertTrue(m.finish())
        self.assertEqual(qemu.read_exit_code(self.drive), 8)
        self.assertNotIn("destination", m.screen_at_end)
        self.assertFalse(os.path.exists(self.path("DEST")))
        self.assertNothingLeft()


class Screenshots(FreeDosCase):
    """QEMU's own picture of the screen (monitor screendump) at the prompt, at a 150
    report and at DOS's prompt after the farewell; the PNGs stay in
    build/freedos/screenshots for a person to look at."""

    def test_prompt_report_and_after(self):
        expected = self.package("DEMO.EXE")
        media = self.scratch()
        os.mkdir(os.path.join(media, "DEST"))
        self.make_b(media)
        shutil.rmtree(SCREENSHOTS, ignore_errors=True)
        os.makedirs(SCREENSHOTS)
        m = self.machine(["C:\\DEMO.EXE", "C:", "CD \\", "C:\\DEMO.EXE",
                          "ECHO The installer has ended; this is DOS again."],
                         floppy_b=self.floppy, readonly_b=True)
        sizes = []
        m.wait_text("destination")
        sizes.append(m.screenshot(os.path.join(SCREENSHOTS, "prompt.png")))
        m.type("B:\\DEST\r")
        m.wait_text("hit a key to start unpacking...")
        m.sendkey("spc")
        m.wait_screen(lambda shot: re.search(REPORT.format(150), shot.flat()))
        sizes.append(m.screenshot(os.path.join(SCREENSHOTS, "report150.png")))
        m.wait_text("destination")
        m.type("C:\\DEST\r")
        m.wait_text("hit a key to start unpacking...")
        m.sendkey("spc")
        m.wait_text("press any key to exit")
        m.sendkey("spc")
        after = m.wait_screen(lambda shot: "C:\\>" in shot.text(shot.row + 1))
        sizes.append(m.screenshot(os.path.join(SCREENSHOTS, "after.png")))
        self.assertIn("this is DOS again", after.all_text())
        self.assertEqual({after.screen[k] for k in range(1, 4000, 2)}, {0x07}, "grey after the farewell")
        self.assertTrue(m.finish())
        self.assertEqual(tree(self.path("DEST")), expected)
        self.assertEqual(sizes, [(720, 400)] * 3)


if __name__ == "__main__":
    sys.exit(pycases.main(__name__))
