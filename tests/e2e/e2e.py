#!/usr/bin/env python3
"""End-to-end runs of the real host stub in a real terminal (tmux), and the golden
screen trace of a scripted demo run. Run one case: e2e.py Class.test_name."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

SOURCE = os.environ.get("RELINST_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
BUILD = os.environ.get("RELINST_BUILD", os.path.join(SOURCE, "build"))
RELPACK = os.path.join(BUILD, "relpack")
STUB = os.path.join(BUILD, "relinst")
SCRIPT_STUB = os.path.join(BUILD, "relinst-script")
DEMO = os.path.join(BUILD, "demo", "DEMO")
GOLDEN = os.path.join(SOURCE, "tests", "fixtures", "demo_trace")


def dos_path(host_path):
    """The DOS name of a host path for the terminal front end, whose C: is '/'."""
    return "C:" + os.path.abspath(host_path).replace("/", "\\").upper()


def list_entries(list_file):
    """(kind, name, source) of each line of a package list file."""
    entries = []
    base = os.path.dirname(list_file)
    for line in open(list_file, encoding="latin-1"):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        parts = line.split(None, 2)
        source = os.path.join(base, parts[2].strip() if len(parts) > 2 else parts[1])
        entries.append((parts[0], parts[1].upper(), source))
    return entries


def word_decode(stored):
    out = bytearray()
    for k in range(0, len(stored) - 1, 2):
        v = int.from_bytes(stored[k:k + 2], "little", signed=True)
        while v > 255:
            v -= 255
        out.append(v & 0xFF)
    return bytes(out)


class Terminal:
    """A command in a tmux pane of 100x30 on a private server."""

    def __init__(self, command, cwd, width=100, height=30):
        self.socket = "relinst-e2e-%d-%d" % (os.getpid(), id(self))
        self.rc_file = os.path.join(cwd, ".rc")
        shell = "%s; echo $? > %s; sleep 120" % (command, self.rc_file)
        subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", "new-session", "-d",
                        "-x", str(width), "-y", str(height), "-c", cwd, shell], check=True)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), check=True,
                              capture_output=True, text=True).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p").split("\n")

    def wait_for(self, text, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if any(text in row for row in self.screen()):
                return
            time.sleep(0.1)
        raise AssertionError("never shown: %r\n%s" % (text, "\n".join(self.screen())))

    def type(self, text):
        self.tmux("send-keys", "-l", text)

    def key(self, name):
        self.tmux("send-keys", name)

    def exit_code(self, timeout=20):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(self.rc_file) and open(self.rc_file).read().strip():
                return int(open(self.rc_file).read())
            time.sleep(0.1)
        raise AssertionError("did not end:\n" + "\n".join(self.screen()))

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


class TerminalCase(unittest.TestCase):
    def setUp(self):
        if not shutil.which("tmux"):
            self.skipTest("tmux is not installed")
        self.work = tempfile.mkdtemp(prefix="relinst-e2e-")
        self.terminals = []

    def tearDown(self):
        for t in self.terminals:
            t.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def start(self, command, cwd=None, **size):
        cwd = cwd or self.work
        os.makedirs(cwd, exist_ok=True)
        t = Terminal(command, cwd, **size)
        self.terminals.append(t)
        return t

    def install(self, package, destination):
        """Runs a package in the terminal, types the destination and the two keys;
        returns (terminal, exit code)."""
        run = os.path.join(self.work, "run")
        t = self.start(package, run)
        t.wait_for("destination")
        t.type(dos_path(destination))
        t.key("Enter")
        t.wait_for("hit a key to start unpacking...")
        t.key("x")
        t.wait_for("done!  press any key to exit!")
        t.key("x")
        return t, t.exit_code()

    def check_installed(self, entries, destination):
        directory = destination
        for kind, name, source in entries:
            if kind == "dir":
                directory = os.path.join(destination, name)
                self.assertTrue(os.path.isdir(directory), name)
                continue
            body = open(source, "rb").read()
            if kind == "word":
                name = name[:-1] + "C"
                self.assertFalse(os.path.exists(os.path.join(directory, name[:-1] + "_")))
            with open(os.path.join(directory, name), "rb") as f:
                self.assertEqual(f.read(), body, name)

    def assert_blank(self, t):
        rows = t.screen()[:25]
        self.assertEqual([r[:80].strip() for r in rows], [""] * 25, "\n".join(rows))


class Demo(TerminalCase):
    def test_demo_installs_in_a_terminal(self):
        destination = os.path.join(self.work, "OUT")
        t, code = self.install(DEMO, destination)
        self.assertEqual(code, 0)
        self.check_installed(list_entries(os.path.join(SOURCE, "demo", "demo.lst")),
                             destination)
        self.assertFalse(os.path.exists(os.path.join(self.work, "run", "TEMPINST.ZOV")))
        self.assert_blank(t)

    def test_word_coded_entry_and_25_entries(self):
        src = os.path.join(self.work, "src")
        os.makedirs(src)
        lines = []
        for n in range(1, 24):
            body = bytes((n * k) & 0xFF for k in range(n * 301))
            open(os.path.join(src, "F%02d.BIN" % n), "wb").write(body)
            lines.append("file F%02d.BIN" % n)
        lines.insert(10, "dir SUB")
        open(os.path.join(src, "tool.exe"), "wb").write(bytes(range(256)) * 9 + b"\x00\xff")
        lines.append("word TOOL.EX_ tool.exe")
        list_file = os.path.join(src, "pkg.lst")
        open(list_file, "w").write("\n".join(lines) + "\n")
        package = os.path.join(self.work, "PKG")
        subprocess.run([RELPACK, "build", list_file, "-o", package, "--stub", STUB,
                        "--releaser", "E2E"], check=True, capture_output=True)
        destination = os.path.join(self.work, "DEST")
        t, code = self.install(package, destination)
        self.assertEqual(code, 0)
        self.check_installed(list_entries(list_file), destination)
        self.assert_blank(t)


class BareStub(TerminalCase):
    def test_alone_it_has_an_empty_payload(self):
        t = self.start(STUB)
        self.assertEqual(t.exit_code(), 0)
        screen = "\n".join(t.screen())
        self.assertIn("Separated Installation Package Archive From Executable...".lower(),
                      screen.lower())
        self.assertNotIn("file allocation", screen)
        self.assertFalse(os.path.exists(os.path.join(self.work, "TEMPINST.ZOV")))  # gone too

    def stub_with(self, extra, base=STUB):
        stub = os.path.join(self.work, "S%d" % os.getpid())  # a process name of its own
        shutil.copy(base, stub)
        with open(stub, "ab") as f:
            f.write(b"\x55" * extra)
        return stub

    def declared(self):
        out = subprocess.run([RELPACK, "list", STUB], check=True, capture_output=True,
                             text=True).stdout
        line = next(l for l in out.splitlines() if "declares" in l)
        return int(line.split("declares ")[1].split(":")[0])

    def test_short_payload_is_refused(self):
        stub = self.stub_with(self.declared() - 1)
        t = self.start(stub)
        self.assertEqual(t.exit_code(), 100)
        screen = t.screen()
        self.assertTrue(any(r.startswith("damaged package: SETUP.CFG fails its check") for r in screen), screen)
        self.assertTrue(any("Runtime error 100 at 0002:0100." in r for r in screen), screen)
        self.assertFalse(os.path.exists(os.path.join(self.work, "TEMPINST.ZOV")))

    def test_a_sound_package_goes_on_and_a_signal_breaks(self):
        stub = self.stub_with(0, DEMO)
        t = self.start(stub)
        t.wait_for("destination")
        subprocess.run(["pkill", "-TERM", "-x", os.path.basename(stub)], check=False)
        self.assertEqual(t.exit_code(), 255)
        self.assertTrue(any("^C" in r for r in t.screen()))

    def test_needs_a_terminal_of_80x25(self):
        t = self.start(STUB + " 2> err.txt", width=60, height=20)
        self.assertEqual(t.exit_code(), 1)
        err = open(os.path.join(self.work, "err.txt")).read()
        self.assertEqual(len(err.strip().splitlines()), 1, err)
        self.assertFalse(os.path.exists(os.path.join(self.work, "TEMPINST.ZOV")))
        r = subprocess.run(["setsid", STUB], cwd=self.work, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(len(r.stderr.strip().splitlines()), 1, r.stderr)
        self.assertFalse(os.path.exists(os.path.join(self.work, "TEMPINST.ZOV")))


class Trace(unittest.TestCase):
    """The text memory at every key read of a scripted demo run, against the golden
    trace; RELINST_RECORD=1 records it anew."""

    KEYS = "nothere\\\\deeper\\r\n" + "\\b" * 21 + "install\\r\nx\nx\n"

    def test_demo_trace_matches_the_golden_one(self):
        work = tempfile.mkdtemp(prefix="relinst-trace-")
        try:
            drive = os.path.join(work, "drive")
            os.makedirs(os.path.join(drive, "RUN"))
            package = os.path.join(drive, "DEMO")
            subprocess.run([RELPACK, "build", os.path.join(SOURCE, "demo", "demo.lst"),
                            "-o", package, "--stub", SCRIPT_STUB, "--releaser", "DEMOCREW",
                            "--date", "31-08-97", "--time", "00:14"],
                           check=True, capture_output=True)
            keys = os.path.join(work, "keys")
            open(keys, "w").write(self.KEYS)
            trace = os.path.join(work, "trace")
            env = dict(os.environ, RELINST_DRIVE_C=drive, RELINST_START_DIR="C:\\RUN",
                       RELINST_KEY_FILE=keys, RELINST_TRACE_DIR=trace)
            r = subprocess.run([package], env=env, capture_output=True)
            self.assertEqual(r.returncode, 0, r.stderr)
            shots = sorted(f for f in os.listdir(trace) if f.endswith(".SNP"))
            screens = {f[:-4] + ".bin": open(os.path.join(trace, f), "rb").read()[:4000]
                       for f in shots}
            if os.environ.get("RELINST_RECORD"):
                shutil.rmtree(GOLDEN, ignore_errors=True)
                os.makedirs(GOLDEN)
                for name, screen in screens.items():
                    open(os.path.join(GOLDEN, name), "wb").write(screen)
            golden = sorted(os.listdir(GOLDEN))
            self.assertEqual(sorted(screens), golden)
            for name in golden:
                self.assertEqual(screens[name], open(os.path.join(GOLDEN, name), "rb").read(),
                                 "screen %s differs (tests/tools/trace_png turns both into "
                                 "PNGs)" % name)
            # The installed files are the demo's, whatever the screens show.
            entries = list_entries(os.path.join(SOURCE, "demo", "demo.lst"))
            self.assertEqual(open(os.path.join(drive, "RUN", "INSTALL", "EXTRAS", "SETUP.CFG"),
                                  "rb").read(), open(entries[-1][2], "rb").read())
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    unittest.main(argv=[sys.argv[0]] + sys.argv[1:], verbosity=2)
