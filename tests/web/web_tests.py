"""relpack web in a real browser: the folder it writes is served from 127.0.0.1, headless
Chromium opens it (drive_page.js), the installer is typed through to the end (with US key
events, with a German layout's, and on a phone through the text box alone), and the files
the emulator holds then are the bytes relpack extract writes. Every request the browser
made, and every one the server answered, was for this server. The page's messages (opened
from file://, a failed start) and the folders relpack web writes and refuses are checked
too. Run one case as
`web_tests.py Class.test_name` (as ctest does); exit code 77 means skipped (Chromium cannot
start; $CHROMIUM names the browser when it is not on PATH). Screenshots stay in
build/web/screenshots/CASE for a person to look at."""
import base64
import http.server
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "dos"))
import dos_tests  # noqa: E402  (its 25-entry source and its tree of a folder)
import packages  # noqa: E402  (through dos_tests' path: the tree sources)
import layout  # noqa: E402  (dos_tests put tests/common on the path)
import pycases  # noqa: E402

SOURCE = dos_tests.SOURCE
BUILD = dos_tests.BUILD
RELPACK = os.path.join(BUILD, "relpack")
DEMO = os.path.join(BUILD, "demo", "DEMO.EXE")
WEB_DEPS = os.path.join(SOURCE, "build", "web-deps", "node_modules")
DRIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "drive_page.js")
SKIPPED = 77


class Server:
    """A static server of one folder on 127.0.0.1 that notes every request it gets."""

    def __init__(self, folder):
        log = self.log = []

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=folder, **kwargs)

            def log_message(self, format, *args):
                log.append((self.headers.get("Host", ""), self.path))

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


class WebPage(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="relpack-web-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def make_source(self):
        return dos_tests.Installer.make_source(self)

    def run_page(self, package, core, case, way):
        """Writes the folder for package, drives it in Chromium typing the given way;
        returns what the driver saw, the server's log, and the files relpack extract writes."""
        site = os.path.join(self.work, "site")
        result = subprocess.run([RELPACK, "web", package, site, "--core", core, "--title", "relpack web test", "-q"],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stdout, "")
        expected = os.path.join(self.work, "expected")
        subprocess.run([RELPACK, "extract", package, expected], check=True, capture_output=True)

        shots = screenshots(case)
        server = Server(site)
        self.addCleanup(server.close)
        for attempt in (1, 2):
            drive = drive_page(way, f"http://127.0.0.1:{server.port}/index.html", shots)
            # DOSBox-X's shell now and then never starts the program on a loaded machine:
            # still at COMMAND with no payload copied. That start is tried once more (a
            # person would reload the page); anything later that fails is a failure.
            never_started = ("waiting for the faded-in prompt" in drive.stderr and
                             "running COMMAND" in drive.stderr and "TEMPINST" not in drive.stderr)
            if drive.returncode == 0 or not never_started or attempt == 2:
                break
            print(f"{case}: the emulator did not start the program; loading the page again")
        seen = self.driven(drive)
        files = {name: None if body is None else base64.b64decode(body) for name, body in seen["files"].items()}
        print(f"{case}: prompt after {seen['promptMs']} ms, screen {seen['width']} wide; "
              f"folder {sum(os.path.getsize(os.path.join(site, f)) for f in os.listdir(site))} bytes; "
              f"screenshots in {shots}")
        return seen, files, server, site, dos_tests.tree(expected)

    def driven(self, drive):
        if drive.returncode == SKIPPED:
            self.skipTest(drive.stdout.strip())
        self.assertEqual(drive.returncode, 0, drive.stderr)
        return json.loads(drive.stdout)

    # What each way types, as DOS reads it: the destination and Enter, the keys that pass
    # the release information and "done!", then DIR at DOS's prompt; typos and their
    # deletions as drive_page.js makes them.
    TYPED = {
        "us": "C:\\DEST\n" " " " " "dir dest\n",
        "de": "C:\\DE^\bST\n" " " " " "dir de^\bst\n",
        "touch": "C:\\DEx\bST\n" "\n" " " "dir dex\bst\n",
    }

    def check(self, package, core, case, way="us"):
        """Installs package through the page on core, typed the given way, and checks the
        folder, the installed files and every request; returns what the driver saw."""
        seen, files, server, site, expected = self.run_page(package, core, case, way)
        self.assertEqual(seen["errors"], [])
        self.assertEqual(typed(seen["keysSent"]), (self.TYPED[way], set()))
        # What the emulator holds below C:\: the package, the configuration the page
        # handed over, and below DEST exactly what relpack extract writes. The temporary
        # payload is gone.
        name = os.path.basename(package)
        installed = {k[len("DEST/"):]: v for k, v in files.items() if k.startswith("DEST/")}
        self.assertEqual(sorted(set(files) - {"DEST/" + k for k in installed}),
                         sorted([".jsdos", ".jsdos/dosbox.conf", "DEST", name]))
        self.assertEqual(sorted(installed), sorted(expected))
        for entry, body in expected.items():
            self.assertEqual(installed[entry], body, entry)
        with open(package, "rb") as f:
            self.assertEqual(files[name], f.read())
        with open(os.path.join(site, "dosbox.conf"), "rb") as f:
            self.assertEqual(files[".jsdos/dosbox.conf"], f.read())

        # Nothing but this server: every request the page (and its worker) made, and every
        # one the server got, named 127.0.0.1 and its port.
        origin = f"http://127.0.0.1:{server.port}/"
        self.assertTrue(seen["requests"])
        outside = [u for u in seen["requests"] if not (u.startswith(origin) or u.startswith("blob:" + origin))]
        self.assertEqual(outside, [])
        self.assertEqual({host for host, _ in server.log}, {f"127.0.0.1:{server.port}"})
        served = {path.lstrip("/") for _, path in server.log}
        self.assertLessEqual({"index.html", "emulators.js", "dosbox.conf", name}, served)
        self.assertLessEqual(served, set(os.listdir(site)))
        with open(os.path.join(site, "EMULATOR-LICENSE")) as f:
            licence = f.read()
        core_name = {"dosbox": "DOSBox", "dosbox-x": "DOSBox-X"}[core]
        self.assertIn(f'the npm package "emulators" version 8.4.2: {core_name} compiled', licence)
        self.assertIn("source is published at https://github.com/js-dos/emulators.", licence)
        self.assertIn("GNU GENERAL PUBLIC LICENSE\n                       Version 2, June 1991", licence)
        for shot in ("prompt.png", "end.png", "dos-prompt.png"):
            with open(os.path.join(BUILD, "web", "screenshots", case, shot), "rb") as f:
                self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        return seen

    def check_touch(self, core, case):
        """The phone: the installation typed through the text box alone, the screen and
        the controls in view in portrait and landscape with no sideways scrolling."""
        seen = self.check(self.demo(), core, case, "touch")
        self.assertTrue(seen["keyEvents"])
        self.assertEqual([e for e in seen["keyEvents"] if e["code"] or e["key"] != "Unidentified"], [])
        portrait, landscape = seen["layouts"]
        self.assertEqual((portrait["width"], portrait["height"], landscape["width"], landscape["height"]),
                         (390, 844, 844, 390))
        for label, at in (("portrait", portrait), ("landscape", landscape)):
            with self.subTest(label):
                screen = at["screen"]
                self.assertLessEqual(at["scrollWidth"], at["width"])
                self.assertGreaterEqual(screen["left"], 0)
                self.assertLessEqual(screen["right"], at["width"])
                self.assertAlmostEqual(screen["width"] / screen["height"], 1.6, delta=0.02)
                self.assertLessEqual(at["about"]["bottom"], at["height"])
                self.assertGreater(at["typeHere"]["height"], 20)
        self.assertEqual(portrait["screen"]["width"], 390)
        self.assertGreater(landscape["screen"]["width"], 400)

    def test_demo_dosbox(self):
        seen = self.check(self.demo(), "dosbox", "demo-dosbox")
        self.assertEqual(seen["width"], 640)

    def test_demo_dosbox_x(self):
        seen = self.check(self.demo(), "dosbox-x", "demo-dosbox-x")
        self.assertEqual(seen["width"], 720)

    def test_25_entries_dosbox(self):
        self.check(self.package_25(), "dosbox", "25-entries-dosbox")

    def test_25_entries_dosbox_x(self):
        self.check(self.package_25(), "dosbox-x", "25-entries-dosbox-x")

    def test_tree_of_300_entries_dosbox(self):
        # Four folder levels, "_" files kept as they are: the extended index in the payload.
        source = packages.make_tree_source(tempfile.mkdtemp(prefix="tree-", dir=self.work), 300)
        package = os.path.join(self.work, "TREE.EXE")
        subprocess.run([RELPACK, "build", source, "-o", package, "--target", "dos",
                        "--releaser", "TESTERS", "--date", "01-02-03", "--time", "04:05"],
                       check=True, capture_output=True)
        self.check(package, "dosbox", "tree-dosbox")

    def test_german_layout_dosbox(self):
        self.check(self.demo(), "dosbox", "german-dosbox", "de")

    def test_german_layout_dosbox_x(self):
        self.check(self.demo(), "dosbox-x", "german-dosbox-x", "de")

    def test_touch_dosbox(self):
        self.check_touch("dosbox", "touch-dosbox")

    def test_touch_dosbox_x(self):
        self.check_touch("dosbox-x", "touch-dosbox-x")

    def test_messages(self):
        """Where the emulator cannot start, the page says why in its place: opened from
        file://, it names the command that serves the folder; with a file missing from
        the server, it names what failed."""
        cases = [
            ("file", None, ["must be served over HTTP", "python3 -m http.server --bind 127.0.0.1 8000"]),
            ("missing package", "DEMO.EXE",
             ["The emulator did not start: could not load DEMO.EXE: the server answered 404"]),
            ("missing loader", "emulators.js", ["The emulator did not start: emulators.js, the emulator's loader, did not load"]),
            ("missing core", "wdosbox.wasm", ["The emulator did not start: ", "wdosbox.wasm", "404"]),
        ]
        for label, missing, texts in cases:
            with self.subTest(label):
                site = os.path.join(self.work, label.replace(" ", "-"))
                subprocess.run([RELPACK, "web", self.demo(), site, "-q"], check=True)
                url = "file://" + os.path.join(site, "index.html")
                if missing:
                    os.remove(os.path.join(site, missing))
                    server = Server(site)
                    self.addCleanup(server.close)
                    url = f"http://127.0.0.1:{server.port}/index.html"
                seen = self.driven(drive_page("message", url, screenshots("message-" + label.replace(" ", "-"))))
                for text in texts:
                    self.assertIn(text, seen["message"])
                self.assertEqual(seen["errors"], [])
                self.assertLessEqual(seen["layout"]["scrollWidth"], seen["layout"]["width"])

    def demo(self):
        if not os.path.exists(DEMO):
            self.fail(f"{DEMO} has not been built")
        return DEMO

    def package_25(self):
        package = os.path.join(self.work, "PKG.EXE")
        subprocess.run([RELPACK, "build", self.make_source(), "-o", package, "--target", "dos",
                        "--releaser", "TESTERS", "--date", "01-02-03", "--time", "04:05"],
                       check=True, capture_output=True)
        return package


# The emulator's key numbers of a US keyboard, to read back what a page typed.
US_KEYS = {k: (c.lower(), c) for k, c in zip(range(65, 91), "ABCDEFGHIJKLMNOPQRSTUVWXYZ")}
US_KEYS.update({48 + i: (str(i), ")!@#$%^&*("[i]) for i in range(10)})
US_KEYS.update({32: (" ", " "), 39: ("'", '"'), 44: (",", "<"), 45: ("-", "_"), 46: (".", ">"), 47: ("/", "?"),
                59: (";", ":"), 61: ("=", "+"), 91: ("[", "{"), 92: ("\\", "|"), 93: ("]", "}"), 96: ("`", "~"),
                257: ("\n", "\n"), 259: ("\b", "\b"), 256: ("\x1b", "\x1b")})
SHIFTS, OTHER_MODIFIERS = {340, 344}, {341, 342, 345, 346}


def typed(keys_sent):
    """What DOS reads from the key events a page sent, as text (\\b Backspace, \\n Enter); a
    key pressed with Ctrl or Alt held shows as <key>; and the keys still held at the end."""
    held, text = set(), ""
    for key, pressed in keys_sent:
        if not pressed:
            held.discard(key)
            continue
        held.add(key)
        if key in SHIFTS or key in OTHER_MODIFIERS:
            continue
        plain, shifted = US_KEYS.get(key, (f"[{key}]", f"[{key}]"))
        c = shifted if held & SHIFTS else plain
        text += f"<{c}>" if held & OTHER_MODIFIERS else c
    return text, held


def screenshots(case):
    shots = os.path.join(BUILD, "web", "screenshots", case)
    shutil.rmtree(shots, ignore_errors=True)
    os.makedirs(shots)
    return shots


def drive_page(way, url, shots):
    return subprocess.run(["node", DRIVER, way, url, "C:\\DEST", shots,
                           f"{layout.FIELD_LABEL_COLUMN},{layout.FIELD_LABEL_ROW},{layout.FIELD_LABEL_CELLS}"],
                          capture_output=True, text=True, env=dict(os.environ, NODE_PATH=WEB_DEPS), timeout=120)


class OldCpu(unittest.TestCase):
    """The 80386 check at the very front of the program on the processors before it:
    DOSBox-X (the web lane's core) as an 8086 and as a 286, in the folder relpack web
    writes with a batch of its own in dosbox.conf: the program's output and exit code
    into files, then a line that only a shell still running writes. The program is the
    stub as built, a package with an empty payload, which a 386 runs to its silent end
    (exit 0): the same batch on a 386 is the case that shows the check tells them apart."""

    BATCH = ("@echo off\nmount c . >nul\nc:\ndir >nul\nRELINST.EXE > OUT.TXT\n"
             "if errorlevel 2 goto other\nif errorlevel 1 goto one\necho 0 > CODE.TXT\ngoto done\n"
             ":one\necho 1 > CODE.TXT\ngoto done\n:other\necho other > CODE.TXT\n"
             ":done\necho usable > AFTER.TXT\necho done > DONE.TXT\n")

    def run_on(self, cputype, output="relinst: needs an 80386 or later\r\n", code="1"):
        work = tempfile.mkdtemp(prefix="relpack-web-cpu-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        site = os.path.join(work, "site")
        result = subprocess.run([RELPACK, "web", os.path.join(BUILD, "relinst.exe"), site,
                                 "--core", "dosbox-x", "-q"], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(site, "dosbox.conf"), "w") as f:
            f.write("[sdl]\nautolock=false\n[dosbox]\nmachine=svga_s3\nmemsize=16\n"
                    f"[cpu]\ncore=normal\ncputype={cputype}\ncycles=max\n[mixer]\nnosound=true\n"
                    "[autoexec]\n" + self.BATCH)
        server = Server(site)
        self.addCleanup(server.close)
        for attempt in (1, 2):
            drive = subprocess.run(["node", DRIVER, "batch", f"http://127.0.0.1:{server.port}/index.html",
                                    "OUT.TXT,CODE.TXT,AFTER.TXT", screenshots(f"cpu-{cputype}")],
                                   capture_output=True, text=True, env=dict(os.environ, NODE_PATH=WEB_DEPS),
                                   timeout=120)
            if drive.returncode == SKIPPED:
                self.skipTest(drive.stdout.strip())
            self.assertEqual(drive.returncode, 0, drive.stderr)
            seen = json.loads(drive.stdout)
            # DOSBox-X's batch now and then stands still on a loaded machine (3 of 60 runs
            # under load wrote no DONE.TXT in a minute), as WebPage's cases see its shell
            # not start a program: loaded once more, as a person would reload the page.
            if not seen["timedOut"] or attempt == 2:
                break
            print(f"{cputype}: the batch stood still, the emulator holding {seen['files']}; "
                  "loading the page again", file=sys.stderr)
        self.assertFalse(seen["timedOut"], f"the batch did not end; the emulator holds {seen['files']}")
        self.assertEqual(seen["errors"], [])
        files = seen["files"]
        self.assertEqual(files.get("OUT.TXT"), output)
        self.assertEqual(files.get("CODE.TXT", "").strip(), code)
        self.assertEqual(files.get("AFTER.TXT", "").strip(), "usable")

    def test_8086(self):
        self.run_on("8086")

    def test_286(self):
        self.run_on("286")

    def test_386(self):
        self.run_on("386", output="", code="0")


class Folders(unittest.TestCase):
    """The folder relpack web writes: its summary line, a later run's replacing of its own
    files whole (another core's, another package name's), and a folder of someone else's."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="relpack-web-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        self.site = os.path.join(self.work, "site")

    def web(self, package, *args):
        return subprocess.run([RELPACK, "web", package, self.site] + list(args), capture_output=True, text=True)

    def ours(self, program, core):
        script = {"dosbox": "wdosbox", "dosbox-x": "wdosbox-x"}[core]
        return sorted([".relpack-web", "EMULATOR-LICENSE", program, "dosbox.conf", "emulators.js", "index.html",
                       script + ".js", script + ".wasm"])

    def test_earlier_output_replaced(self):
        renamed = os.path.join(self.work, "my-package.exe")
        shutil.copy(DEMO, renamed)
        # Each row writes into the folder the rows before it wrote.
        cases = [
            (DEMO, "dosbox-x", "DEMO.EXE", "DEMO.EXE on DOSBox-X"),
            (DEMO, "dosbox", "DEMO.EXE", "DEMO.EXE on DOSBox"),
            (DEMO, "dosbox-x", "DEMO.EXE", "DEMO.EXE on DOSBox-X"),
            (renamed, "dosbox", "INSTALL.EXE", "INSTALL.EXE (my-package.exe renamed for DOS) on DOSBox"),
        ]
        for package, core, program, named in cases:
            with self.subTest(named):
                result = self.web(package, "--core", core)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(sorted(os.listdir(self.site)), self.ours(program, core))
                size = sum(os.path.getsize(os.path.join(self.site, f)) for f in os.listdir(self.site)
                           if f != ".relpack-web")
                self.assertEqual(result.stdout, f"wrote {self.site}/: {named} (emulators 8.4.2), "
                                                f"{size / 1e6:.1f} MB; open it over HTTP\n")
                with open(os.path.join(self.site, program), "rb") as f, open(package, "rb") as g:
                    self.assertEqual(f.read(), g.read())

    def test_someone_elses_folder(self):
        os.makedirs(self.site)
        with open(os.path.join(self.site, "notes.txt"), "w") as f:
            f.write("mine\n")
        result = self.web(DEMO)
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("holds files that relpack web did not write (notes.txt)", result.stderr)
        self.assertIn("--force", result.stderr)
        self.assertEqual(os.listdir(self.site), ["notes.txt"])
        # Forced, it writes its own files beside the other one and leaves that alone; a
        # later run still refuses the folder for it.
        result = self.web(DEMO, "--force", "-q")
        self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)
        self.assertEqual(sorted(os.listdir(self.site)), sorted(self.ours("DEMO.EXE", "dosbox") + ["notes.txt"]))
        with open(os.path.join(self.site, "notes.txt")) as f:
            self.assertEqual(f.read(), "mine\n")
        self.assertEqual(self.web(DEMO).returncode, 1)


class Refusals(unittest.TestCase):
    """What relpack web will not write a folder for, each with its exit code and no folder."""

    def test_refusals(self):
        work = tempfile.mkdtemp(prefix="relpack-web-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        damaged = os.path.join(work, "BAD.EXE")
        with open(DEMO, "rb") as f:
            body = bytearray(f.read())
        body[-1] ^= 0xFF
        with open(damaged, "wb") as f:
            f.write(body)
        emulator = os.path.join(WEB_DEPS, "emulators")
        cases = [
            ("host package", [os.path.join(BUILD, "demo", "DEMO")], 1, "not a DOS package"),
            ("damaged body", [damaged], 3, "does not match its CRC-32"),
            ("no emulator", [DEMO, "--emulator-dir", work], 4, "scripts/install-deps"),
            ("not the emulator", [DEMO, "--emulator-dir", os.path.join(WEB_DEPS, "puppeteer-core")], 4,
             "not the emulators package"),
            ("unknown core", [DEMO, "--core", "qemu", "--emulator-dir", emulator], 2, "qemu"),
        ]
        for label, args, code, message in cases:
            with self.subTest(label):
                out = os.path.join(work, "site")
                result = subprocess.run([RELPACK, "web", args[0], out] + args[1:], capture_output=True, text=True)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(message, result.stderr)
                self.assertFalse(os.path.exists(out))


if __name__ == "__main__":
    sys.exit(pycases.main(__name__))
