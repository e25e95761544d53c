#!/usr/bin/env python3
"""The Windows stub for real: packages built with --target windows, run by wine in a
tmux pane (a real console: wine draws it on the pane) and without one. The screen at
every key read is compared with the host's screen trace of the same keys, cell by cell:
each character and its colours as wine draws them; what a package installs, with
`relpack extract`'s tree. Skipped (77) where wine or the Windows stub is missing. Run
one case: windows_tests.py Class.test_name; list them: windows_tests.py --list."""
import fcntl
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "common"))
import packages  # noqa: E402
import pycases  # noqa: E402

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "dos"))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "freedos"))
import dosbox  # noqa: E402  (the harness snapshot reader)
import dos_tests  # noqa: E402
import freedos_tests  # noqa: E402

BUILD = packages.BUILD
SOURCE = packages.SOURCE
RELPACK = packages.RELPACK
STUB = os.path.join(BUILD, "relinst-win.exe")
WINE = shutil.which("wine")
PREFIX = os.path.join(BUILD, "wine-prefix")

# Code page 437 as the console draws it, to read the pane back as DOS bytes.
CP437 = bytes(range(256)).decode("cp437")
FROM_UNICODE = {ch: i for i, ch in enumerate(CP437)}
FROM_UNICODE.update({"\u263a": 1, "\u263b": 2, "\u2665": 3, "\u2666": 4, "\u2663": 5,
                     "\u2660": 6, "\u2022": 7, "\u25d8": 8, "\u25cb": 9, "\u25d9": 10,
                     "\u2642": 11, "\u2640": 12, "\u266a": 13, "\u266b": 14, "\u263c": 15,
                     "\u25ba": 16, "\u25c4": 17, "\u2195": 18, "\u203c": 19, "\u00b6": 20,
                     "\u00a7": 21, "\u25ac": 22, "\u21a8": 23, "\u2191": 24, "\u2193": 25,
                     "\u2192": 26, "\u2190": 27, "\u221f": 28, "\u2194": 29, "\u25b2": 30,
                     "\u25bc": 31, "\u2302": 127, " ": 32})
# ANSI colour numbers (as wine writes them) to the PC's colour numbers.
ANSI_TO_PC = [0, 4, 2, 6, 1, 5, 3, 7]
WIDTH = 80


def skip_reason():
    if not WINE:
        return "wine is not installed"
    if not os.path.exists(STUB):
        return f"{STUB} has not been built (the mingw-w64 cross compiler is missing)"
    if not shutil.which("tmux"):
        return "tmux is not installed"
    return None


def wine_env():
    env = dict(os.environ, WINEPREFIX=PREFIX, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    env.pop("DISPLAY", None)
    return env


def drive_c():
    """Wine's drive C:, made on first use (by one case while the others wait)."""
    folder = os.path.join(PREFIX, "drive_c")
    os.makedirs(BUILD, exist_ok=True)
    with open(os.path.join(BUILD, "wine-prefix.lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.isdir(os.path.join(folder, "windows")):
            subprocess.run(["wineboot", "-i"], env=wine_env(), capture_output=True, timeout=300)
            subprocess.run(["wineserver", "-w"], env=wine_env(), capture_output=True, timeout=300)
    return folder


def build(package, source, *extra):
    subprocess.run([RELPACK, "build", source, "-o", package, "--target", "windows", *extra],
                   check=True, capture_output=True)


def key_bursts(script):
    """A key script's keys in order, one character each (the script stub's notation)."""
    keys = []
    for line in script.split("\n"):
        k = 0
        while k < len(line):
            if line[k] == "\\" and k + 1 < len(line):
                keys.append({"r": "\r", "b": "\b", "\\": "\\"}[line[k + 1]])
                k += 2
            else:
                keys.append(line[k])
                k += 1
    return keys


def parse_pane(escaped):
    """A pane captured with its colours (tmux capture-pane -e) as 4000 bytes of text
    memory: each cell's code page 437 character and the attribute its colours give."""
    screen = bytearray()
    foreground, background = 7, 0  # tmux carries the colours from line to line
    for line in escaped.split("\n")[:25]:
        cells = []
        for token in re.findall(r"\x1b\[[0-9;]*m|.", line):
            if token.startswith("\x1b["):
                codes = [int(c) if c else 0 for c in token[2:-1].split(";")]
                for c in codes:
                    if c == 0:
                        foreground, background = 7, 0
                    elif c == 39:
                        foreground = 7
                    elif c == 49:
                        background = 0
                    elif 30 <= c <= 37:
                        foreground = ANSI_TO_PC[c - 30]
                    elif 90 <= c <= 97:
                        foreground = ANSI_TO_PC[c - 90] + 8
                    elif 40 <= c <= 47:
                        background = ANSI_TO_PC[c - 40]
                    elif 100 <= c <= 107:
                        background = ANSI_TO_PC[c - 100]
                continue
            cells.append((FROM_UNICODE.get(token, ord("?")), foreground | background << 4))
        cells = cells[:80] + [(32, 7)] * (80 - len(cells[:80]))
        for character, attribute in cells:
            screen += bytes((character, attribute))
    screen += bytes((32, 7)) * (2000 - len(screen) // 2)
    return bytes(screen)


def visible(screen):
    """Text memory as wine's console shows it on a terminal: every character, and the
    colours that wine draws faithfully. A blinking cell's colours are shown without the
    blink bit and a blank's foreground is left out (nothing shows it). Wine draws the
    PC's grey as the terminal's default colour and, when it switches to it, switches the
    background to the default too; it also draws a line's last cell and the next line's
    first two in the background it set last. So a cell's background counts where its
    foreground is not grey and it is not at a line's end; the console itself holds the
    right colours (WriteConsoleOutputW is given them)."""
    out = bytearray()
    for k in range(0, len(screen), 2):
        character, attribute = screen[k], screen[k + 1] & 0x7F
        column = k // 2 % 80
        blank = character in (0, 32, 255)
        if blank:
            character, attribute = 32, attribute & 0x70
        if column in (0, 1, 79) or (not blank and attribute & 0x0F == 7):
            attribute &= 0x0F
        out += bytes((character, attribute))
    return bytes(out)


class Console:
    """A command under wine in an 80x25 tmux pane of a private server."""

    def __init__(self, command, cwd):
        self.socket = "relinst-win-%d-%d" % (os.getpid(), time.monotonic_ns())
        self.done = os.path.join(cwd, ".exit-code")
        inner = "%s; echo $? > %s; sleep 600" % (command, self.done)
        env = wine_env()
        # The settings go in through tmux itself: wine started below a second shell
        # takes Ctrl-C as the terminal's interrupt, which ends the pane.
        settings = []
        for k, v in env.items():
            if k.startswith("WINE"):
                settings += ["-e", f"{k}={v}"]
        subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null", "new-session", "-d", "-x", str(WIDTH),
                        "-y", "25", "-c", cwd] + settings + [inner], check=True, env=env)
        subprocess.run(["tmux", "-L", self.socket, "set", "-g", "status", "off"], capture_output=True)

    def tmux(self, *args):
        return subprocess.run(["tmux", "-L", self.socket] + list(args), check=True,
                              capture_output=True, text=True).stdout

    def screen(self):
        return parse_pane(self.tmux("capture-pane", "-p", "-e", "-N"))

    def text(self):
        return self.tmux("capture-pane", "-p")

    def redrawn_screen(self):
        """The pane once wine has drawn the console whole again: its updates of a part
        of a line can leave a background colour behind, its full redraw of a resized
        window does not."""
        self.tmux("resize-window", "-x", "80", "-y", "26")
        time.sleep(0.2)
        self.tmux("resize-window", "-x", "80", "-y", "25")
        time.sleep(0.4)
        return self.screen()

    def wait_for_screen(self, expected, where, shown=lambda screen: screen, timeout=30):
        """Waits until the console shows the text of expected, then compares every
        cell's character and colours after a full redraw; shown may leave a part of
        both out."""
        want = visible(shown(expected))
        deadline = time.monotonic() + timeout
        got = None
        while time.monotonic() < deadline:
            got = visible(shown(self.screen()))
            if got[::2] == want[::2]:
                got = visible(shown(self.redrawn_screen()))
                if got == want:
                    return
            time.sleep(0.05)
        diffs = [(k // 2 % 80 + 1, k // 160 + 1, got[k], got[k + 1], want[k + 1])
                 for k in range(0, 4000, 2) if got[k:k + 2] != want[k:k + 2]][:8]
        rows = sorted({d[1] for d in diffs})
        raise AssertionError(f"{where}: the console differs in rows {rows}; cells (column, row, "
                             f"character, shown attribute, expected): {diffs}")

    def wait_for_text(self, text, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.text():
                return
            time.sleep(0.1)
        raise AssertionError(f"{text!r} never appeared:\n{self.text()}")

    def type(self, key):
        if key == "\r":
            self.tmux("send-keys", "Enter")
        elif key == "\b":
            self.tmux("send-keys", "BSpace")
        else:
            self.tmux("send-keys", "-l", key)

    def exit_code(self, timeout=60):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if os.path.exists(self.done) and open(self.done).read().strip():
                return int(open(self.done).read())
            time.sleep(0.1)
        raise AssertionError("the program did not end:\n" + self.text())

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"], capture_output=True)


class WindowsCase(unittest.TestCase):
    def setUp(self):
        reason = skip_reason()
        if reason:
            self.skipTest(reason)
        self.drive = drive_c()
        self.work = tempfile.mkdtemp(prefix="relinst-win-", dir=self.drive)
        self.consoles = []

    def tearDown(self):
        for c in self.consoles:
            c.close()
        shutil.rmtree(self.work, ignore_errors=True)

    def dos(self, *parts):
        """The Windows path of a folder below this case's work folder on drive C:."""
        return "C:\\" + "\\".join([os.path.relpath(self.work, self.drive)] + list(parts)).upper()

    def console(self, command, cwd=None):
        c = Console(command, cwd or self.work)
        self.consoles.append(c)
        return c

    def run_package(self, package, *arguments):
        return subprocess.run([WINE, package, *arguments], env=wine_env(), cwd=self.work,
                              capture_output=True, stdin=subprocess.DEVNULL, timeout=120)


class PlatformCheck(WindowsCase):
    def test_contract_table_under_wine(self):
        """The backend contract's cases, as the host's unit tests and DOS's CHECK.EXE run
        them, on the Windows backend: started as C:\\CHECK.EXE from C:\\ with an empty
        C:\\WORK."""
        check = os.path.join(BUILD, "tests", "windows-check.exe")
        self.assertTrue(os.path.exists(check), f"{check} has not been built")
        shutil.rmtree(os.path.join(self.drive, "WORK"), ignore_errors=True)
        os.mkdir(os.path.join(self.drive, "WORK"))
        shutil.copyfile(check, os.path.join(self.drive, "CHECK.EXE"))
        try:
            run = subprocess.run([WINE, "CHECK.EXE"], env=wine_env(), cwd=self.drive,
                                 capture_output=True, text=True, timeout=120)
        finally:
            shutil.rmtree(os.path.join(self.drive, "WORK"), ignore_errors=True)
            os.remove(os.path.join(self.drive, "CHECK.EXE"))
        lines = run.stdout.splitlines()
        self.assertEqual([l for l in lines if l.startswith("FAIL")], [])
        self.assertGreater(len([l for l in lines if l.startswith("ok ")]), 100)
        self.assertGreaterEqual(len([l for l in lines if l.startswith("case ")]), 7)
        self.assertEqual(run.returncode, 0)


class Interactive(WindowsCase):
    def test_demo_trace_at_every_key_read_and_the_files_installed(self):
        """The keys of the golden trace, typed one by one: before each key the console
        shows what the host's script front end showed at that key read; the refusal's
        reason names the path as each host names it, so the log window is left out
        while one stands."""
        host_work = tempfile.mkdtemp(prefix="relinst-host-")
        trace, _ = packages.host_trace(host_work, packages.TRACE_KEYS)
        shots, _ = dosbox.read_trace(trace)
        shutil.rmtree(os.path.join(self.drive, "RUN"), ignore_errors=True)
        os.makedirs(os.path.join(self.drive, "RUN"), exist_ok=True)
        with open(os.path.join(self.drive, *packages.IN_THE_WAY), "w") as f:
            f.write("in the way")
        package = os.path.join(self.work, "DEMO.EXE")
        build(package, os.path.join(SOURCE, "demo", "demo.lst"), "--releaser", "DEMOCREW",
              "--date", "31-08-97", "--time", "00:14")
        try:
            keys = key_bursts(packages.TRACE_KEYS)
            self.assertEqual(len(keys), len(shots))
            c = self.console("wine " + package, cwd=os.path.join(self.drive, "RUN"))
            reasons = 0
            for number, (shot, key) in enumerate(zip(shots, keys), 1):
                expected = shot.screen
                if b"is a file" in packages.log_window(expected)[::2]:
                    reasons += 1
                    c.wait_for_text("C:\\RUN\\NOTES is a file")
                    c.wait_for_screen(expected, f"key read {number}", packages.without_log_window)
                else:
                    c.wait_for_screen(expected, f"key read {number}")
                c.type(key)
            self.assertEqual(reasons, 27)
            self.assertEqual(c.exit_code(), 0)
            self.assertEqual(pycases.tree(os.path.join(self.drive, "RUN", "INSTALL")),
                             packages.expected_tree(package))
        finally:
            shutil.rmtree(host_work, ignore_errors=True)
            shutil.rmtree(os.path.join(self.drive, "RUN"), ignore_errors=True)

    def test_25_entries_install_at_a_windows_path(self):
        source = tempfile.mkdtemp(prefix="full-", dir=self.work)
        package = os.path.join(self.work, "FULL.EXE")
        build(package, packages.make_full_index_source(source), "--releaser", "TESTERS")
        c = self.console("wine " + package)
        c.wait_for_text("destination")
        destination = self.dos("GAMES", "FULL")
        for key in destination + "\r":
            c.type(key)
        c.wait_for_text("hit a key to start unpacking")
        c.type(" ")
        c.wait_for_text("press any key to exit")
        c.type(" ")
        self.assertEqual(c.exit_code(), 0)
        self.assertEqual(pycases.tree(os.path.join(self.work, "GAMES", "FULL")),
                         packages.expected_tree(package))

    def test_ctrl_c_at_the_prompt_ends_with_255_and_leaves_nothing(self):
        package = os.path.join(self.work, "DEMO.EXE")
        build(package, os.path.join(SOURCE, "demo", "demo.lst"), "--releaser", "TESTERS")
        before = sorted(os.listdir(self.work))
        c = self.console("wine " + package)
        c.wait_for_text("destination")
        for key in self.dos("NEVER"):
            c.type(key)
        c.tmux("send-keys", "C-c")
        self.assertEqual(c.exit_code(), 255)
        self.assertIn("^C", c.text())
        self.assertEqual(sorted(n for n in os.listdir(self.work) if n != ".exit-code"), before)


class Unattended(WindowsCase):
    def test_to_check_and_list_without_a_console(self):
        package = os.path.join(self.work, "DEMO.EXE")
        build(package, os.path.join(SOURCE, "demo", "demo.lst"), "--releaser", "TESTERS")
        # --to a Windows path, its parents made, with %VARIABLE% expanded.
        os.environ["RELINST_OUT"] = self.dos()
        try:
            run = self.run_package(package, "--to", "%RELINST_OUT%\\NEW\\DEMO")
        finally:
            del os.environ["RELINST_OUT"]
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertIn(b"16 files and 1 directory installed in " + self.dos("NEW", "DEMO").encode(),
                      run.stdout)
        self.assertEqual(pycases.tree(os.path.join(self.work, "NEW", "DEMO")),
                         packages.expected_tree(package))
        listing = self.run_package(package, "--list")
        self.assertEqual(listing.returncode, 0)
        for name in (b"PLAYER.EXE", b"README.TXT", b"EXTRAS"):
            self.assertIn(name, listing.stdout)
        check = self.run_package(package, "--check")
        self.assertEqual((check.returncode, check.stdout.strip()), (0, b"relinst: the package is sound"))
        damaged = os.path.join(self.work, "BAD.EXE")
        data = bytearray(open(package, "rb").read())
        data[-100] ^= 0x55
        open(damaged, "wb").write(data)
        check = self.run_package(damaged, "--check")
        self.assertEqual(check.returncode, 100)
        self.assertIn(b"damaged", check.stderr)
        self.assertEqual(sorted(os.listdir(self.work)), ["BAD.EXE", "DEMO.EXE", "NEW"])

    def test_relpack_reads_the_windows_package(self):
        package = os.path.join(self.work, "DEMO.EXE")
        build(package, os.path.join(SOURCE, "demo", "demo.lst"), "--releaser", "TESTERS")
        verify = subprocess.run([RELPACK, "verify", package], capture_output=True, text=True)
        self.assertEqual(verify.returncode, 0, verify.stderr)
        self.assertIn("Windows PE", verify.stdout)
        named = subprocess.run([RELPACK, "build", os.path.join(SOURCE, "demo", "demo.lst"),
                                "-o", os.path.join(self.work, "DEMO"), "--target", "windows",
                                "--releaser", "TESTERS"], capture_output=True, text=True)
        self.assertEqual(named.returncode, 1)
        self.assertIn("must be named NAME.exe", named.stderr)


def dual_skip_reason():
    """Why the one file for DOS and Windows cannot be built here, or None."""
    if not os.path.exists(os.path.join(BUILD, "relinst.exe")):
        return "this build has no DOS stub"
    return skip_reason()


def build_dual(package, source=None):
    """The one .EXE for DOS and Windows: the demo, or a package of source."""
    subprocess.run([RELPACK, "build", source or os.path.join(SOURCE, "demo", "demo.lst"), "-o", package,
                    "--target", "dos", "--windows", "--releaser", "TESTERS", "--date", "01-02-03",
                    "--time", "04:05"], check=True, capture_output=True)


class DualFile(WindowsCase):
    """One INSTALL.EXE that DOS runs as the DOS installer (the MZ image in front) and
    Windows as the Windows one (the PE program behind it), reading one payload."""

    def test_relpack_reads_it_and_wine_installs_it(self):
        if dual_skip_reason():
            self.skipTest(dual_skip_reason())
        package = os.path.join(self.work, "INSTALL.EXE")
        build_dual(package)
        verify = subprocess.run([RELPACK, "verify", package], capture_output=True, text=True)
        self.assertEqual(verify.returncode, 0, verify.stderr)
        self.assertIn("DOS MZ and Windows PE", verify.stdout)
        data = open(package, "rb").read()
        lfanew = int.from_bytes(data[0x3C:0x40], "little")
        self.assertEqual(data[lfanew:lfanew + 4], b"PE\0\0")
        self.assertEqual(int.from_bytes(data[8:10], "little"), 4, "a 64-byte MZ header")
        run = self.run_package(package, "--to", self.dos("DEST"))
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(pycases.tree(os.path.join(self.work, "DEST")), packages.expected_tree(package))
        # A changed byte in the Windows program is refused, by the Windows stub and verify.
        damaged = os.path.join(self.work, "BAD.EXE")
        bad = bytearray(data)
        bad[lfanew + 0x2000] ^= 1
        open(damaged, "wb").write(bad)
        self.assertEqual(self.run_package(damaged, "--check").returncode, 100)
        self.assertEqual(subprocess.run([RELPACK, "verify", damaged], capture_output=True).returncode, 3)


class DualFileInDosBox(dos_tests.PackageCase):
    def test_the_one_exe_installs_in_dosbox(self):
        if dual_skip_reason():
            self.skipTest(dual_skip_reason())
        build_dual(self.path("INSTALL.EXE"))
        expected = packages.expected_tree(self.path("INSTALL.EXE"))
        result, shots, final = self.harness("INSTALL.EXE", packages.DEMO_KEYS)
        self.assertEqual((result["exit"], result["exhausted"]), (0, 0))
        self.assertEqual(len(shots), 10)
        self.assertInstalled(expected)


class DualFileOnFreeDos(freedos_tests.FreeDosCase):
    def package(self, name, source=None, folder=None):
        target = os.path.join(folder or self.drive, name)
        build_dual(target, source)
        return packages.expected_tree(target)

    def test_the_one_exe_installs_on_freedos(self):
        if dual_skip_reason():
            self.skipTest(dual_skip_reason())
        _, (code, result, shots, final, where) = freedos_tests.Installer.install(self, "INSTALL.EXE")
        self.assertEqual(len(shots), 10)
        self.assertDosUsable(final, where)


if __name__ == "__main__":
    sys.exit(pycases.main(__name__))
