"""relpack web in a real browser: the folder it writes is served from 127.0.0.1, headless
Chromium opens it (drive_page.js), the installer is typed through to the end, and the files
the emulator holds then are the bytes relpack extract writes. Every request the browser
made, and every one the server answered, was for this server. Run one case as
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

    def run_page(self, package, core, case):
        """Writes the folder for package, drives it in Chromium; returns what the driver
        saw, the server's log, and the files relpack extract writes."""
        site = os.path.join(self.work, "site")
        result = subprocess.run([RELPACK, "web", package, site, "--core", core, "--title", "relpack web test"],
                                capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stderr)
        expected = os.path.join(self.work, "expected")
        subprocess.run([RELPACK, "extract", package, expected], check=True, capture_output=True)

        shots = os.path.join(BUILD, "web", "screenshots", case)
        shutil.rmtree(shots, ignore_errors=True)
        os.makedirs(shots)
        server = Server(site)
        self.addCleanup(server.close)
        env = dict(os.environ, NODE_PATH=WEB_DEPS)
        for attempt in (1, 2):
            drive = subprocess.run(["node", DRIVER, f"http://127.0.0.1:{server.port}/index.html",
                                    os.path.basename(package), "C:\\DEST", shots,
                                    f"{layout.FIELD_LABEL_COLUMN},{layout.FIELD_LABEL_ROW},"
                                    f"{layout.FIELD_LABEL_CELLS}"],
                                   capture_output=True, text=True, env=env, timeout=120)
            # DOSBox-X's shell now and then never starts the program on a loaded machine:
            # still at COMMAND with no payload copied. That start is tried once more (a
            # person would reload the page); anything later that fails is a failure.
            never_started = ("waiting for the faded-in prompt" in drive.stderr and
                             "running COMMAND" in drive.stderr and "TEMPINST" not in drive.stderr)
            if drive.returncode == 0 or not never_started or attempt == 2:
                break
            print(f"{case}: the emulator did not start the program; loading the page again")
        if drive.returncode == SKIPPED:
            self.skipTest(drive.stdout.strip())
        self.assertEqual(drive.returncode, 0, drive.stderr)
        seen = json.loads(drive.stdout)
        files = {name: None if body is None else base64.b64decode(body) for name, body in seen["files"].items()}
        print(f"{case}: prompt after {seen['promptMs']} ms, screen {seen['width']} wide; "
              f"folder {sum(os.path.getsize(os.path.join(site, f)) for f in os.listdir(site))} bytes; "
              f"screenshots in {shots}")
        return seen, files, server, site, dos_tests.tree(expected)

    def check(self, package, core, case):
        """Installs package through the page on core and checks the folder, the installed
        files and every request; returns what the driver saw."""
        seen, files, server, site, expected = self.run_page(package, core, case)
        self.assertEqual(seen["errors"], [])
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
