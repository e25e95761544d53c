"""The DOS build in DOSBox: the backend's own checks, the demo package installed through
the INT 16h harness and through stuffed BIOS keys, and the failure paths the emulator
can show. Run one case as `dos_tests.py Class.test_name` (as ctest does), list them with
`--list`; exit code 77 means skipped (no dosbox, or the sandbox refused what the case
needs)."""
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path[:0] = [HERE, os.path.join(os.path.dirname(HERE), "common")]
import crafted_streams  # noqa: E402
import dosbox  # noqa: E402
import layout  # noqa: E402
import packages  # noqa: E402
import pycases  # noqa: E402

SOURCE = os.environ.get("RELINST_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("RELINST_BUILD", os.path.join(SOURCE, "build"))
PROGRAMS = os.path.join(BUILD, "dos")
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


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


    def assertReportScreen(self, final, first):
        """A failure or a break after the picture: the screen cleared in light grey,
        first (a pattern) on row 1 and the cursor at the start of row 2, where DOS goes
        on."""
        self.assertRegex(final.text(1).rstrip(), "^" + first + "$", "row 1")
        self.assertEqual(final.all_text()[81:].strip(), "", "below row 1")
        self.assertEqual({final.screen[k] for k in range(1, 4000, 2)}, {0x07}, "attributes")
        self.assertEqual((final.column, final.row), (0, 1), "cursor")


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


RELPACK = os.path.join(BUILD, "relpack")
DEMO = os.path.join(BUILD, "demo", "DEMO.EXE")


tree = pycases.tree


class PackageCase(DosCase):
    """Packages to run: the demo, or one relpack builds; the harness to run them."""

    def package(self, name, source=None):
        """Copies the demo package (source None) or builds one with relpack from a folder
        or list file; returns the DOS name and the files relpack says it installs."""
        if source is None:
            if not os.path.exists(DEMO):
                self.fail(f"{DEMO} has not been built")
            shutil.copyfile(DEMO, self.path(name))
        else:
            subprocess.run([RELPACK, "build", source, "-o", self.path(name), "--target", "dos",
                            "--releaser", "TESTERS", "--date", "01-02-03", "--time", "04:05"],
                           check=True, capture_output=True)
        expected = tempfile.mkdtemp(prefix="relinst-expect-")
        self.addCleanup(shutil.rmtree, expected, ignore_errors=True)
        subprocess.run([RELPACK, "extract", self.path(name), expected], check=True,
                       capture_output=True)
        return tree(expected)

    def harness(self, program, script, stuff=False):
        """Runs program under the harness with the key script (stuff: through the BIOS
        buffer); returns the result fields, the snapshots at each key read and the final
        snapshot."""
        self.put(os.path.join(PROGRAMS, "HARNESS.EXE"), "HARNESS.EXE")
        with open(self.path("KEYS.TXT"), "w", newline="\r\n") as f:
            f.write(script)
        os.mkdir(self.path("TRACE"))
        script_name = "+C:\\KEYS.TXT" if stuff else "C:\\KEYS.TXT"
        code = dosbox.run(self.drive, [f"HARNESS.EXE {script_name} C:\\TRACE {program}"],
                          timeout=240)
        result = dosbox.read_result(self.path("TRACE"))
        self.assertEqual(code, result["exit"], "errorlevel and harness disagree")
        shots, final = dosbox.read_trace(self.path("TRACE"))
        self.assertEqual(result["vectors"], 1, "INT 1Bh/23h/24h not restored")
        if result["reads"]:
            self.assertLess(result["stack"], 11264, "the stack outgrew its reserve")
        return result, shots, final

    def assertInstalled(self, expected, folder="DEST"):
        self.assertEqual(tree(self.path(folder)), expected)
        self.assertFalse(os.path.exists(self.path("TEMPINST.ZOV")), "TEMPINST.ZOV left behind")



class Installer(PackageCase):
    """A package run in DOSBox under the harness: scripted keys served by its INT 16h
    or stuffed into the BIOS buffer, a snapshot at every key read."""

    def test_demo_through_harness(self):
        expected = self.package("DEMO.EXE")
        self.assertEqual(self.forms("DEMO.EXE").count("deflated"), 8)
        result, shots, final = self.harness("DEMO.EXE", "C:\\\\DEST\\r\n \n \n")
        self.assertEqual((result["exit"], result["exhausted"]), (0, 0))
        self.assertInstalled(expected)
        # One read per typed key: the 7 characters and Enter, the start key, the end key.
        self.assertEqual(len(shots), 10)
        prompt = shots[0]
        label = layout.FIELD_LABEL_COLUMN - 1
        self.assertEqual(prompt.text(layout.FIELD_LABEL_ROW)[label:label + 11], "destination")
        self.assertEqual((prompt.column, prompt.row), (layout.FIELD_COLUMN - 1, layout.FIELD_ROW - 1))
        self.assertEqual(prompt.cursor_start & 0x20, 0, "cursor visible while typing")
        self.assertIn("hit a key to start unpacking...", shots[8].all_text())
        self.assertIn("[100%]", shots[9].all_text())
        # Blank in light grey, the cursor as DOS had it: the prompt that follows is
        # readable and steady.
        self.assertEqual(final.all_text().strip(), "")
        self.assertEqual({final.screen[k] for k in range(1, 4000, 2)}, {0x07})
        self.assertEqual((final.column, final.row), (0, 0))
        self.assertEqual((final.cursor_start, final.cursor_end), (6, 7), "cursor given back")
        self.assertEqual(final.dac, read(os.path.join(FIXTURES, "dosbox_dac.bin")))

    def test_demo_with_stuffed_bios_keys(self):
        # The keys go into the BIOS buffer and the installer reads them from the BIOS.
        expected = self.package("DEMO.EXE")
        result, shots, final = self.harness("DEMO.EXE", "C:\\\\DEST\\r\n \n \n", stuff=True)
        self.assertEqual((result["exit"], result["exhausted"]), (0, 0))
        self.assertEqual(len(shots), 10)
        self.assertInstalled(expected)

    def make_source(self):
        source = tempfile.mkdtemp(prefix="relinst-source-")
        self.addCleanup(shutil.rmtree, source, ignore_errors=True)
        return packages.make_full_index_source(source)

    def forms(self, name):
        """The form relpack list gives each file entry: "stored" or "deflated"."""
        listing = subprocess.run([RELPACK, "list", self.path(name)], check=True, capture_output=True,
                                 text=True).stdout
        return [line.split()[3] for line in listing.splitlines() if line[6:10] == "file"]

    def test_incompressible_picture_unpacks_byte_for_byte(self):
        # Random cells as the picture: the packed data block is mostly literals. At the
        # prompt every cell but the field's label, the field and the stage marks' bullets
        # is the picture's.
        work = tempfile.mkdtemp(prefix="relinst-picture-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        rng = random.Random(5)
        with open(os.path.join(work, "ART.BIN"), "wb") as f:
            f.write(bytes(rng.randrange(256) if k % 2 == 0 else rng.randrange(128) for k in range(4000)))
        picture = os.path.join(work, "PIC.BIN")
        subprocess.run([RELPACK, "picture", "fit", os.path.join(work, "ART.BIN"), "-o", picture],
                       check=True, capture_output=True)
        os.mkdir(os.path.join(work, "src"))
        with open(os.path.join(work, "src", "A.TXT"), "wb") as f:
            f.write(bytes(range(256)))
        subprocess.run([RELPACK, "build", os.path.join(work, "src"), "-o", self.path("PKG.EXE"),
                        "--releaser", "TESTERS", "--date", "01-02-03", "--time", "04:05",
                        "--picture", picture], check=True, capture_output=True)
        result, shots, final = self.harness("PKG.EXE", "C:\\\\DEST\\r\n \n \n")
        self.assertEqual((result["exit"], result["exhausted"]), (0, 0))
        self.assertEqual(read(self.path("DEST", "A.TXT")), bytes(range(256)))
        written = {(layout.FIELD_LABEL_ROW, c) for c in range(layout.FIELD_LABEL_COLUMN,
                                                             layout.FIELD_LABEL_COLUMN + layout.FIELD_LABEL_CELLS)}
        written |= {(layout.FIELD_ROW, c) for c in range(layout.FIELD_COLUMN, layout.FIELD_COLUMN + layout.FIELD_LENGTH)}
        written |= set(zip(layout.STAGE_ROW, layout.STAGE_COLUMN))  # the stage marks' bullets
        with open(picture, "rb") as f:
            cells = f.read()
        differ = {(k // 160 + 1, k % 160 // 2 + 1) for k in range(4000) if shots[0].screen[k] != cells[k]}
        self.assertEqual(differ - written, set())

    def test_full_index_with_word_coded_entry_and_refused_drive(self):
        expected = self.package("PKG.EXE", self.make_source())
        self.assertEqual(len(expected), 25)
        # Deflated entries, the word-coded one among them, beside stored ones.
        forms = self.forms("PKG.EXE")
        self.assertEqual(forms[-1], "deflated")
        self.assertIn("stored", forms)
        # A destination on a drive that does not exist is asked for again, expanded.
        result, shots, final = self.harness("PKG.EXE", "Q:\\\\X\\r\n\\b\\b\\b\\bC:\\\\DEST\\r\n \n \n")
        self.assertEqual((result["exit"], result["exhausted"]), (0, 0))
        again = shots[5]
        self.assertEqual(again.text(8)[36:40], "Q:\\X")
        self.assertInstalled(expected)

    def test_short_payload(self):
        self.package("PKG.EXE", self.make_source())
        data = read(self.path("PKG.EXE"))
        with open(self.path("PKG.EXE"), "wb") as f:
            f.write(data[:-1000])
        result, shots, final = self.harness("PKG.EXE", "C:\\\\DEST\\r\n \n \n")
        self.assertEqual(result["exit"], 100)
        self.assertRegex(final.flat(), r"Runtime error 100 at [0-9A-F]{4}:[0-9A-F]{4}\.")

    def test_ctrl_break_at_the_prompt(self):
        self.package("DEMO.EXE")
        result, shots, final = self.harness("DEMO.EXE", "C:\\\\DE\n\\B\n")
        self.assertEqual((result["exit"], result["exhausted"]), (255, 0))
        # The picture gone: "^C" and a line end on row 1 of a grey screen.
        self.assertReportScreen(final, r"\^C")
        self.assertFalse(os.path.exists(self.path("DEST")))

    def test_read_only_packaged_name(self):
        # A packaged name that already exists in the destination, immutable on the Linux
        # side: creating it fails and the run ends with the failure report at once.
        # DOSBox 0.74 answers a refused create with 2 (file not found) where MS-DOS
        # answers 5 for a read-only file; the code is DOSBox's, the behaviour ours.
        expected = self.package("DEMO.EXE")
        victim = next(n for n, body in expected.items() if body is not None and "\\" not in n)
        os.mkdir(self.path("DEST"))
        with open(self.path("DEST", victim), "wb") as f:
            f.write(b"old")
        if subprocess.run(["chattr", "+i", self.path("DEST", victim)],
                          capture_output=True).returncode:
            self.skipTest("chattr +i refused here (file system or sandbox)")
        self.addCleanup(subprocess.run, ["chattr", "-i", self.path("DEST", victim)])
        result, shots, final = self.harness("DEMO.EXE", "C:\\\\DEST\\r\n \n \n")
        self.assertEqual(result["exit"], 2)
        self.assertRegex(final.flat(), r"Runtime error 002 at [0-9A-F]{4}:[0-9A-F]{4}\.")
        self.assertEqual(read(self.path("DEST", victim)), b"old")
        self.assertEqual(os.listdir(self.path("DEST")), [victim])


    def test_a_driver_device_name_is_refused(self):
        # DOSBox's EMS driver is EMMXXXX0: creating the entry would open the device.
        source = tempfile.mkdtemp(prefix="relinst-source-")
        self.addCleanup(shutil.rmtree, source, ignore_errors=True)
        with open(os.path.join(source, "EMMXXXX0"), "wb") as f:
            f.write(b"not for a driver")
        self.package("PKG.EXE", source)
        result, shots, final = self.harness("PKG.EXE", "C:\\\\DEST\\r\n \n \n")
        self.assertEqual(result["exit"], 5)
        self.assertIn("Runtime error 005 at 0003:0060.", final.flat())
        self.assertEqual(os.listdir(self.path("DEST")), [])


class Damage(PackageCase):
    """Damaged packages on the real DOS build: each refused at start-up with code 100,
    nothing left behind; and a package installed from a read-only CD-ROM drive."""

    def sweep_runs(self, cases):
        """Runs each case (bytes) as P###.EXE under the harness, as many in one DOSBox
        session as run to their end; a case that does not end is counted as a hang and
        a new session takes the rest. Returns {n: (result or None for a hang, output)}."""
        self.put(os.path.join(PROGRAMS, "HARNESS.EXE"), "HARNESS.EXE")
        with open(self.path("KEYS.TXT"), "w", newline="\r\n") as f:
            f.write("C:\\\\DEST\\r\n \n \n")
        for n, data in enumerate(cases):
            with open(self.path(f"P{n:03d}.EXE"), "wb") as f:
                f.write(data)
            os.mkdir(self.path(f"T{n:03d}"))
        outcomes, start = {}, 0
        while start < len(cases):
            commands = [f"HARNESS.EXE C:\\KEYS.TXT C:\\T{n:03d} P{n:03d}.EXE > O{n:03d}.TXT"
                        for n in range(start, len(cases))]
            finished = dosbox.run(self.drive, commands, timeout=30 + 2 * len(commands)) is not None
            for n in range(start, len(cases)):
                folder = self.path(f"T{n:03d}")
                if not os.path.exists(os.path.join(folder, "RESULT.TXT")):
                    break
                outcomes[n] = (dosbox.read_result(folder),
                               read(self.path(f"O{n:03d}.TXT")).decode("ascii", "replace"))
            else:
                n = len(cases)
            if n < len(cases):
                outcomes[n] = (None, "" if finished else "hung")
            start = n + 1
        return outcomes

    def damage_package(self):
        self.package("PKG.EXE", packages.make_damage_source(self.scratch()))
        sound = read(self.path("PKG.EXE"))
        os.remove(self.path("PKG.EXE"))
        return sound, packages.packed_layout(sound)

    def scratch(self):
        folder = tempfile.mkdtemp(prefix="relinst-source-")
        self.addCleanup(shutil.rmtree, folder, ignore_errors=True)
        return folder

    def test_changed_bytes(self):
        # Changed bytes past the stub's check code (its depacker, parameters and mark,
        # the packed stream, the CRC balance, the image's mark) and in the payload, and
        # three cuts (the first exactly at the payload offset: an index that declares
        # bytes and an empty payload). Past the check code the image refuses itself with
        # its line and 100 before any of it is unpacked; a payload byte gives the
        # installer's report and 100.
        sound, at = self.damage_package()
        image = at["image"]
        count = 200
        step = (image - at["depacker"]) / count
        places = [at["depacker"] + int(k * step) for k in range(count)] + [image - 2, image - 1]
        places += [image + k for k in range(0, len(sound) - image, (len(sound) - image) // 12)][:12]
        cases = []
        for n, place in enumerate(places):
            data = bytearray(sound)
            data[place] ^= 0x01 if n % 2 else 0xFF
            cases.append(bytes(data))
        cases += [sound[:image], sound[:image + 100], sound[:len(sound) - 1]]
        outcomes = self.sweep_runs(cases)
        tally, wrong = {}, []
        for n, (result, said) in sorted(outcomes.items()):
            place = places[n] if n < len(places) else None
            if place is None or place >= image:
                want = "Runtime error 100 at 0002:0100.\r\n"
            elif place >= image - 2:
                want = packages.INCOMPLETE_LINE  # the image's last word, its mark
            elif at["stub_mark"] <= place < at["stub_mark"] + 2:
                want = ""  # the stub's own mark: taken for a cut stub
            elif at["stub_mark"] + 2 <= place < at["stream"]:
                want = (packages.DAMAGED_LINE, packages.INCOMPLETE_LINE)  # where the image ends
            else:
                want = packages.DAMAGED_LINE
            got = "hung" if result is None else (result["exit"], said)
            ok = result is not None and result["exit"] == 100 and result["vectors"] == 1 and \
                (said in want if isinstance(want, tuple) else said == want)
            key = "refused" if ok else ("hung" if result is None else "wrong")
            tally[key] = tally.get(key, 0) + 1
            if not ok:
                wrong.append((n, place, got))
        print(f"DOS changed-byte sweep: {count} image bytes past the stub's {at['depacker'] - 32} "
              f"bytes of check code and messages, {len(cases) - count} more: {tally}", file=sys.stderr)
        self.assertEqual(wrong, [])
        self.assertFalse(os.path.exists(self.path("TEMPINST.ZOV")))
        self.assertFalse(os.path.exists(self.path("DEST")))

    def test_crafted_deflate_streams(self):
        # A few of the crafted streams as a deflated body whose CRCs are right: each
        # refused at that body with 100, its file erased and nothing after it written, or
        # (the window's edge) installed whole.
        source = tempfile.mkdtemp(prefix="relinst-source-")
        self.addCleanup(shutil.rmtree, source, ignore_errors=True)
        crafted_streams.make_source(source)
        self.package("PKG.EXE", source)
        built = read(self.path("PKG.EXE"))
        os.remove(self.path("PKG.EXE"))
        self.put(os.path.join(PROGRAMS, "HARNESS.EXE"), "HARNESS.EXE")
        cases = crafted_streams.dos_cases(built)
        commands = []
        for n, (name, data, verdict, expected) in enumerate(cases):
            with open(self.path(f"P{n}.EXE"), "wb") as f:
                f.write(data)
            with open(self.path(f"K{n}.TXT"), "w", newline="\r\n") as f:
                f.write(f"C:\\\\D{n}\\r\n \n \n")
            os.mkdir(self.path(f"T{n}"))
            commands.append(f"HARNESS.EXE C:\\K{n}.TXT C:\\T{n} P{n}.EXE")
        self.assertIsNotNone(dosbox.run(self.drive, commands, timeout=240), "DOSBox did not finish")
        for n, (name, data, verdict, expected) in enumerate(cases):
            result = dosbox.read_result(self.path(f"T{n}"))
            self.assertEqual(result["exit"], 0 if verdict == "done" else 100, name)
            self.assertEqual(tree(self.path(f"D{n}")), expected, name)
        self.assertNotIn("TEMPINST.ZOV", os.listdir(self.drive))

    def test_the_stub_as_built_ends_silently(self):
        # Its index declares no bytes, so its empty payload is no cut package.
        shutil.copyfile(os.path.join(BUILD, "relinst.exe"), self.path("BARE.EXE"))
        code = dosbox.run(self.drive, ["BARE.EXE > O.TXT", "set EC=other",
                                       "if not errorlevel 1 set EC=0", "echo %EC%> E.TXT"],
                          timeout=60)
        self.assertIsNotNone(code, "DOSBox did not finish")
        self.assertEqual(read(self.path("E.TXT")).strip(), b"0")
        self.assertEqual(read(self.path("O.TXT")), b"")
        self.assertEqual(sorted(os.listdir(self.drive)),
                         ["BARE.EXE", "E.TXT", "EXITCODE.TXT", "O.TXT", "RUN.BAT"])

    def test_cut_sweep(self):
        # Partial downloads, cut through the image (from past the stub's first bytes, the
        # ones that look for its mark) and a few times in the payload, all in one DOSBox
        # session, each run under the harness (which tells whether INT 1Bh/23h/24h came
        # back). A cut before the stub's mark leaves without a word, a cut of the image
        # with the incomplete line, a cut of the payload with the installer's report:
        # exit 100 each.
        self.package("PKG.EXE", self.make_small_source())
        sound = read(self.path("PKG.EXE"))
        os.remove(self.path("PKG.EXE"))
        at = packages.packed_layout(sound)
        image = at["image"]
        count = 200
        first = at["first_cut"]
        cuts = [first + (image - first) * k // count for k in range(count)]
        cuts += [image - 1, image, image + 1, (image + len(sound)) // 2, len(sound) - 1]
        outcomes = self.sweep_runs([sound[:cut] for cut in cuts])
        wrong, tally = [], {}
        for n, (result, said) in sorted(outcomes.items()):
            cut = cuts[n]
            if cut < at["stub_mark"] + 2:
                want = (100, "")
            elif cut < image:
                want = (100, packages.INCOMPLETE_LINE)
            else:  # the cut at the payload offset too: its index declares bytes
                want = (100, "Runtime error 100 at 0002:0100.\r\n")
            ok = result is not None and (result["exit"], said) == want and result["vectors"] == 1
            tally["refused" if ok else "hung" if result is None else "wrong"] = \
                tally.get("refused" if ok else "hung" if result is None else "wrong", 0) + 1
            if not ok:
                wrong.append((cut, result, said))
        print(f"DOS cut sweep: {len(cuts)} cuts from byte {first}, image {image} bytes: {tally}",
              file=sys.stderr)
        self.assertEqual(wrong, [])
        self.assertFalse(os.path.exists(self.path("TEMPINST.ZOV")))
        self.assertFalse(os.path.exists(self.path("DEST")))

    def test_changed_bytes_and_cuts_of_an_extended_payload(self):
        # A package whose index stands in its payload, a header in front of each body:
        # every third payload byte changed and a cut every fifth, inside headers and
        # bodies and at their edges, each refused before the picture with the
        # installer's report and 100.
        source = self.make_small_source()
        os.makedirs(os.path.join(source, "SUB", "DEEP"))
        with open(os.path.join(source, "SUB", "DEEP", "B.EX_"), "wb") as f:
            f.write(b"nested\r\n" * 30)
        self.package("PKG.EXE", source)
        summary = subprocess.run([RELPACK, "verify", self.path("PKG.EXE")], capture_output=True, text=True).stdout
        self.assertIn("(index in the payload)", summary)
        sound = read(self.path("PKG.EXE"))
        os.remove(self.path("PKG.EXE"))
        image = packages.packed_layout(sound)["image"]
        cases = []
        for n, place in enumerate(range(image, len(sound), 3)):
            data = bytearray(sound)
            data[place] ^= 0x01 if n % 2 else 0xFF
            cases.append(bytes(data))
        cases += [sound[:cut] for cut in list(range(image, len(sound), 5)) + [len(sound) - 1]]
        outcomes = self.sweep_runs(cases)
        wrong = [(n, result and result["exit"], said) for n, (result, said) in sorted(outcomes.items())
                 if result is None or result["exit"] != 100 or result["vectors"] != 1
                 or said != "Runtime error 100 at 0002:0100.\r\n"]
        print(f"DOS sweep of an extended payload: {len(cases)} changed bytes and cuts", file=sys.stderr)
        self.assertEqual(len(outcomes), len(cases))
        self.assertEqual(wrong, [])
        self.assertFalse(os.path.exists(self.path("DEST")))
        self.assertFalse(os.path.exists(self.path("TEMPINST.ZOV")))

    def make_small_source(self):
        source = tempfile.mkdtemp(prefix="relinst-source-")
        self.addCleanup(shutil.rmtree, source, ignore_errors=True)
        with open(os.path.join(source, "A.TXT"), "wb") as f:
            f.write(bytes(range(256)) * 9)
        return source

    def test_from_a_read_only_cdrom_with_temp_set(self):
        cdrom = tempfile.mkdtemp(prefix="relinst-cdrom-")
        self.addCleanup(shutil.rmtree, cdrom, ignore_errors=True)
        expected = self.package("DEMO.EXE")
        shutil.move(self.path("DEMO.EXE"), os.path.join(cdrom, "INSTALL.EXE"))
        os.mkdir(self.path("TMP"))
        self.put(os.path.join(PROGRAMS, "HARNESS.EXE"), "HARNESS.EXE")
        with open(self.path("KEYS.TXT"), "w", newline="\r\n") as f:
            f.write("C:\\\\DEST\\r\n \n \n")
        os.mkdir(self.path("TRACE"))
        code = dosbox.run(self.drive, [f'mount d "{cdrom}" -t cdrom', "set TEMP=C:\\TMP", "d:",
                                       "C:\\HARNESS.EXE C:\\KEYS.TXT C:\\TRACE D:\\INSTALL.EXE", "c:"],
                          timeout=240)
        self.assertEqual(code, 0)
        self.assertInstalled(expected)
        self.assertEqual(os.listdir(self.path("TMP")), [], "the temporary payload stayed")
        self.assertEqual(os.listdir(cdrom), ["INSTALL.EXE"])


def floppy(path, files, free):
    """A 360 KB FAT12 floppy image holding files (name: bytes), then a filler, so that
    about `free` bytes stay free."""
    subprocess.run(["mformat", "-C", "-f", "360", "-i", path, "::"], check=True, capture_output=True)
    for name, data in files.items():
        source = path + "." + name
        with open(source, "wb") as f:
            f.write(data)
        subprocess.run(["mcopy", "-i", path, source, "::" + name], check=True, capture_output=True)
        os.remove(source)
    left = floppy_free(path) - free
    if left > 0:
        source = path + ".fill"
        with open(source, "wb") as f:
            f.write(b"\0" * (left // 1024 * 1024))
        subprocess.run(["mcopy", "-i", path, source, "::FILLER"], check=True, capture_output=True)
        os.remove(source)


def floppy_free(path):
    listing = subprocess.run(["mdir", "-i", path, "::"], check=True, capture_output=True,
                             text=True).stdout
    line = next(line for line in listing.splitlines() if "bytes free" in line)
    return int("".join(c for c in line if c.isdigit()))


def floppy_names(path):
    listing = subprocess.run(["mdir", "-b", "-i", path, "::"], capture_output=True, text=True).stdout
    return sorted(line.split("/")[-1].strip() for line in listing.splitlines() if line.strip())


class ExitState(PackageCase):
    """Every end of a run gives DOS back what the program changed: the DAC, the cursor
    shape, the drive and directory it started in, the video mode after the farewell."""

    def setUp(self):
        super().setUp()
        for tool in ("mformat", "mcopy", "mdir"):
            if shutil.which(tool) is None:
                self.skipTest(f"{tool} (mtools) is not installed")
        self.put(os.path.join(PROGRAMS, "HARNESS.EXE"), "HARNESS.EXE")
        self.dac = read(os.path.join(FIXTURES, "dosbox_dac.bin"))

    def keys(self, text, name="KEYS.TXT"):
        with open(self.path(name), "w", newline="\r\n") as f:
            f.write(text)

    def test_break_inside_each_fade(self):
        # At fixed cycles a fade takes 64 frames at 70 Hz, about 17 BIOS ticks: the
        # start's two fades follow each other right after the payload's check (about
        # two ticks for the demo), the farewell's two the last key read.
        self.package("DEMO.EXE")
        os.mkdir(self.path("WORK"))
        self.keys("C:\\\\DEST\\r\n \n \n")
        cases = [("start fade-out", 0, 10), ("start fade-in", 0, 27),
                 ("farewell fade-out", 10, 8), ("farewell fade-in", 10, 25)]
        commands = ["cd \\WORK"]
        for n, (_, reads, ticks) in enumerate(cases):
            os.mkdir(self.path(f"TR{n}"))
            commands += [f"C:\\HARNESS.EXE /B{reads},{ticks} C:\\KEYS.TXT C:\\TR{n} C:\\DEMO.EXE",
                         f"cd > C:\\CWD{n}.TXT"]
        commands.append("cd \\")
        code = dosbox.run(self.drive, commands, timeout=240, cycles="fixed 20000")
        self.assertIsNotNone(code, "DOSBox did not finish")
        for n, (what, _, _) in enumerate(cases):
            with self.subTest(what):
                result = dosbox.read_result(self.path(f"TR{n}"))
                _, final = dosbox.read_trace(self.path(f"TR{n}"))
                self.assertEqual((result["exit"], result["vectors"]), (255, 1))
                self.assertEqual(final.dac, self.dac)
                self.assertEqual((final.cursor_start, final.cursor_end), (6, 7))
                self.assertEqual(read(self.path(f"CWD{n}.TXT")).strip(), b"C:\\WORK")
                self.assertEqual(os.listdir(self.path("WORK")), [])
                text = final.all_text()
                if n == 0:  # the start-up lines, the picture never shown
                    self.assertIn("ile allocation index read...", text)
                else:  # the picture up, or the farewell's: "^C" on a grey screen
                    self.assertReportScreen(final, r"\^C")

    def test_break_sweep_leaves_dos_its_grey(self):
        # Breaks at BIOS ticks sampled over a whole run (the start-up lines, the fades,
        # the prompt while keys come, the release screen, the unpacking, the farewell):
        # each ends with 255, and what DOS writes next (an ECHO, then VMODE.COM's line,
        # under the harness for a snapshot after it) is light grey, on the row below the
        # "^C" once the picture was up.
        self.package("DEMO.EXE")
        self.put(os.path.join(PROGRAMS, "VMODE.COM"), "VMODE.COM")
        self.keys("C:\\\\DEST\\r\n \n \n")
        cases = [(0, 3), (0, 10), (0, 27), (0, 45), (4, 1), (8, 1), (9, 2), (9, 12), (10, 8), (10, 25)]
        commands = []
        for n, (reads, ticks) in enumerate(cases):
            os.mkdir(self.path(f"TR{n}"))
            os.mkdir(self.path(f"TA{n}"))
            commands += [f"C:\\HARNESS.EXE /B{reads},{ticks} C:\\KEYS.TXT C:\\TR{n} C:\\DEMO.EXE",
                         "echo DOS goes on here.",
                         f"C:\\HARNESS.EXE C:\\KEYS.TXT C:\\TA{n} C:\\VMODE.COM", "cls"]
        code = dosbox.run(self.drive, commands, timeout=240, cycles="fixed 20000")
        self.assertIsNotNone(code, "DOSBox did not finish")
        table, grey = [], []
        for n, (reads, ticks) in enumerate(cases):
            result = dosbox.read_result(self.path(f"TR{n}"))
            _, final = dosbox.read_trace(self.path(f"TR{n}"))
            _, after = dosbox.read_trace(self.path(f"TA{n}"))
            row = next(r for r in range(1, 26) if "DOS goes on here." in after.text(r))
            cells = [after.attribute(c, r) for r in (row, row + 1) for c in range(1, 81)]
            picture = final.text(1).rstrip() == "^C" and final.all_text()[81:].strip() == ""
            grey.append(set(cells) == {0x07} and (row == 2 or not picture))
            table.append(f"/B{reads},{ticks}: exit {result['exit']}, "
                         f"{'picture cleared' if picture else 'screen kept'}, echo on row {row}, "
                         f"DOS text grey {'yes' if grey[-1] else 'no'}")
            self.assertEqual((result["exit"], result["vectors"]), (255, 1), table[-1])
        print("DOSBox break sweep:\n  " + "\n  ".join(table), file=sys.stderr)
        self.assertEqual(grey, [True] * len(cases), "\n".join(table))

    def test_full_destination_reports_and_gives_back_drive_and_directory(self):
        self.package("DEMO.EXE")
        os.mkdir(self.path("WORK"))
        image = os.path.join(self.drive, "FLOPPY.IMG")
        floppy(image, {}, 40960)  # the demo's files take 131 KB
        self.keys("A:\\\\DEST\\r\n \n \n")
        os.mkdir(self.path("TRACE"))
        code = dosbox.run(self.drive, [f'imgmount a "{image}" -t floppy', "cd \\WORK",
                                       "C:\\HARNESS.EXE C:\\KEYS.TXT C:\\TRACE C:\\DEMO.EXE",
                                       "cd > C:\\CWD.TXT", "cd \\"], timeout=240)
        self.assertIsNotNone(code, "DOSBox did not finish")
        result = dosbox.read_result(self.path("TRACE"))
        _, final = dosbox.read_trace(self.path("TRACE"))
        self.assertEqual((result["exit"], result["vectors"]), (101, 1))
        # The disk fills while TITLE.ANS, a deflated entry, is inflated into it.
        self.assertReportScreen(final, r"Runtime error 101 at 0006:0030\.")
        self.assertEqual(read(self.path("CWD.TXT")).strip(), b"C:\\WORK")
        self.assertEqual((final.cursor_start, final.cursor_end), (6, 7))
        self.assertEqual(final.dac, self.dac)
        self.assertEqual(os.listdir(self.path("WORK")), [])

    def test_modes_1_7_and_50_lines_show_the_picture_and_come_back(self):
        self.package("DEMO.EXE")
        self.put(os.path.join(PROGRAMS, "VMODE.COM"), "VMODE.COM")
        self.keys("C:\\\\DEST\\r\n \n \n")
        cases = [("mode 3", "3", "03 18"), ("mode 1", "1", "01 18"), ("mode 7", "7", "07 18"),
                 ("50 lines", "5", "03 31")]
        commands = []
        for n, (_, mode, _) in enumerate(cases):
            os.mkdir(self.path(f"TR{n}"))
            commands += [f"VMODE {mode} > C:\\BEFORE{n}.TXT",
                         f"C:\\HARNESS.EXE C:\\KEYS.TXT C:\\TR{n} C:\\DEMO.EXE",
                         f"VMODE > C:\\AFTER{n}.TXT", "VMODE 3"]
        code = dosbox.run(self.drive, commands, timeout=240)
        self.assertIsNotNone(code, "DOSBox did not finish")
        reference, _ = dosbox.read_trace(self.path("TR0"))
        for n, (what, _, state) in enumerate(cases):
            with self.subTest(what):
                self.assertEqual(read(self.path(f"BEFORE{n}.TXT")).decode().strip(), state)
                result = dosbox.read_result(self.path(f"TR{n}"))
                shots, _ = dosbox.read_trace(self.path(f"TR{n}"))
                self.assertEqual(result["exit"], 0)
                self.assertEqual(len(shots), 10)
                # The whole picture at the prompt, in mode 3 with 25 rows, cell for cell.
                self.assertEqual((result["mode"], result["rows"]), (3, 24))
                self.assertEqual(shots[0].screen, reference[0].screen)
                self.assertEqual(read(self.path(f"AFTER{n}.TXT")).decode().strip(), state)

    def test_full_floppy_as_current_directory_with_temp_set(self):
        # The 1990s A:\INSTALL: the package on a floppy that has room for the temporary
        # payload's first copies, not for the whole; TEMP takes it, and is empty after.
        expected = self.package("DEMO.EXE")
        image = os.path.join(self.drive, "FLOPPY.IMG")
        floppy(image, {"INSTALL.EXE": read(self.path("DEMO.EXE"))}, 4608)
        self.assertLess(floppy_free(image), 8192)
        os.remove(self.path("DEMO.EXE"))
        os.mkdir(self.path("TMP"))
        self.keys("C:\\\\DEST\\r\n \n \n")
        os.mkdir(self.path("TRACE"))
        code = dosbox.run(self.drive, [f'imgmount a "{image}" -t floppy', "set TEMP=C:\\TMP", "a:",
                                       "C:\\HARNESS.EXE C:\\KEYS.TXT C:\\TRACE A:\\INSTALL.EXE",
                                       "c:"], timeout=240)
        self.assertEqual(code, 0)
        self.assertInstalled(expected)
        self.assertEqual(os.listdir(self.path("TMP")), [], "the temporary payload stayed")
        self.assertEqual(floppy_names(image), ["FILLER", "INSTALL.EXE"])


class Trace(PackageCase):
    """The test that keeps the two platforms honest: the same key script gives the same
    snapshot (text memory, cursor position and shape, all 256 DAC entries) at every key
    read on DOS as on the host's script front end, with the same drive layout and
    start-up directory. The keys are those of the golden demo trace. Its first
    destination goes through a file (RUN\\NOTES) and is refused: silently on DOS, with
    the reason in the log window on the host, so while the host shows one the log window
    is left out of the comparison."""

    KEYS = packages.TRACE_KEYS

    def test_dos_trace_equals_host_trace(self):
        stub = os.path.join(BUILD, "relinst-script")
        if not os.path.exists(stub):
            self.fail(f"{stub} has not been built")
        self.package("DEMO.EXE")
        os.mkdir(self.path("RUN"))
        with open(self.path("RUN", "NOTES"), "w") as f:
            f.write("in the way")
        self.put(os.path.join(PROGRAMS, "HARNESS.EXE"), "HARNESS.EXE")
        with open(self.path("KEYS.TXT"), "w", newline="\r\n") as f:
            f.write(self.KEYS)
        os.mkdir(self.path("TRACE"))
        code = dosbox.run(self.drive, ["cd \\RUN",
                                       "C:\\HARNESS.EXE C:\\KEYS.TXT C:\\TRACE C:\\DEMO.EXE"],
                          timeout=240)
        self.assertEqual(code, 0)
        dos_shots, _ = dosbox.read_trace(self.path("TRACE"))

        host = tempfile.mkdtemp(prefix="relinst-host-")
        self.addCleanup(shutil.rmtree, host, ignore_errors=True)
        trace, drive = packages.host_trace(host, self.KEYS)
        host_shots, _ = dosbox.read_trace(trace)
        packages.assert_same_trace(self, dos_shots, host_shots)
        self.assertEqual(tree(self.path("RUN", "INSTALL")), tree(os.path.join(drive, "RUN", "INSTALL")))


class Trees(PackageCase):
    """A release tree beyond one index of 25 on the real DOS build: folders four levels
    deep, files whose names end in "_" kept as they are. (DOSBox answers the date call,
    5701h, without changing the time of a file in a mounted host folder: the dates are
    checked on FreeDOS, whose FAT image keeps them.)"""

    def tree_source(self, entries):
        source = tempfile.mkdtemp(prefix="relinst-tree-")
        self.addCleanup(shutil.rmtree, source, ignore_errors=True)
        return packages.make_tree_source(source, entries)

    def test_tree_of_300_entries_installs(self):
        source = self.tree_source(300)
        expected = self.package("TREE.EXE", source)
        self.assertEqual(len(expected), 300)
        result, shots, final = self.harness("TREE.EXE", "C:\\\\DEST\\r\n \n \n")
        self.assertEqual((result["exit"], result["exhausted"]), (0, 0))
        self.assertInstalled(expected)
        self.assertIn("[100%]", shots[-1].all_text())

    def test_dos_trace_equals_host_trace_for_300_entries(self):
        source = self.tree_source(300)
        keys = "C:\\\\DEST\\r\nx\nx\n"
        self.package("DEMO.EXE", source)
        os.mkdir(self.path("RUN"))
        with open(self.path("RUN", "NOTES"), "w") as f:
            f.write("in the way")
        self.put(os.path.join(PROGRAMS, "HARNESS.EXE"), "HARNESS.EXE")
        with open(self.path("KEYS.TXT"), "w", newline="\r\n") as f:
            f.write(keys)
        os.mkdir(self.path("TRACE"))
        code = dosbox.run(self.drive, ["cd \\RUN", "C:\\HARNESS.EXE C:\\KEYS.TXT C:\\TRACE C:\\DEMO.EXE"],
                          timeout=240)
        self.assertEqual(code, 0)
        dos_shots, _ = dosbox.read_trace(self.path("TRACE"))
        host = tempfile.mkdtemp(prefix="relinst-host-")
        self.addCleanup(shutil.rmtree, host, ignore_errors=True)
        trace, drive = packages.host_trace(host, keys, source)
        host_shots, _ = dosbox.read_trace(trace)
        self.assertEqual(len(dos_shots), len(host_shots))
        self.assertEqual(len(dos_shots), 10)
        for number, (dos, on_host) in enumerate(zip(dos_shots, host_shots), 1):
            where = f"key read {number}"
            self.assertEqual(dos.screen, on_host.screen, where)
            self.assertEqual((dos.column, dos.row, dos.cursor_start, dos.cursor_end),
                             (on_host.column, on_host.row, on_host.cursor_start, on_host.cursor_end), where)
            self.assertEqual(dos.dac, on_host.dac, where + ": DAC")
        self.assertEqual(tree(self.path("DEST")), tree(os.path.join(drive, "DEST")))


class Screenshots(PackageCase):
    """The real DOSBox window on a virtual X display, keys typed with xdotool and
    DOSBox's own capture (Ctrl-F5): at the destination prompt and at the end of the
    installation. The PNGs stay in build/dos/screenshots for a person to look at."""

    def test_prompt_and_end(self):
        for tool in ("Xvfb", "xdotool"):
            if shutil.which(tool) is None:
                self.skipTest(f"{tool} is not installed")
        expected = self.package("DEMO.EXE")
        read_fd, write_fd = os.pipe()
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                 "1024x768x24", "-nolisten", "tcp"], pass_fds=[write_fd],
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.addCleanup(xvfb.wait)
        self.addCleanup(xvfb.terminate)
        os.close(write_fd)
        display = ":" + os.read(read_fd, 16).decode().strip()
        os.close(read_fd)
        captures = os.path.join(PROGRAMS, "screenshots")
        shutil.rmtree(captures, ignore_errors=True)
        os.makedirs(captures)
        env = dict(os.environ, DISPLAY=display)

        def xdotool(*args):
            return subprocess.run(["xdotool", *args], env=env, capture_output=True,
                                  text=True).stdout

        # The harness only watches here: it says when the installer waits for a key.
        self.put(os.path.join(PROGRAMS, "HARNESS.EXE"), "HARNESS.EXE")
        os.mkdir(self.path("TRACE"))
        # After the installer, DOS output and a wait, to see what the user sees next.
        dos = dosbox.run(self.drive, ["HARNESS.EXE = C:\\TRACE DEMO.EXE",
                                      "echo The installer has ended; this is DOS again.",
                                      "pause"], timeout=240,
                         display=display, captures=captures, wait=False)
        self.addCleanup(dos.wait)

        def waiting_after(reads):
            waiting = self.path("TRACE", "WAITING.TXT")
            for _ in range(900):  # generous: a loaded machine starts DOSBox slowly
                if os.path.exists(waiting) and read(waiting) == str(reads).encode():
                    return
                time.sleep(0.1)
            self.fail(f"the installer never waited after {reads} key reads")

        window = None
        for _ in range(300):
            window = xdotool("search", "--name", "DOSBox").split()
            if window:
                break
            time.sleep(0.2)
        if not window:
            with open(os.path.join(dos.work, "dosbox.log"), errors="replace") as f:
                self.fail("no DOSBox window; DOSBox said:\n" + f.read()[-2000:])
        xdotool("windowfocus", "--sync", window[-1])
        waiting_after(0)  # at the destination prompt
        xdotool("key", "ctrl+F5")
        time.sleep(0.5)
        xdotool("type", "--delay", "60", "C:\\DEST")
        xdotool("key", "Return")
        waiting_after(8)  # the release information
        xdotool("key", "space")
        waiting_after(9)  # installed: "done!  press any key to exit!"
        xdotool("key", "ctrl+F5")
        time.sleep(0.5)
        xdotool("key", "space")
        time.sleep(2)  # the farewell's fades, then DOS's pause
        xdotool("key", "ctrl+F5")
        time.sleep(0.5)
        xdotool("key", "space")
        dos.wait()
        self.assertEqual(dosbox.read_exit_code(self.drive), 0)
        self.assertEqual(dosbox.read_result(self.path("TRACE"))["reads"], 10)
        self.assertInstalled(expected)
        shots = sorted(n for n in os.listdir(captures) if n.endswith(".png"))
        self.assertEqual(len(shots), 3, shots)
        for name in shots:
            png = read(os.path.join(captures, name))
            self.assertEqual(png[:8], b"\x89PNG\r\n\x1a\n")
            width, height = int.from_bytes(png[16:20], "big"), int.from_bytes(png[20:24], "big")
            self.assertEqual((width, height), (640, 400))
        for old, new in zip(shots, ["prompt.png", "end.png", "after.png"]):
            os.replace(os.path.join(captures, old), os.path.join(captures, new))


if __name__ == "__main__":
    sys.exit(pycases.main(__name__))
