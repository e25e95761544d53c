"""The crafted deflate streams of tests/common/crafted_streams.py as the middle entry of a
package whose every CRC is right, through every host reader: relpack verify, the host
stub's --check and --to, and the script stub's interactive run. Each gives the stream's
one verdict, a refused one with its words, and nothing is left behind: no temporary
file, nothing of the refused entry, nothing of the entries after it."""
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "common"))
import crafted_streams  # noqa: E402
import pycases  # noqa: E402

SOURCE = os.environ.get("RELINST_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
BUILD = os.environ.get("RELINST_BUILD", os.path.join(SOURCE, "build"))
RELPACK = os.path.join(BUILD, "relpack")
SCRIPT_STUB = os.path.join(BUILD, "relinst-script")


class CraftedStreams(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="relinst-crafted-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        source = os.path.join(self.work, "src")
        os.mkdir(source)
        for name, body in (("A.TXT", b"first"), ("B.TXT", b"line of text\r\n" * 2000), ("C.TXT", b"last")):
            open(os.path.join(source, name), "wb").write(body)
        self.packages = {}
        for kind, stub in (("host", []), ("script", ["--stub", SCRIPT_STUB])):
            package = os.path.join(self.work, kind)
            subprocess.run([RELPACK, "build", source, "-o", package, "--target", "host", "--releaser", "T"]
                           + stub, check=True, capture_output=True)
            self.packages[kind] = open(package, "rb").read()

    def package(self, kind, body, decoded, folder):
        os.makedirs(folder, exist_ok=True)
        path = os.path.join(folder, "PKG-" + kind)
        open(path, "wb").write(crafted_streams.with_body(self.packages[kind], 1, body, decoded))
        os.chmod(path, 0o755)
        return path

    def run_in(self, folder, command, **env):
        os.makedirs(folder, exist_ok=True)
        start = time.monotonic()
        run = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, capture_output=True, text=True,
                             env=dict(os.environ, **env), timeout=60)
        return run, time.monotonic() - start

    def test_every_reader_gives_each_stream_its_one_verdict(self):
        for name, body, decoded, verdict in crafted_streams.cases():
            with self.subTest(name):
                destination = os.path.join(self.work, "dest")
                drive = os.path.join(self.work, "drive")
                for folder in (destination, drive):
                    shutil.rmtree(folder, ignore_errors=True)
                host = self.package("host", body, decoded, self.work)
                script = self.package("script", body, decoded, drive)
                sound = verdict == "done"
                inflated = zlib.decompressobj(-15).decompress(body) if sound else None
                said = "its deflated body %s (%d bytes)" % (crafted_streams.words(verdict), decoded)

                verify = subprocess.run([RELPACK, "verify", host], capture_output=True, text=True)
                self.assertEqual(verify.returncode == 0, sound, verify.stderr)
                if not sound:
                    self.assertIn('entry 2 "B.TXT": ' + said, verify.stderr)

                run_dir = os.path.join(self.work, "run")
                # A stream that hung a reader would meet run_in's time-out; how fast each
                # reader is belongs to the benchmarks, not to a test on a loaded machine.
                check, _ = self.run_in(run_dir, [host, "--check"])
                if sound:
                    self.assertEqual((check.returncode, check.stdout), (0, "relinst: the package is sound\n"))
                else:
                    self.assertEqual((check.returncode, check.stderr), (100, 'relinst: damaged package: entry 2 '
                                     '"B.TXT": %s (Runtime error 100 at 0006:0060)\n' % said))

                install, _ = self.run_in(run_dir, [host, "--to", destination, "-q"])
                if sound:
                    self.assertEqual(install.returncode, 0, install.stderr)
                    self.assertEqual(open(os.path.join(destination, "b.txt"), "rb").read(), inflated)
                else:
                    self.assertEqual((install.returncode, install.stderr), (100, "relinst: damaged package: "
                                     "B.TXT does not inflate to its length (Runtime error 100 at 0006:0050)\n"))
                    self.assertEqual(sorted(os.listdir(destination)), ["a.txt"], "nothing of B.TXT or after it")
                self.assertEqual(os.listdir(run_dir), [], "no temporary file left")

                keys = os.path.join(self.work, "keys")
                open(keys, "w").write("C:\\\\OUT\\r\nx\nx\n")
                interactive, _ = self.run_in(os.path.join(drive, "RUN"), [script], RELINST_DRIVE_C=drive,
                                             RELINST_START_DIR="C:\\RUN", RELINST_KEY_FILE=keys)
                out = pycases.tree(os.path.join(drive, "OUT"))
                if sound:
                    self.assertEqual(interactive.returncode, 0, interactive.stdout)
                    self.assertEqual(out["B.TXT"], inflated)
                else:
                    self.assertEqual(interactive.returncode, 100)
                    self.assertIn("Runtime error 100 at 0006:0050.", interactive.stdout)
                    self.assertEqual(sorted(out), ["A.TXT"], "nothing of B.TXT or after it")
                self.assertEqual(os.listdir(os.path.join(drive, "RUN")), [], "no temporary file left")


if __name__ == "__main__":
    sys.exit(pycases.main(__name__))
