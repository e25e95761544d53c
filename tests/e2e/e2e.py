#!/usr/bin/env python3
"""End-to-end runs of the real host stub: in a real terminal (tmux) for what the screen
shows, in a pseudo-terminal of its own for every byte it sends and the terminal it
hands back, and the golden screen trace of a scripted demo run. What a package
installs is checked against what `relpack extract` takes out of it. Run one case:
e2e.py Class.test_name; list them: e2e.py --list."""
import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "common"))
import packages  # noqa: E402
import pycases  # noqa: E402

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


tree = pycases.tree


def project_version():
    """The version that CMakeLists.txt gives the project."""
    text = open(os.path.join(SOURCE, "CMakeLists.txt")).read()
    return text.split("project(relinst VERSION ", 1)[1].split()[0]


def host_names(root):
    """Every name below root as the host holds it, relative to root."""
    names = []
    for folder, dirs, files in os.walk(root):
        names += [os.path.relpath(os.path.join(folder, n), root) for n in dirs + files]
    return names


def extracted(package, work):
    """What relpack takes out of package, as tree() gives it."""
    out = tempfile.mkdtemp(prefix="expect-", dir=work)
    subprocess.run([RELPACK, "extract", package, out], check=True, capture_output=True)
    return tree(out)


class Pty:
    """A program in a new pseudo-terminal of columns x rows, started in cwd; standard
    output (or error) goes to a file instead when one is named. Output holds every byte
    the terminal received."""

    def __init__(self, argv, cwd, columns, rows, stdout=None, stderr=None, env=None):
        self.output = b""
        self.ended = False
        self.pid, self.master = pty.fork()
        if self.pid == 0:
            try:
                fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
                os.chdir(cwd)
                for name, fd in ((stdout, 1), (stderr, 2)):
                    if name:
                        os.dup2(os.open(name, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644), fd)
                os.execve(argv[0], argv, terminal_env(env))
            finally:
                os._exit(121)

    def read_until(self, text, timeout=10):
        """Reads until text (bytes) has come or the time is up; true if it came."""
        deadline = time.time() + timeout
        while text not in self.output and time.time() < deadline:
            if not select.select([self.master], [], [], 0.05)[0]:
                continue
            try:
                chunk = os.read(self.master, 4096)
            except OSError:  # the other side closed
                chunk = b""
            if not chunk:
                break
            self.output += chunk
        return text in self.output

    def type(self, keys):
        os.write(self.master, keys)

    def finish(self, timeout=15):
        """Reads to the end; the exit code, or -1 if killed by a signal or still running."""
        self.read_until(b"\0never\0", timeout)
        for _ in range(100):
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid:
                self.ended = True
                return os.WEXITSTATUS(status) if os.WIFEXITED(status) else -1
            time.sleep(0.05)
        self.close()
        return -1

    def close(self):
        if not self.ended:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
            self.ended = True
        if self.master >= 0:
            os.close(self.master)
            self.master = -1


def terminal_env(overrides=None):
    """The environment of a run in a terminal: one that says it has 24-bit colour, as
    the terminals of these tests have, unless overrides (None: unset) say otherwise."""
    env = dict(os.environ, COLORTERM="truecolor", TERM="xterm-256color")
    env.pop("NO_COLOR", None)
    for name, value in (overrides or {}).items():
        if value is None:
            env.pop(name, None)
        else:
            env[name] = value
    return env


class Terminal:
    """A command in a tmux pane of 100x30 on a private server; env as terminal_env takes
    it (TERM is tmux's own)."""

    def __init__(self, command, cwd, width=100, height=30, env=None):
        self.socket = "relinst-e2e-%d-%d" % (os.getpid(), id(self))
        self.rc_file = os.path.join(cwd, ".rc")
        settings = dict(terminal_env(env))
        names = ["COLORTERM", "NO_COLOR"] + list((env or {}).keys())
        names = list(dict.fromkeys(names))
        prefix = " ".join(["-u %s" % n for n in names if n not in settings] +
                          ["%s=%s" % (n, shlex.quote(settings[n])) for n in names if n in settings])
        shell = "env %s %s; echo $? > %s; sleep 120" % (prefix, command, self.rc_file)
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
        self.work = tempfile.mkdtemp(prefix="relinst-e2e-")
        self.terminals = []
        self.ptys = []

    def tearDown(self):
        for t in self.terminals:
            t.close()
        for p in self.ptys:
            p.close()
        subprocess.run(["chmod", "-R", "u+w", self.work], capture_output=True)
        shutil.rmtree(self.work, ignore_errors=True)

    def folder(self, name):
        path = os.path.join(self.work, name)
        os.makedirs(path, exist_ok=True)
        return path

    def start(self, command, cwd=None, **size):
        """command in a tmux pane (100x30 unless width and height say otherwise)."""
        if not shutil.which("tmux"):
            self.skipTest("tmux is not installed")
        t = Terminal(command, cwd or self.folder("."), **size)
        self.terminals.append(t)
        return t

    def pty(self, program, cwd=None, columns=80, rows=25, arguments=(), env=None, **files):
        """program, with arguments, in a pseudo-terminal of its own."""
        p = Pty([program] + list(arguments), cwd or self.work, columns, rows, env=env, **files)
        self.ptys.append(p)
        return p

    def install(self, package, destination, typed=None, **size):
        """Runs a package in the terminal, types the destination (its DOS name unless
        typed is given) and the two keys; returns (terminal, exit code)."""
        t = self.start(package, self.folder("run"), **size)
        t.wait_for("destination")
        t.type(typed or dos_path(destination))
        t.key("Enter")
        t.wait_for("hit a key to start unpacking...")
        t.key("x")
        t.wait_for("done!  press any key to exit!")
        t.key("x")
        return t, t.exit_code()

    def assert_blank(self, t, destination, files, directories=0):
        """The farewell: the cleared screen with only the closing line on top, in the
        terminal's own colours."""
        rows = t.screen()[:25]
        line = "relinst: %d files%s installed in %s" % (
            files, " and %d director%s" % (directories, "y" if directories == 1 else "ies")
            if directories else "", destination)
        self.assertEqual(rows[0], line)
        self.assertEqual([r[:80].strip() for r in rows[1:]], [""] * 24, "\n".join(rows))
        coloured = t.tmux("capture-pane", "-e", "-p").split("\n")[:25]
        self.assertFalse([r for r in coloured if "\x1b[48" in r or ";48;" in r],
                         "no explicit background on the cleared rows")

    def damaged_demo(self):
        """A copy of the demo whose last payload byte is changed (SETUP.CFG's body), so
        it ends with 100."""
        damaged = os.path.join(self.work, "DAMAGED")
        data = bytearray(open(DEMO, "rb").read())
        data[-1] ^= 1
        open(damaged, "wb").write(bytes(data))
        os.chmod(damaged, 0o755)
        return damaged

    def exists(self, *parts):
        return os.path.exists(os.path.join(self.work, *parts))

    def assert_installed_in_lower_case(self, destination, package):
        self.assertEqual(tree(destination), extracted(package, self.work))
        names = host_names(destination)
        self.assertEqual(names, [n.lower() for n in names], "made in lower case")
        self.assertEqual(os.listdir(self.folder("run")), [".rc"], "nothing left")


class Demo(TerminalCase):
    def test_demo_installs_in_a_terminal(self):
        # A Linux path, typed as such: its directory is made and the names in lower case.
        destination = os.path.join(self.work, "games")
        t, code = self.install(DEMO, destination, typed=destination)
        self.assertEqual(code, 0)
        self.assert_installed_in_lower_case(destination, DEMO)
        self.assert_blank(t, destination, 16, 1)

    def test_home_and_new_parents_are_made_as_linux_users_type_them(self):
        # "~/x" with HOME at a test folder; a path of three new levels, each one made.
        home = self.folder("home")
        for typed, destination in (("~/x", os.path.join(home, "x")),
                                   (os.path.join(self.work, "a", "b", "c"),
                                    os.path.join(self.work, "a", "b", "c"))):
            t = self.start("HOME=%s %s" % (home, DEMO), self.folder("run"))
            t.wait_for("destination")
            t.type(typed)
            t.key("Enter")
            t.wait_for("hit a key to start unpacking...")
            t.key("x")
            t.wait_for("done!  press any key to exit!")
            t.key("x")
            self.assertEqual(t.exit_code(), 0, typed)
            self.assertEqual(tree(destination), extracted(DEMO, self.work), typed)
            os.remove(os.path.join(self.folder("run"), ".rc"))

    def test_a_refused_destination_tells_why_and_keeps_the_typed_text(self):
        blocker = os.path.join(self.work, "plain")
        open(blocker, "w").write("a file where a level of the path goes")
        locked = self.folder("locked")
        os.chmod(locked, 0o555)
        # Root makes directories whatever the mode says: it runs the package as nobody.
        program = DEMO
        if os.geteuid() == 0:
            if not shutil.which("setpriv"):
                self.skipTest("root, and no setpriv to run as another user")
            os.chmod(self.work, 0o755)
            os.chmod(self.folder("run"), 0o777)
            program = "setpriv --reuid=65534 --regid=65534 --clear-groups " + DEMO
        cases = ((os.path.join(blocker, "sub"), blocker + " is a file"),
                 (blocker, blocker + " is a file"),
                 (os.path.join(locked, "new", "sub"),
                  "cannot make %s: permission denied" % os.path.join(locked, "new")))
        for typed, reason in cases:
            t = self.start(program, self.folder("run"))
            t.wait_for("destination")
            picture = t.screen()
            t.type(typed)
            t.key("Enter")
            t.wait_for(reason[:32].rstrip())
            time.sleep(0.3)
            shown = t.screen()
            window = "".join(shown[13 + k][46:78].ljust(32) for k in range(5))
            self.assertEqual(window.rstrip(), reason, typed)
            self.assertEqual(shown[7][36:79].rstrip("\u2591"), typed[-43:], "as typed")
            for row in list(range(8, 13)) + list(range(18, 25)):
                self.assertEqual(shown[row], picture[row], "row %d untouched" % (row + 1))
            # The next destination taken clears the reason.
            t.tmux("send-keys", *["BSpace"] * len(typed))
            t.type(self.folder("good"))
            os.chmod(self.folder("good"), 0o777)
            t.key("Enter")
            t.wait_for("hit a key to start unpacking...")
            self.assertNotIn(reason[-9:], "".join(t.screen()[13:18]))
            t.key("C-c")
            self.assertEqual(t.exit_code(), 255)
            t.close()
            os.remove(os.path.join(self.folder("run"), ".rc"))
        self.assertFalse(os.path.exists(os.path.join(locked, "new")))

    def test_a_long_destination_is_typed_whole(self):
        # 100 characters, far more than the field's 43 cells; Alt-Q on the way is ignored.
        destination = os.path.join(self.work, "My Games ")
        destination += "x" * (100 - len(destination))
        t = self.start(DEMO, self.folder("run"), width=200)
        t.wait_for("destination")
        t.type(destination[:50])
        t.key("M-q")
        t.type(destination[50:])
        t.key("Enter")
        t.wait_for("hit a key to start unpacking...")
        t.key("x")
        t.wait_for("done!  press any key to exit!")
        t.key("x")
        self.assertEqual(t.exit_code(), 0)
        self.assertEqual(len(destination), 100)
        self.assert_installed_in_lower_case(destination.lower(), DEMO)
        self.assertEqual(t.screen()[0], "relinst: 16 files and 1 directory installed in %s"
                         % destination.lower())

    def test_a_refused_long_destination_stays_in_its_row_and_ctrl_c_ends(self):
        open(os.path.join(self.work, "missing"), "w").write("a file: no directory below it")
        t = self.start(DEMO, self.folder("run"))
        t.wait_for("destination")
        picture = t.screen()
        typed = os.path.join(self.work, "missing", "y" * 60)
        t.type(typed)
        t.key("Enter")
        t.wait_for("is a file")
        time.sleep(0.3)
        shown = t.screen()
        self.assertEqual(shown[7][36:79], typed[-43:])
        for row in range(8, 25):
            if 13 <= row < 18:
                self.assertEqual(shown[row][:46].rstrip(), picture[row][:46].rstrip(),
                                 "row %d" % (row + 1))
            else:
                self.assertEqual(shown[row], picture[row], "row %d untouched" % (row + 1))
        t.key("C-c")
        self.assertEqual(t.exit_code(), 255)
        self.assertIn("^C", "\n".join(t.screen()[25:]), "^C below the picture")
        self.assertTrue(os.path.isfile(os.path.join(self.work, "missing")))
        self.assertEqual(os.listdir(self.folder("run")), [".rc"], "no temporary file left")

    def test_a_failure_is_told_in_words_after_the_terminal_is_handed_back(self):
        # A directory where a file goes, and a file where a directory goes.
        for blocker, make, code, words in (
                (os.path.join("extras", "game.dat"), os.makedirs, 5,
                 "cannot create %s: access denied (Runtime error 005 at 0003:0060)"),
                ("extras", lambda p: open(p, "w").write("a file"), 3,
                 "cannot enter %s: path not found (Runtime error 003 at 0003:0050)")):
            destination = os.path.join(self.work, "dest-%d" % code)
            os.makedirs(os.path.join(destination, "extras"), exist_ok=True)
            if blocker == "extras":
                os.rmdir(os.path.join(destination, "extras"))
            make(os.path.join(destination, blocker))
            t = self.start(DEMO, self.folder("run"), width=160)
            t.wait_for("destination")
            t.type(destination)
            t.key("Enter")
            t.wait_for("hit a key to start unpacking...")
            t.key("x")
            self.assertEqual(t.exit_code(), code)
            rows = t.screen()
            picture = "".join(r[:80].ljust(80) for r in rows[:25])
            self.assertIn("Runtime error %03d at " % code, picture, "in the picture, as on DOS")
            line = "relinst: " + words % os.path.join(destination, blocker)
            self.assertIn(line, [r.rstrip() for r in rows[25:]], "\n".join(rows))
            os.remove(os.path.join(self.folder("run"), ".rc"))

    def test_help_and_version_describe_the_package_and_touch_nothing(self):
        for option in ("--help", "-h"):
            run = self.pty(DEMO, arguments=[option])
            self.assertEqual(run.finish(), 0, option)
            self.assertIn(b"self-extracting release package for MS-DOS", run.output)
            self.assertIn(b"Released by DEMOCREW on 31-08-97 at 00:14; 17 entries.", run.output)
            for usage in (" --to DIR [-q]", " -d DIR [-q]", " --list", " --check",
                          " --version", " --help"):
                self.assertIn((DEMO + usage).encode(), run.output)
            self.assertNotIn(b"\x1b[", run.output, "nothing drawn")
        run = self.pty(DEMO, arguments=["--version"])
        self.assertEqual(run.finish(), 0)
        self.assertEqual(run.output.decode().splitlines(),
                         ["relinst " + project_version(),
                          DEMO + ": Released by DEMOCREW on 31-08-97 at 00:14; 17 entries."])
        self.assertEqual(os.listdir(self.work), [])

    def test_word_coded_entry_and_25_entries(self):
        src = self.folder("src")
        lines = []
        for n in range(1, 24):
            body = bytes((n * k) & 0xFF for k in range(n * 301))
            open(os.path.join(src, "F%02d.BIN" % n), "wb").write(body)
            lines.append("file F%02d.BIN" % n)
        lines.insert(10, "dir SUB")
        tool = bytes(range(256)) * 9 + b"\x00\xff"
        open(os.path.join(src, "tool.exe"), "wb").write(tool)
        lines.append("word TOOL.EX_ tool.exe")
        list_file = os.path.join(src, "pkg.lst")
        open(list_file, "w").write("\n".join(lines) + "\n")
        package = os.path.join(self.work, "PKG")
        subprocess.run([RELPACK, "build", list_file, "-o", package, "--stub", STUB,
                        "--releaser", "E2E"], check=True, capture_output=True)
        expected = extracted(package, self.work)
        self.assertEqual(len(expected), 25)
        self.assertEqual(expected["SUB\\TOOL.EXC".replace("\\", os.sep)], tool)
        destination = os.path.join(self.work, "dest")
        t, code = self.install(package, destination)
        self.assertEqual(code, 0)
        self.assertEqual(tree(destination), expected)
        self.assertFalse(self.exists("dest", "sub", "tool.ex_"))
        self.assert_blank(t, destination, 24, 1)

    def test_an_extended_key_ends_both_last_waits_and_a_signal_breaks(self):
        run = self.pty(DEMO)
        self.assertTrue(run.read_until(b"destination"), run.output)
        time.sleep(0.3)
        run.type(dos_path(os.path.join(self.work, "dest")).encode() + b"\r")
        self.assertTrue(run.read_until(b"start unpacking"), run.output)
        time.sleep(0.2)
        run.type(b"\x1b[A")  # an extended key: its second code ends the final wait too
        self.assertEqual(run.finish(), 0, run.output)
        self.assertEqual(tree(os.path.join(self.work, "dest")), extracted(DEMO, self.work))
        self.assertFalse(self.exists("tempinst.zov"))

        stopped = self.pty(DEMO)
        self.assertTrue(stopped.read_until(b"destination"), stopped.output)
        time.sleep(0.3)
        os.kill(stopped.pid, signal.SIGTERM)
        self.assertEqual(stopped.finish(), 255)
        self.assertTrue(stopped.output.endswith(b"\x1b[?25h\x1b[25;1H\r\r\n^C\r\r\n"),
                        stopped.output[-80:])

    def test_failure_report_goes_to_redirected_stdout_or_onto_the_screen(self):
        damaged = self.damaged_demo()
        report_file = os.path.join(self.work, "report.txt")
        redirected = self.pty(damaged, stdout=report_file)
        self.assertEqual(redirected.finish(), 100)
        with open(report_file, "rb") as f:
            report = f.read().decode("ascii")
        self.assertTrue(report.startswith("Runtime error 100 at "), report)
        self.assertEqual(len(report), 33)
        self.assertNotIn(b"Runtime error", redirected.output[:redirected.output.rfind(b"\x1b[?25h")],
                         "not in the picture")

        # In the picture as on DOS, then below it in words once the terminal is cooked
        # again (and adds its own CR to each line feed).
        on_screen = self.pty(damaged)
        self.assertEqual(on_screen.finish(), 100)
        restored = on_screen.output.rfind(b"\x1b[?25h")
        self.assertIn(b"Runtime", on_screen.output[:restored])
        self.assertEqual(on_screen.output[restored:],
                         b"\x1b[?25h\x1b[25;1H\r\r\nrelinst: damaged package: SETUP.CFG fails its"
                         b" check (" + report[:30].encode() + b")\r\n")


def temporary_files(folder):
    """The installer's temporary files in folder, in whatever case the host made them,
    and the files it writes under a name of their own until they are whole."""
    return [n for n in os.listdir(folder)
            if n.upper().startswith(("TEMPINS", "TEMPUNP")) or ".relinst-" in n]


class BareStub(TerminalCase):
    def test_alone_it_has_an_empty_payload_and_hands_the_terminal_back(self):
        t = self.start(STUB, self.folder("tmux"))
        self.assertEqual(t.exit_code(), 0)
        screen = "\n".join(t.screen())
        self.assertIn("Separated Installation Package Archive From Executable...".lower(),
                      screen.lower())
        self.assertNotIn("file allocation", screen)
        self.assertEqual(temporary_files(os.path.join(self.work, "tmux")), [])  # gone too

        run = self.pty(STUB, columns=100, rows=30)
        time.sleep(0.1)
        self.assertEqual(run.finish(), 0, run.output)
        out = run.output
        # Cleared, drawn from the top left; the first start-up message; the cursor put back
        # visible where the virtual cursor stands and the colours reset.
        self.assertTrue(out.startswith(b"\x1b[0m\x1b[2J\x1b[H"), out)
        self.assertIn(b"eparated ", out)
        self.assertIn(b"\x1b[38;2;", out, "24-bit colour")
        restore = out.rfind(b"\x1b[0m\x1b[")
        self.assertNotEqual(restore, -1)
        self.assertEqual(out[restore:], b"\x1b[0m\x1b[3;1H\x1b[0 q\x1b[?25h")
        lflag = termios.tcgetattr(run.master)[3]
        self.assertTrue(lflag & termios.ICANON, "cooked mode restored")
        self.assertTrue(lflag & termios.ECHO)
        self.assertEqual(temporary_files(self.work), [])

    def stub_with(self, extra, base=STUB):
        stub = os.path.join(self.work, "S%d" % os.getpid())
        shutil.copy(base, stub)
        with open(stub, "ab") as f:
            f.write(b"\x55" * extra)
        return stub

    def cut_demo(self, keep):
        stub = os.path.join(self.work, "CUT%d" % keep)
        shutil.copy(DEMO, stub)
        os.truncate(stub, keep)
        return stub

    def payload_offset(self):
        out = subprocess.run([RELPACK, "list", DEMO], check=True, capture_output=True,
                             text=True).stdout
        line = next(l for l in out.splitlines() if l.startswith("payload offset"))
        return int(line.split()[-1])

    def test_cut_payload_is_refused(self):
        # One byte short, and cut exactly at the payload offset: the index declares bytes
        # that the payload does not hold, so neither ends silently.
        for keep, name in ((os.path.getsize(DEMO) - 1, "SETUP.CFG"),
                           (self.payload_offset(), "{SCREEN}")):
            t = self.start(self.cut_demo(keep), self.folder("run%d" % keep))
            self.assertEqual(t.exit_code(), 100, keep)
            screen = t.screen()
            self.assertTrue(any(r.startswith("damaged package: %s fails its check" % name)
                                for r in screen), screen)
            self.assertTrue(any("Runtime error 100 at 0002:0100." in r for r in screen), screen)
            self.assertEqual(temporary_files(self.folder("run%d" % keep)), [])

    def test_a_sound_package_goes_on_and_a_signal_breaks(self):
        run = self.pty(self.stub_with(0, DEMO))
        self.assertTrue(run.read_until(b"destination"), run.output)
        time.sleep(0.3)
        os.kill(run.pid, signal.SIGTERM)
        self.assertEqual(run.finish(), 255)
        self.assertIn(b"^C", run.output)
        self.assertIn(b"\x1b[?25h", run.output)

    def test_needs_a_terminal_of_80x24(self):
        message = b"relinst: needs a terminal of at least 80x24"
        hint = b"--to DIR installs without a terminal"
        for columns, rows in ((79, 25), (80, 23)):
            run = self.pty(STUB, columns=columns, rows=rows)
            self.assertEqual(run.finish(), 1)
            self.assertIn(message + b"; this one is %dx%d; " % (columns, rows) + hint,
                          run.output)
            self.assertNotIn(b"\x1b[", run.output, "nothing drawn")
        err_file = os.path.join(self.work, "err.txt")
        run = self.pty(STUB, columns=60, rows=20, stderr=err_file)
        self.assertEqual(run.finish(), 1)
        err = open(err_file, "rb").read()
        self.assertEqual(err.count(b"\n"), 1, err)
        self.assertTrue(err.startswith(message), err)
        self.assertFalse(self.exists("TEMPINST.ZOV"))
        # No terminal at all.
        r = subprocess.run(["setsid", STUB], cwd=self.work, stdin=subprocess.DEVNULL,
                           capture_output=True, text=True)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stderr, "relinst: needs a terminal of at least 80x24 and has none; "
                         "--to DIR installs without a terminal\n")
        self.assertFalse(self.exists("TEMPINST.ZOV"))


class AnyTerminal(TerminalCase):
    """Terminals as they come: 80x24 (a stock terminal, tmux in a window of 25), a
    smaller one, and the means of colour each says it has."""

    def test_80x24_shows_rows_1_to_24_and_installs(self):
        destination = os.path.join(self.work, "d24")
        t = self.start(DEMO, self.folder("run"), width=80, height=24)
        t.wait_for("destination")
        picture = t.screen()
        self.assertEqual(len(picture[:24]), 24)
        # The picture's first row and its last written one (row 24) are both there.
        traced = open(os.path.join(GOLDEN, sorted(os.listdir(GOLDEN))[0]), "rb").read()
        first_row = "".join(chr(CP437_UNICODE_OF(b)) for b in traced[0:160:2])
        self.assertEqual(picture[0], first_row.rstrip(), picture[0])
        t.type(dos_path(destination))
        t.key("Enter")
        t.wait_for("hit a key to start unpacking...")
        t.key("x")
        t.wait_for("done!  press any key to exit!")
        t.key("x")
        self.assertEqual(t.exit_code(), 0)
        self.assertEqual(tree(destination), extracted(DEMO, self.work))

    def test_79x25_is_refused_with_its_size_and_the_way_out(self):
        t = self.start(DEMO, self.folder("run"), width=79, height=25)
        self.assertEqual(t.exit_code(), 1)
        self.assertIn("relinst: needs a terminal of at least 80x24; this one is 79x25; "
                      "--to DIR installs without a terminal", "".join(t.screen()[:2]))

    def capture(self, env):
        """The bare stub's run in `script`, in a terminal of 80x25: what it sent."""
        if not shutil.which("script"):
            self.skipTest("script is not installed")
        log = os.path.join(self.work, "typescript-%d" % len(os.listdir(self.work)))
        settings = terminal_env(env)
        subprocess.run(["script", "-q", "-e", "-c", "stty rows 25 cols 80; %s" % STUB, log],
                       cwd=self.folder("script"), env=settings, stdin=subprocess.DEVNULL,
                       capture_output=True, check=True, timeout=60)
        return open(log, "rb").read()

    def test_colour_modes_and_the_cursor_shape_given_back(self):
        # Per terminal: the SGR parameters that must come, and those that must not.
        truecolor, c256 = {38, 48, 2}, {38, 48, 5}
        ansi16 = set(range(30, 38)) | set(range(40, 48)) | set(range(90, 98))
        cases = (({}, truecolor, {5}),
                 ({"COLORTERM": None}, c256, {2}),
                 ({"COLORTERM": None, "TERM": "xterm"}, {32, 92, 40}, {38, 48}),
                 ({"NO_COLOR": "1"}, {0, 1}, ansi16 | {38, 48}),
                 ({"TERM": "dumb"}, {0, 1}, ansi16 | {38, 48}))
        for env, present, absent in cases:
            with self.subTest(env=env):
                out = self.capture(env).split(b"\nScript done")[0]
                self.assertIn(b"eparated", out)
                used = set()
                for params in re.findall(rb"\x1b\[([0-9;]*)m", out):
                    used |= {int(p) for p in params.split(b";") if p}
                self.assertEqual(present - used, set(), used)
                self.assertEqual(absent & used, set(), used)
                # The cursor's shape given back with the rest, at the very end.
                self.assertTrue(out.rstrip(b"\r\n").endswith(b"\x1b[0 q\x1b[?25h"), out[-40:])


def CP437_UNICODE_OF(byte):
    """The glyph of a code page 437 byte, as the terminal draws it."""
    return ord(bytes([byte]).decode("cp437")) if byte >= 32 and byte != 127 else ord(" ")


class Unattended(TerminalCase):
    """The host stub with no terminal at all: standard input, output and error not a
    terminal, and no controlling terminal either."""

    def run_package(self, package, *arguments, wrap=None):
        command = [package] + list(arguments)
        if wrap:
            command = wrap(command)
        run = subprocess.run(command, cwd=self.folder("run"), stdin=subprocess.DEVNULL,
                             capture_output=True, text=True, start_new_session=True)
        self.assertEqual(temporary_files(self.folder("run")), [], "no temporary file left")
        return run

    def test_to_a_new_nested_folder_installs_what_relpack_extracts(self):
        expected = extracted(DEMO, self.work)
        for option, quiet in (("--to", False), ("-d", True)):
            destination = os.path.join(self.work, option.strip("-"), "a", "b")
            run = self.run_package(DEMO, option, destination, *(["-q"] if quiet else []))
            self.assertEqual(run.returncode, 0, run.stderr)
            self.assertEqual(tree(destination), expected)
            self.assertEqual(run.stderr, "")
            if quiet:
                self.assertEqual(run.stdout, "")
                continue
            lines = run.stdout.splitlines()
            self.assertEqual(len(lines), 18, run.stdout)
            self.assertEqual(sorted(os.path.relpath(l, destination).rstrip("/").upper()
                                    for l in lines[:17]), sorted(expected))
            self.assertEqual(lines[17], "relinst: 16 files and 1 directory installed in "
                             + destination)
            self.assertNotIn("\x1b", run.stdout, "nothing drawn")

    def test_a_damaged_package_ends_with_100_and_writes_nothing(self):
        destination = os.path.join(self.work, "dest")
        run = self.run_package(self.damaged_demo(), "--to", destination)
        self.assertEqual(run.returncode, 100)
        self.assertEqual(run.stderr, "relinst: damaged package: SETUP.CFG fails its check "
                                     "(Runtime error 100 at 0002:0100)\n")
        self.assertFalse(os.path.exists(destination))

    def test_too_little_room_ends_with_101_before_anything_is_written(self):
        if not shutil.which("unshare"):
            self.skipTest("unshare is not installed")
        small = self.folder("small")
        destination = os.path.join(small, "game")
        # What the small folder holds afterwards is listed from inside its namespace.
        run = self.run_package(DEMO, "--to", destination, "-q", wrap=lambda c: [
            "unshare", "-Urm", "sh", "-c",
            'mount -t tmpfs -o size=64k none "$0" || exit 99; "$@"; code=$?; '
            'echo left: $(ls -A "$0"); exit $code', small] + c)
        if run.returncode == 99:
            self.skipTest("no tmpfs in a user namespace here: " + run.stderr)
        self.assertEqual(run.returncode, 101, run.stderr)
        # Free space is told for the level that exists, the folder the rest goes in.
        self.assertRegex(run.stderr, r"^relinst: needs 135 KB, [0-9]+ KB free on %s "
                         r"\(Runtime error 101 at 0005:0030\)\n$" % small)
        self.assertEqual(run.stdout, "left:\n", "nothing written, the destination not made")

    def test_the_prompt_refuses_a_destination_without_room(self):
        if not shutil.which("unshare"):
            self.skipTest("unshare is not installed")
        small = self.folder("small")
        t = self.start("unshare -Urm sh -c 'mount -t tmpfs -o size=64k none \"$0\" && exec "
                       "\"$1\"' %s %s" % (small, DEMO), self.folder("run"))
        t.wait_for("destination")
        t.type(dos_path(os.path.join(small, "game")))
        t.key("Enter")
        t.wait_for("needs 135 KB, ")
        screen = "\n".join(t.screen())
        self.assertRegex(screen, r"needs 135 KB, [0-9]+ KB free on")
        self.assertNotIn("hit a key to start unpacking", screen)

    def test_list_check_version_and_what_is_refused(self):
        run = self.run_package(DEMO, "--list")
        self.assertEqual(run.returncode, 0)
        rows = run.stdout.splitlines()
        self.assertEqual(rows[0], DEMO + ": Released by DEMOCREW on 31-08-97 at 00:14; 17 entries.")
        self.assertEqual(rows[2].split(), ["No.", "Kind", "Size", "Form", "Name", "Lands", "in", "Date", "Mode"])
        listed = subprocess.run([RELPACK, "list", DEMO], capture_output=True, text=True,
                                check=True).stdout.splitlines()
        self.assertEqual(rows[3:], listed[listed.index(rows[2]) + 1:])

        self.assertEqual((self.run_package(DEMO, "--check").returncode,
                          self.run_package(DEMO, "--check").stdout),
                         (0, "relinst: the package is sound\n"))
        damaged = self.run_package(self.damaged_demo(), "--check")
        self.assertEqual((damaged.returncode, damaged.stdout.count("\n"), damaged.stderr),
                         (100, 1, "relinst: damaged package: SETUP.CFG fails its check "
                                  "(Runtime error 100 at 0002:0100)\n"))

        version = self.run_package(DEMO, "--version")
        self.assertEqual((version.returncode, version.stdout.splitlines()[0]),
                         (0, "relinst " + project_version()))

        # Each refused command line names the word that does not fit.
        refused = lambda word: "%s: does not take \"%s\"" % (DEMO, word)
        for arguments, first in ((["/tmp/dest"], refused("/tmp/dest")),
                                 (["--bogus"], refused("--bogus")),
                                 (["--to"], "relinst: --to needs a folder: %s --to DIR" % DEMO),
                                 (["-d", ""], "relinst: -d needs a folder: %s -d DIR" % DEMO),
                                 (["--to", "-q"], "relinst: --to needs a folder: %s --to DIR" % DEMO),
                                 (["-q"], refused("-q")),
                                 (["--list", "--check"], refused("--check")),
                                 (["--list", "extra"], refused("extra")),
                                 (["--check", "-q"], refused("-q")),
                                 (["--to", "x", "--to", "y"], refused("--to")),
                                 (["--to", "x", "-q", "-q"], refused("-q")),
                                 (["--to", "x", "--version"], refused("--version"))):
            run = self.run_package(DEMO, *arguments)
            self.assertEqual(run.returncode, 2, arguments)
            self.assertEqual(run.stdout, "")
            self.assertEqual(run.stderr.splitlines(), [first, "usage: %s [--to DIR [-q] | --list | "
                             "--check | --version | --help]" % DEMO], arguments)
        self.assertEqual(os.listdir(self.folder("run")), [], "nothing made")

    def test_quiet_says_nothing_on_standard_output_even_when_it_fails(self):
        a_file = os.path.join(self.work, "a-file")
        open(a_file, "w").write("x")
        for arguments, code in (([os.path.join(self.work, "q")], 0), ([a_file], 3)):
            run = self.run_package(DEMO, "--to", *arguments, "-q")
            self.assertEqual((run.returncode, run.stdout), (code, ""), run.stderr)
            self.assertEqual(run.stderr.count("\n"), 1 if code else 0, run.stderr)

    def test_help_is_aligned_for_the_name_it_was_run_as(self):
        for name in ("P", "a-much-longer-package-name"):
            package = os.path.join(self.folder("named"), name)
            shutil.copy(DEMO, package)
            lines = self.run_package(package, "--help").stdout.splitlines()
            usage = [l for l in lines if l.startswith(("usage: " + package, "       " + package))]
            column = usage[0].index("installs in this terminal")
            self.assertEqual(len(usage), 7)
            for line in usage:
                self.assertEqual(line[column - 2:column], "  ", line)
                self.assertNotEqual(line[column], " ", line)
            continued = [l for l in lines[lines.index(usage[0]):] if l.startswith("   ") and
                         package not in l]
            self.assertEqual(len(continued), 3)
            for line in continued:
                self.assertEqual(len(line) - len(line.lstrip()), column, line)


class Trees(TerminalCase):
    """Release trees beyond one index of 25: four folder levels, executable files, files
    whose names end in "_" kept as they are, each file's own date or the release's."""

    def tree_package(self, entries, stamp=False):
        source = packages.make_tree_source(self.folder("src%d" % entries), entries)
        package = os.path.join(self.work, "TREE%d" % entries)
        subprocess.run([RELPACK, "build", source, "-o", package, "--target", "host", "--releaser", "TREES",
                        "--date", "01-02-03", "--time", "04:05"] + (["--stamp"] if stamp else []),
                       check=True, capture_output=True)
        expected = packages.tree_facts(source)
        if stamp:
            release = int(time.mktime((2003, 2, 1, 4, 5, 0, 0, 0, -1)))
            expected = {k: v and (v[0], release, v[2]) for k, v in expected.items()}
        return package, expected

    def test_unattended_installs_every_tree_with_its_dates_and_modes(self):
        for entries, stamp in ((26, True), (300, False), (5000, False)):
            package, expected = self.tree_package(entries, stamp)
            self.assertEqual(len(expected), entries)
            destination = os.path.join(self.work, "to%d" % entries)
            run = self.run_unattended(package, destination)
            self.assertEqual(run.returncode, 0, run.stderr)
            lines = run.stdout.splitlines()
            self.assertEqual(len(lines), entries + 1, "a line an entry, then the summary")
            self.assertEqual(packages.tree_facts(destination), expected, entries)
            out = os.path.join(self.work, "extracted%d" % entries)
            subprocess.run([RELPACK, "extract", package, out], check=True, capture_output=True)
            self.assertEqual(packages.tree_facts(out), expected, entries)
            listing = subprocess.run([package, "--list"], capture_output=True, text=True).stdout
            self.assertEqual(len(listing.splitlines()), 3 + entries)
            self.assertEqual(subprocess.run([package, "--check"], capture_output=True).returncode, 0)

    def test_the_largest_index_installs(self):
        # 65,535 entries: 255 folders of 256 files and the rest in the destination, the
        # files empty but a few; listed, checked and installed whole.
        source = self.folder("largest")
        count = 0
        for d in range(255):
            os.mkdir(os.path.join(source, "D%03d" % d))
            count += 1
            for f in range(256):
                open(os.path.join(source, "D%03d" % d, "F%03d" % f), "wb").write(b"x" if f == 0 else b"")
                count += 1
        while count < 65535:
            open(os.path.join(source, "Z%05d" % count), "wb").close()
            count += 1
        package = os.path.join(self.work, "LARGEST")
        subprocess.run([RELPACK, "build", source, "-o", package, "--target", "host", "--releaser", "TREES"],
                       check=True, capture_output=True)
        self.assertEqual(subprocess.run([package, "--check"], capture_output=True).returncode, 0)
        listing = subprocess.run([package, "--list"], capture_output=True, text=True).stdout.splitlines()
        self.assertEqual(len(listing), 3 + 65535)
        self.assertTrue(listing[-1].startswith("65535  file"), listing[-1])
        destination = os.path.join(self.work, "to")
        run = subprocess.run([package, "--to", destination, "-q"], stdin=subprocess.DEVNULL, capture_output=True,
                             text=True, timeout=300)
        self.assertEqual(run.returncode, 0, run.stderr)
        # (The sources' times are not in DOS's 2-second steps; the other trees check dates.)
        self.assertEqual(packages.tree_facts(destination, times=False), packages.tree_facts(source, times=False))

    def run_unattended(self, package, destination):
        return subprocess.run([package, "--to", destination], cwd=self.folder("run"), stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, start_new_session=True)

    def test_a_tree_installs_in_a_terminal(self):
        package, expected = self.tree_package(300)
        destination = os.path.join(self.work, "dest")
        t, code = self.install(package, destination)
        self.assertEqual(code, 0)
        self.assertEqual(packages.tree_facts(destination), expected)
        files = sum(1 for v in expected.values() if v is not None)
        self.assert_blank(t, destination, files, len(expected) - files)

    def test_a_destination_too_long_for_the_deepest_folder_is_refused_with_its_reason(self):
        package, _ = self.tree_package(300)
        # C:\ and the path, a backslash and the 15 characters of A00\B00\C00\D00: past 64.
        destination = os.path.join(self.work, "x" * (64 - len(dos_path(self.work)) - 16))
        run = self.run_unattended(package, destination)
        self.assertEqual(run.returncode, 3)
        self.assertIn("is too long for this package's folders", run.stderr)
        self.assertFalse(os.path.exists(destination))
        shorter = destination[:-1]
        self.assertEqual(self.run_unattended(package, shorter).returncode, 0)


class Together(unittest.TestCase):
    """Installers at work at the same time in one start-up directory each use a
    temporary payload of their own."""

    def run_together(self, packages):
        work = tempfile.mkdtemp(prefix="relinst-together-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        drive = os.path.join(work, "drive")
        os.makedirs(os.path.join(drive, "RUN"))
        expected, runs = [], []
        for n, source in enumerate(packages):
            package = os.path.join(drive, "PKG%d" % n)
            subprocess.run([RELPACK, "build", source, "-o", package, "--stub", SCRIPT_STUB,
                            "--target", "host", "--releaser", "TWO"], check=True, capture_output=True)
            expected.append(extracted(package, work))
            keys = os.path.join(work, "keys%d" % n)
            open(keys, "w").write("C:\\\\OUT%d\\r\nx\nx\n" % n)
            env = dict(os.environ, RELINST_DRIVE_C=drive, RELINST_START_DIR="C:\\RUN",
                       RELINST_KEY_FILE=keys)
            runs.append((package, env))
        procs = [subprocess.Popen([p], env=e, stdout=subprocess.PIPE) for p, e in runs]
        for proc in procs:
            proc.communicate(timeout=120)
            self.assertEqual(proc.returncode, 0)
        for n, tree_expected in enumerate(expected):
            self.assertEqual(tree(os.path.join(drive, "OUT%d" % n)), tree_expected)
        self.assertEqual(os.listdir(os.path.join(drive, "RUN")), [])

    def big_source(self, work_name, seed):
        source = tempfile.mkdtemp(prefix=work_name)
        self.addCleanup(shutil.rmtree, source, ignore_errors=True)
        for k in range(4):
            with open(os.path.join(source, "F%d.BIN" % k), "wb") as f:
                f.write((bytes(range(256)) * 11800)[seed * 31 + k * 7:][:3_000_000])
        return source

    def test_two_packages_at_once(self):
        self.run_together([self.big_source("one-", 1), self.big_source("two-", 2)])

    def test_one_package_twice_at_once(self):
        source = self.big_source("same-", 3)
        self.run_together([source, source])


class Trace(unittest.TestCase):
    """The text memory at every key read of a scripted demo run, against the golden
    trace; RELINST_RECORD=1 records it anew. The first destination typed goes through a
    file (RUN\\NOTES), so it is refused with its reason in the log window."""

    KEYS = "C:\\\\RUN\\\\NOTES\\\\DEEPER\\r\n" + "\\b" * 19 + "install\\r\nx\nx\n"

    def test_demo_trace_matches_the_golden_one(self):
        work = tempfile.mkdtemp(prefix="relinst-trace-")
        try:
            drive = os.path.join(work, "drive")
            os.makedirs(os.path.join(drive, "RUN"))
            open(os.path.join(drive, "RUN", "NOTES"), "w").write("in the way")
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
            # The installed files are the package's, whatever the screens show.
            self.assertEqual(tree(os.path.join(drive, "RUN", "INSTALL")),
                             extracted(package, work))
        finally:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(pycases.main(__name__))
