#!/usr/bin/env python3
"""What the installer must never do on the host, tried with real processes: write through
a link or a hard link in the destination, meet another installer at work in the same
destination, leave a temporary file after a break, or cut a long path; and relpack extract, raced by a
subdirectory swapped for a link out of its folder, must never write outside it. The script stub
(scripted keys, drive C: a folder) runs the installs; the terminal stub, in a
pseudo-terminal, takes the signals. Run one case: hazards.py Class.test_name; list them:
hazards.py --list. `hazards.py campaign [TRIALS]` prints the same-destination figures
alone, `hazards.py extract-race [TRIALS]` the extract race's (RELINST_BUILD chooses the
build)."""
import errno
import os
import shutil
import ctypes
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "common"))
import e2e  # noqa: E402
import pycases  # noqa: E402

from e2e import RELPACK, SCRIPT_STUB, STUB, SOURCE, extracted, temporary_files, tree  # noqa: E402

VICTIM = b"the victim outside the destination\n"


def build(list_lines, folder, stub, name="PKG", sources=(), store=False):
    """A package of list_lines, with the (name, bytes) sources written beside the list;
    with store, every body stored as it is (relpack build --store)."""
    os.makedirs(folder, exist_ok=True)
    for source, data in sources:
        open(os.path.join(folder, source), "wb").write(data)
    list_file = os.path.join(folder, name + ".lst")
    open(list_file, "w").write("\n".join(list_lines) + "\n")
    package = os.path.join(folder, name)
    subprocess.run([RELPACK, "build", list_file, "-o", package, "--stub", stub, "--target",
                    "host", "--releaser", "HAZARDS"] + (["--store"] if store else []),
                   check=True, capture_output=True)
    return package


def coded_package(folder, stub):
    """A file, a directory with a file and two word-coded entries in it."""
    return build(["file README.TXT readme", "dir SUB", "file DATA.BIN data",
                  "word TOOL.EX_ tool", "word SETUP.EX_ setup"], folder, stub,
                 sources=[("readme", b"read me\n"), ("data", bytes(range(256)) * 40),
                          ("tool", bytes(range(256)) * 9 + b"\x00\xff"),
                          ("setup", b"MZ" + bytes(5000))])


def demo_package(folder, stub):
    os.makedirs(folder, exist_ok=True)
    package = os.path.join(folder, "DEMO")
    subprocess.run([RELPACK, "build", os.path.join(SOURCE, "demo", "demo.lst"), "-o", package,
                    "--stub", stub, "--target", "host", "--releaser", "DEMOCREW"],
                   check=True, capture_output=True)
    return package


def leftovers(root):
    """Temporary files and coded names anywhere below root."""
    found = []
    for folder, _, files in os.walk(root):
        found += [os.path.join(folder, n) for n in files
                  if n.upper().startswith(("TEMPINS", "TEMPUNP")) or n.upper().endswith("_")]
    return found


def scripted(package, drive, keys_text, start="C:\\RUN", wait=True):
    """The script stub's package run with keys; (exit code, stdout) or the process."""
    keys = os.path.join(drive, "..", "keys-%d-%d" % (os.getpid(), time.monotonic_ns()))
    open(keys, "w").write(keys_text)
    env = dict(os.environ, RELINST_DRIVE_C=drive, RELINST_START_DIR=start, RELINST_KEY_FILE=keys)
    proc = subprocess.Popen([package], env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if not wait:
        return proc
    out, _ = proc.communicate(timeout=120)
    return proc.returncode, out.decode("latin-1")


def install_keys(destination):
    """The destination typed in bursts the key buffer holds, Enter, then the two keys."""
    bursts = [destination[k:k + 8].replace("\\", "\\\\") for k in range(0, len(destination), 8)]
    return "\n".join(bursts) + "\n\\r\nx\nx\n"


class Links(unittest.TestCase):
    """A link or hard link in the destination named like an entry: the victim outside the
    destination stays as it was."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="relinst-links-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.drive = os.path.join(self.work, "drive")
        os.makedirs(os.path.join(self.drive, "RUN"))
        self.package = coded_package(os.path.join(self.drive, "src"), SCRIPT_STUB)
        self.expected = extracted(self.package, self.work)
        self.outside = os.path.join(self.work, "outside")
        os.makedirs(self.outside)

    def test_links_of_each_kind(self):
        out = os.path.join(self.drive, "OUT")
        victim = os.path.join(self.outside, "victim")
        victim_dir = os.path.join(self.outside, "dir")
        # (what, arrange the destination, exit code, report place or None)
        cases = [
            ("link to a file", lambda: os.symlink(victim, os.path.join(out, "readme.txt")), 0, None),
            ("dangling link", lambda: os.symlink(os.path.join(self.outside, "made"),
                                                 os.path.join(out, "README.TXT")), 0, None),
            ("link to a directory", lambda: os.symlink(victim_dir, os.path.join(out, "sub")),
             3, "0003:0050"),
            ("link as the coded name", lambda: (os.makedirs(os.path.join(out, "SUB")),
                                                os.symlink(victim, os.path.join(out, "SUB", "tool.ex_"))),
             0, None),
            ("link as the decoded name", lambda: (os.makedirs(os.path.join(out, "SUB")),
                                                  os.symlink(victim, os.path.join(out, "SUB", "Setup.Exc"))),
             0, None),
            ("hard link", lambda: os.link(victim, os.path.join(out, "README.TXT")), 0, None),
            ("hard link as the coded name", lambda: (os.makedirs(os.path.join(out, "SUB")),
                                                     os.link(victim, os.path.join(out, "SUB", "SETUP.EX_"))),
             0, None),
        ]
        for what, arrange, code, place in cases:
            with self.subTest(what):
                shutil.rmtree(out, ignore_errors=True)
                shutil.rmtree(self.outside)
                os.makedirs(victim_dir)
                open(victim, "wb").write(VICTIM)
                os.makedirs(out)
                arrange()
                got, stdout = scripted(self.package, self.drive, install_keys("C:\\OUT"))
                self.assertEqual(got, code, stdout)
                self.assertEqual(open(victim, "rb").read(), VICTIM)
                self.assertEqual(sorted(os.listdir(self.outside)), ["dir", "victim"])
                self.assertEqual(os.listdir(victim_dir), [])
                if place:
                    self.assertIn("Runtime error %03d at %s." % (code, place), stdout)
                    self.assertTrue(os.path.islink(os.path.join(out, "sub")), "left as it was")
                else:
                    self.assertEqual(tree(out), self.expected)
                    for folder, _, files in os.walk(out):
                        for name in files:
                            info = os.lstat(os.path.join(folder, name))
                            self.assertFalse(os.path.islink(os.path.join(folder, name)), name)
                            self.assertEqual(info.st_nlink, 1, name)
                self.assertEqual(leftovers(self.drive + "/RUN") + temporary_files(out), [])

    def test_a_destination_typed_as_a_link_is_followed_once(self):
        real = os.path.join(self.drive, "REAL")
        os.makedirs(real)
        os.symlink(real, os.path.join(self.drive, "via"))
        got, stdout = scripted(self.package, self.drive, install_keys("C:\\VIA"))
        self.assertEqual(got, 0, stdout)
        self.assertEqual(tree(real), self.expected)
        self.assertTrue(os.path.islink(os.path.join(self.drive, "via")))


class TerminalLinks(e2e.TerminalCase):
    """The terminal stub, which makes new names in lower case, with links named in upper
    case: replaced, the victims untouched."""

    def test_links_in_another_case(self):
        package = coded_package(self.folder("src"), STUB)
        destination = self.folder("dest")
        os.makedirs(os.path.join(destination, "SUB"))
        victim = os.path.join(self.folder("outside"), "victim")
        open(victim, "wb").write(VICTIM)
        os.symlink(victim, os.path.join(destination, "README.TXT"))
        os.link(victim, os.path.join(destination, "SUB", "TOOL.EX_"))
        os.symlink(victim, os.path.join(destination, "SUB", "SETUP.EXC"))
        t, code = self.install(package, destination)
        self.assertEqual(code, 0)
        self.assertEqual(open(victim, "rb").read(), VICTIM)
        self.assertEqual(os.stat(victim).st_nlink, 1)
        self.assertEqual(tree(destination), extracted(package, self.work))
        self.assertEqual(os.listdir(self.folder("outside")), ["victim"])


def campaign(package, trials, runs=8):
    """Trials of runs installs of package at once into one new destination from one
    start-up directory: the count of trials whose every run ended with exit 0 and a right
    tree, with a report, and wrong (an exit 0 with a wrong tree, an exit without a report,
    or a temporary file left), with the first wrong ones described."""
    work = tempfile.mkdtemp(prefix="relinst-campaign-")
    figures = {"right": 0, "report": 0, "wrong": 0, "runs reported": 0}
    wrong = []
    try:
        drive = os.path.join(work, "drive")
        os.makedirs(drive)
        shutil.copy(package, os.path.join(drive, "PKG"))
        expected = extracted(package, work)
        for trial in range(trials):
            out = os.path.join(drive, "OUT")
            shutil.rmtree(out, ignore_errors=True)
            shutil.rmtree(os.path.join(drive, "RUN"), ignore_errors=True)
            os.makedirs(os.path.join(drive, "RUN"))
            procs = [scripted(os.path.join(drive, "PKG"), drive, install_keys("C:\\OUT"),
                              wait=False) for _ in range(runs)]
            results = []
            for proc in procs:
                try:
                    stdout, _ = proc.communicate(timeout=120)
                except subprocess.TimeoutExpired:
                    proc.kill()
                    stdout, _ = proc.communicate()
                results.append((proc.returncode, stdout.decode("latin-1")))
            left = leftovers(drive)
            right_tree = os.path.isdir(out) and tree(out) == expected
            unreported = [c for c, s in results if c != 0 and "Runtime error" not in s]
            zero = any(c == 0 for c, _ in results)
            reported = sum(1 for c, _ in results if c != 0)
            figures["runs reported"] += reported
            if left or unreported or (zero and not right_tree):
                figures["wrong"] += 1
                if len(wrong) < 3:
                    wrong.append("trial %d: exits %s, tree %s, left %s" % (
                        trial, [c for c, _ in results], "right" if right_tree else "wrong",
                        [os.path.relpath(p, drive) for p in left]))
            elif reported:
                figures["report"] += 1
                for c, out_text in results:
                    if c:
                        line = out_text.strip().splitlines()[-1]
                        figures[line] = figures.get(line, 0) + 1
            else:
                figures["right"] += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return figures, wrong


class SameDestination(unittest.TestCase):
    """Eight installs of one package at once into one destination (new to all of them)."""

    def check(self, make):
        work = tempfile.mkdtemp(prefix="relinst-same-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        figures, wrong = campaign(make(work, SCRIPT_STUB), 20)
        print("%s: %s" % (self.id(), figures))
        self.assertEqual(figures["wrong"], 0, wrong)
        self.assertEqual(figures["right"] + figures["report"], 20)

    def test_demo(self):
        self.check(lambda work, stub: demo_package(work, stub))

    def test_word_coded_entries(self):
        self.check(lambda work, stub: coded_package(work, stub))


class DecoderFailure(unittest.TestCase):
    """A directory or a read-only file where a decoded file goes: the report, the coded
    file kept, no temporary file anywhere."""

    def test_nothing_left_but_the_coded_file(self):
        work = tempfile.mkdtemp(prefix="relinst-decoder-")
        self.addCleanup(subprocess.run, ["chmod", "-R", "u+w", work])
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        drive = os.path.join(work, "drive")
        os.makedirs(os.path.join(drive, "RUN"))
        package = coded_package(os.path.join(drive, "src"), SCRIPT_STUB)
        sub = os.path.join(drive, "OUT", "SUB")
        cases = [("a directory", lambda: os.makedirs(os.path.join(sub, "TOOL.EXC"))),
                 ("a read-only file", lambda: (open(os.path.join(sub, "TOOL.EXC"), "w").close(),
                                               os.chmod(os.path.join(sub, "TOOL.EXC"), 0o444)))]
        for what, arrange in cases:
            with self.subTest(what):
                subprocess.run(["chmod", "-R", "u+w", drive])
                shutil.rmtree(os.path.join(drive, "OUT"), ignore_errors=True)
                os.makedirs(sub)
                arrange()
                code, stdout = scripted(package, drive, install_keys("C:\\OUT"))
                self.assertEqual(code, 5, stdout)
                self.assertIn("Runtime error 005 at 0004:0080.", stdout)
                self.assertEqual(sorted(n.upper() for n in os.listdir(sub)),
                                 ["DATA.BIN", "TOOL.EXC", "TOOL.EX_"])
                self.assertEqual(temporary_files(sub) + temporary_files(os.path.join(drive, "RUN")), [])


class LongPaths(unittest.TestCase):
    """Destinations of 240 to 255 characters install whole; what cannot be held is
    refused at start, with its line."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="relinst-long-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.drive = os.path.join(self.work, "drive")
        os.makedirs(os.path.join(self.drive, "RUN"))
        self.package = coded_package(os.path.join(self.drive, "src"), SCRIPT_STUB)
        self.expected = extracted(self.package, self.work)

    @staticmethod
    def dos_of_length(length):
        """C: and folders of 8 characters, the last one shorter, length characters in all."""
        path = "C:"
        while length - len(path) > 9:
            path += "\\DDDDDDDD"
        if length - len(path) == 1:
            path = path[:-4]
        return path + "\\" + "E" * (length - len(path) - 1)

    def test_destinations_of_240_to_255_characters(self):
        for length in (240, 243, 247, 250, 254, 255):
            with self.subTest(length):
                dos = self.dos_of_length(length)
                self.assertEqual(len(dos), length)
                host = os.path.join(self.drive, *dos[3:].split("\\"))
                shutil.rmtree(os.path.join(self.drive, "DDDDDDDD"), ignore_errors=True)
                os.makedirs(os.path.dirname(host))
                code, stdout = scripted(self.package, self.drive, install_keys(dos))
                self.assertEqual(code, 0, stdout)
                self.assertEqual(tree(host), self.expected)
                self.assertEqual(leftovers(self.drive), [])

    def test_a_start_up_directory_with_no_room_for_the_temporary_name(self):
        dos = self.dos_of_length(247)
        os.makedirs(os.path.join(self.drive, *dos[3:].split("\\")))
        code, stdout = scripted(self.package, self.drive, install_keys("C:\\OUT"), start=dos)
        self.assertEqual(code, 3, stdout)
        self.assertIn("Runtime error 003 at 0002:0040.", stdout)
        self.assertEqual(leftovers(self.drive), [])

    def test_program_path_and_start_up_directory_too_long_are_refused_at_start(self):
        deep = os.path.join(self.work, *(["d" * 50] * 5))
        os.makedirs(deep)
        program = os.path.join(deep, "DEMO")
        shutil.copy(e2e.DEMO, program)
        err = os.path.join(self.work, "err")
        cases = [("program path", program, self.work, "its own path has no DOS path of 255"),
                 ("start-up directory", e2e.DEMO, deep, "the current directory has no DOS path")]
        for what, argv0, cwd, line in cases:
            with self.subTest(what):
                run = e2e.Pty([argv0], cwd, 80, 25, stderr=err)
                self.assertEqual(run.finish(), 1, run.output)
                run.close()
                self.assertIn(line, open(err).read())
                self.assertNotIn(b"\x1b[", run.output, "nothing drawn")


class OnePass(unittest.TestCase):
    """On the host the temporary payload stands for the program file's own bytes (nothing
    is copied at start-up): a package that installs over itself, and one whose file is
    replaced or changed between the check and the installation, installs what was
    checked or ends with a reported failure, never with a file of other bytes."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="relinst-onepass-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.drive = os.path.join(self.work, "drive")
        os.makedirs(os.path.join(self.drive, "RUN"))
        rand = os.urandom(3 << 20)
        text = b"".join(b"line %d of the text body\n" % k for k in range(100000))
        # The package's own name first, then bodies read after it was replaced: a stored
        # one and a deflated one of several MB, so that they are read in many pieces.
        self.sources = [("self", b"the entry named like its package\n"), ("rand", rand),
                        ("text", text)]
        self.lines = ["file PKG self", "file RAND.BIN rand", "file TEXT.TXT text"]

    def test_a_package_that_installs_over_itself(self):
        for stub, kind in ((SCRIPT_STUB, "scripted"), (STUB, "unattended")):
            with self.subTest(kind):
                folder = os.path.join(self.drive, "SRC-" + kind)
                package = build(self.lines, folder, stub, sources=self.sources)
                expected = extracted(package, self.work)
                if kind == "scripted":
                    got, stdout = scripted(package, self.drive,
                                           install_keys("C:\\SRC-" + kind))
                else:
                    run = subprocess.run([package, "--to", folder], capture_output=True,
                                         cwd=folder, stdin=subprocess.DEVNULL)
                    got, stdout = run.returncode, run.stderr.decode()
                self.assertEqual(got, 0, stdout)
                installed = tree(folder)
                for name, body in expected.items():
                    self.assertEqual(installed[name], body, name)
                self.assertEqual(leftovers(folder) + leftovers(self.drive + "/RUN"), [])

    def test_a_package_file_replaced_or_changed_before_the_installation(self):
        # What is done to the package at the prompt; each returns whether the package
        # file itself was changed in place (Linux refuses to write into a running
        # program's file, other systems may not: then the run must end with 100).
        def renamed(package):
            build(["file OTHER.TXT self"], os.path.dirname(package), STUB, name="OTHER",
                  sources=self.sources[:1])
            os.replace(os.path.join(os.path.dirname(package), "OTHER"), package)
            return False

        def erased(package):
            os.remove(package)
            return False

        def in_place(package):
            try:
                with open(package, "r+b") as f:
                    f.seek(-1000, os.SEEK_END)
                    f.write(b"X" * 10)
            except OSError as refused:
                self.assertEqual(refused.errno, errno.ETXTBSY)
                return False
            return True

        def cut(package):
            try:
                os.truncate(package, os.path.getsize(package) - (2 << 20))
            except OSError as refused:
                self.assertEqual(refused.errno, errno.ETXTBSY)
                return False
            return True

        for what, change in (("replaced by a rename", renamed), ("erased", erased),
                             ("changed in place", in_place), ("cut short", cut)):
            with self.subTest(what):
                folder = os.path.join(self.work, what.replace(" ", "-"))
                package = build(self.lines, folder, STUB, sources=self.sources)
                expected = extracted(package, self.work)
                run_dir = os.path.join(folder, "run")
                os.makedirs(run_dir)
                destination = os.path.join(folder, "dest")
                run = e2e.Pty([package], run_dir, 80, 25)
                self.addCleanup(run.close)
                self.assertTrue(run.read_until(b"destination", 30), run.output[-200:])
                changed = change(package)
                run.type(e2e.dos_path(destination).encode() + b"\r")
                self.assertTrue(run.read_until(b"start unpacking"), run.output[-200:])
                run.type(b"x")
                run.read_until(b"press any key to exit", 30)
                run.type(b"x")
                self.assertEqual(run.finish(), 100 if changed else 0, run.output[-300:])
                got = tree(destination) if os.path.isdir(destination) else {}
                if not changed:
                    self.assertEqual(got, expected)
                else:
                    self.assertIn(b"Runtime error 100 at 0003:0070", run.output)
                    # What was written before the change was seen is what was checked.
                    for name, body in got.items():
                        self.assertTrue(expected[name].startswith(body), name)
                    self.assertNotEqual(got, expected)
                self.assertEqual(temporary_files(run_dir), [])


class Signals(unittest.TestCase):
    """Break signals in the middle of copying a 1 GB body."""

    GB = 1 << 30

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="relinst-signals-")
        source = os.path.join(cls.work, "src")
        os.makedirs(source)
        with open(os.path.join(source, "big"), "wb") as f:
            f.truncate(cls.GB)  # sparse: made at once, read as zeros
        # Stored, so that the copies are long; and deflated (zeros inflate from a few
        # KB), so that the inflater's output is seen to end as soon.
        cls.package = build(["file BIG.BIN big"], source, STUB, store=True)
        cls.deflated = build(["file BIG.BIN big"], source, STUB, name="DEFLATED")
        os.remove(os.path.join(source, "big"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work, ignore_errors=True)

    def start(self):
        run_dir = tempfile.mkdtemp(prefix="run-", dir=self.work)
        run = e2e.Pty([self.package], run_dir, 80, 25)
        self.addCleanup(run.close)
        deadline = time.time() + 20
        while time.time() < deadline:
            # Made before the pass over the payload: on the host the file stays empty
            # (it stands for the program file's bytes), and the pass reads 1 GB for the
            # check.
            names = temporary_files(run_dir)
            if names:
                return run, run_dir, os.path.join(run_dir, names[0])
            time.sleep(0.002)
        self.fail("no temporary payload appeared")

    def test_one_signal_ends_the_copy_within_half_a_second(self):
        run, run_dir, temp = self.start()
        sent = time.monotonic()
        os.kill(run.pid, signal.SIGTERM)
        pid, status = os.waitpid(run.pid, 0)
        took = time.monotonic() - sent
        run.ended = True
        print("signal to exit: %.3f s, temporary payload %d of %d bytes" % (
            took, os.path.getsize(temp) if os.path.exists(temp) else -1, self.GB))
        self.assertEqual(os.WEXITSTATUS(status), 255)
        self.assertLess(took, 0.5)
        self.assertEqual(temporary_files(run_dir), [])

    def test_one_signal_ends_the_installation_copy_within_half_a_second(self):
        for package in (self.package, self.deflated):
            with self.subTest(package=os.path.basename(package)):
                self.check_installation_copy(package)

    def check_installation_copy(self, package):
        run_dir = tempfile.mkdtemp(prefix="run-", dir=self.work)
        run = e2e.Pty([package], run_dir, 80, 25)
        self.addCleanup(run.close)
        self.assertTrue(run.read_until(b"destination", 30), run.output[-200:])
        time.sleep(0.3)
        destination = os.path.join(run_dir, "dest")
        run.type(e2e.dos_path(destination).encode() + b"\r")
        self.assertTrue(run.read_until(b"start unpacking"), run.output[-200:])
        time.sleep(0.2)
        run.type(b"x")
        body = os.path.join(destination, "big.bin")
        deadline = time.time() + 20
        while time.time() < deadline and not (os.path.exists(body) and os.path.getsize(body)):
            time.sleep(0.002)
        self.assertTrue(os.path.exists(body), "the body was never begun")
        sent = time.monotonic()
        os.kill(run.pid, signal.SIGTERM)
        while not run.ended:
            run.read_until(b"\0never\0", 0.01)
            pid, status = os.waitpid(run.pid, os.WNOHANG)
            if pid:
                run.ended = True
        took = time.monotonic() - sent
        print("signal to exit: %.3f s, body %d of %d bytes" % (took, os.path.getsize(body), self.GB))
        self.assertEqual(os.WEXITSTATUS(status), 255)
        self.assertLess(took, 0.5)
        self.assertLess(os.path.getsize(body), self.GB)
        self.assertEqual(temporary_files(run_dir), [])

    def test_three_signals_leave_no_temporary_file(self):
        run, run_dir, temp = self.start()
        # Apart, so that each is delivered on its own (pending signals of one kind merge).
        for _ in range(3):
            try:
                os.kill(run.pid, signal.SIGTERM)
            except ProcessLookupError:
                break
            time.sleep(0.01)
        pid, status = os.waitpid(run.pid, 0)
        run.ended = True
        self.assertTrue(os.WIFEXITED(status))
        self.assertEqual(os.WEXITSTATUS(status), 255)
        self.assertEqual(temporary_files(run_dir), [])


def race_package(folder):
    """A package whose directory SUB holds files big enough that extract takes a while
    over them: the window in which the race below swaps SUB."""
    sources = [("f%d" % k, os.urandom(96 * 1024)) for k in range(12)]
    lines = ["file TOP.TXT top", "dir SUB"] + ["file F%d.BIN f%d" % (k, k) for k in range(12)]
    return build(lines, folder, STUB, name="RACE", sources=sources + [("top", b"top\n")],
                 store=True)


LIBC = ctypes.CDLL(None, use_errno=True)
AT_FDCWD, RENAME_EXCHANGE = -100, 2


def exchange(a, b):
    """The two names swapped in one step (renameat2 RENAME_EXCHANGE): neither is ever
    missing, so the swap never leaves a gap in which extract would make a new directory."""
    return LIBC.renameat2(AT_FDCWD, a.encode(), AT_FDCWD, b.encode(), RENAME_EXCHANGE) == 0


def swap_loop(sub, outside, stop, swaps):
    """Until stop is set: SUB and a link to outside swapped, and back, as fast as the
    kernel allows, counting the swaps in swaps[0]; a SUB not yet made is left alone."""
    link = sub + ".link"
    made = False
    while not stop.is_set():
        if not made:
            try:  # once extract has made its folder
                os.symlink(outside, link)
                made = True
            except FileNotFoundError:
                continue
        if exchange(sub, link):
            swaps[0] += 1
            exchange(sub, link)
    if made:
        os.unlink(link)


def extract_race(trials):
    """Trials of relpack extract of race_package into a new folder (every other one over
    an earlier extract) while swap_loop swaps its SUB for a link to a folder outside, which
    holds victims named as SUB's entries.
    Figures: trials that wrote outside (a victim changed or a new name there), the names
    written outside in all, trials that left a temporary file anywhere, and the exit
    codes seen."""
    work = tempfile.mkdtemp(prefix="relpack-race-")
    figures = {"trials": trials, "wrote outside": 0, "names written outside": 0,
               "left temporary files": 0, "exit 0 with a wrong tree": 0, "swaps": 0,
               "exit codes": {}}
    try:
        package = race_package(os.path.join(work, "src"))
        expected = extracted(package, work)
        outside = os.path.join(work, "outside")
        for trial in range(trials):
            shutil.rmtree(outside, ignore_errors=True)
            os.makedirs(outside)
            victims = ["F%d.BIN" % k for k in range(12)]
            for name in victims:
                open(os.path.join(outside, name), "wb").write(VICTIM)
            out = os.path.join(work, "out")
            shutil.rmtree(out, ignore_errors=True)
            if trial % 2:
                # Every other trial extracts again over an earlier extract, whose SUB the
                # swapper can take from the start.
                subprocess.run([RELPACK, "extract", package, out], check=True, capture_output=True)
            stop = threading.Event()
            swaps = [0]
            swapper = threading.Thread(target=swap_loop,
                                       args=(os.path.join(out, "SUB"), outside, stop, swaps))
            swapper.start()
            run = subprocess.run([RELPACK, "extract", package, out], capture_output=True)
            stop.set()
            swapper.join()
            figures["swaps"] += swaps[0]
            if run.returncode == 0 and tree(out) != expected:
                figures["exit 0 with a wrong tree"] += 1
            codes = figures["exit codes"]
            codes[run.returncode] = codes.get(run.returncode, 0) + 1
            names = sorted(os.listdir(outside))
            changed = [n for n in victims if open(os.path.join(outside, n), "rb").read() != VICTIM]
            new = [n for n in names if n not in victims]
            if changed or new:
                figures["wrote outside"] += 1
                figures["names written outside"] += len(changed) + len(new)
            # relpack's temporary files are dot-files beside their targets.
            left = [n for f in (outside, out) for _, _, files in os.walk(f) for n in files
                    if n.startswith(".") and not n.endswith(".link")]
            if left:
                figures["left temporary files"] += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return figures


class ExtractRace(unittest.TestCase):
    """relpack extract while its subdirectory is swapped for a link out of the folder, 200
    times: it may fail, but it never writes outside and leaves no temporary file."""

    def test_no_write_outside_in_200_trials(self):
        figures = extract_race(200)
        print("extract race: %s" % figures)
        self.assertEqual(figures["wrote outside"], 0, figures)
        self.assertEqual(figures["left temporary files"], 0, figures)
        self.assertEqual(figures["exit 0 with a wrong tree"], 0, figures)
        self.assertGreater(figures["swaps"], 200, "the race ran")
        self.assertEqual(set(figures["exit codes"]) - {0, 1, 4}, set(), figures)


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "extract-race":
        print(extract_race(int(sys.argv[2]) if len(sys.argv) > 2 else 200))
        sys.exit(0)
    if len(sys.argv) > 1 and sys.argv[1] == "campaign":
        trials = int(sys.argv[2]) if len(sys.argv) > 2 else 20
        work = tempfile.mkdtemp(prefix="relinst-figures-")
        try:
            for name, make in (("demo", demo_package), ("word-coded", coded_package)):
                figures, wrong = campaign(make(os.path.join(work, name), SCRIPT_STUB), trials)
                print(name, figures, wrong)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        sys.exit(0)
    sys.exit(pycases.main(__name__))
