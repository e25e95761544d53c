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


def versions_package(folder, stub, version, store=False):
    """Version 1 or 2 of one package: eight files of 1-3 MB, a directory with two more
    and two word-coded entries; every body differs between the versions."""
    def body(k, size):
        seed = (version * 7919 + k * 104729).to_bytes(4, "little")
        block = bytes((i * 31 + seed[i % 4]) & 0xFF for i in range(4096))
        return (block * (size // 4096 + 1))[:size]
    sources, lines = [], []
    for k in range(8):
        sources.append(("f%d" % k, body(k, (1 + k % 3) * 1024 * 1024 + k)))
        lines.append("file FILE%d.BIN f%d" % (k, k))
    lines.append("dir SUB")
    for k in range(8, 10):
        sources.append(("f%d" % k, body(k, 700000 + k)))
        lines.append("file FILE%d.DAT f%d" % (k, k))
    sources += [("tool", body(10, 300000)), ("setup", b"MZ" + body(11, 90000))]
    lines += ["word TOOL.EX_ tool", "word SETUP.EX_ setup"]
    return build(lines, folder, stub, name="V%d" % version, sources=sources, store=store)


def files_of(root):
    """Every file below root: relative path -> bytes."""
    found = {}
    for folder, _, names in os.walk(root):
        for n in names:
            path = os.path.join(folder, n)
            found[os.path.relpath(path, root)] = open(path, "rb").read()
    return found


def reinstall_campaign(stub, trials, signals=(signal.SIGINT, signal.SIGTERM, signal.SIGKILL)):
    """v1 installed with --to, then v2 over it, ended by a signal at a random moment of its
    run. Per signal: trials in which some file under its final name is neither v1's nor
    v2's (torn), in which a v1 file is gone without v2's in its place (lost), trials that
    left a temporary file (left: an unfinished file or a decoder's temporary file in the
    destination, left unfinished, or the temporary payload in the start-up directory,
    left payload), and trials where v2 ended before the signal (finished)."""
    import random
    rnd = random.Random(32)
    work = tempfile.mkdtemp(prefix="relinst-reinstall-")
    figures = {}
    try:
        v1 = versions_package(os.path.join(work, "p1"), stub, 1)
        v2 = versions_package(os.path.join(work, "p2"), stub, 2)
        pristine = os.path.join(work, "v1")
        subprocess.run([v1, "--to", pristine, "-q"], check=True, capture_output=True)
        old, new = files_of(pristine), files_of(os.path.join(work, "v2-whole"))
        if not new:
            subprocess.run([v2, "--to", os.path.join(work, "v2-whole"), "-q"], check=True)
            new = files_of(os.path.join(work, "v2-whole"))
        # How long v2 takes over v1, the fastest of three: the signal comes at a random
        # moment of that span, so that most trials end it at work.
        dest = os.path.join(work, "dest")
        spans = []
        for _ in range(3):
            shutil.rmtree(dest, ignore_errors=True)
            shutil.copytree(pristine, dest)
            start = time.monotonic()
            subprocess.run([v2, "--to", dest, "-q"], check=True, cwd=work)
            spans.append(time.monotonic() - start)
        span = min(spans)
        kinds = {}
        for sig in signals:
            counts = {"torn": 0, "lost": 0, "left": 0, "left unfinished": 0, "left payload": 0,
                      "finished": 0}
            for _ in range(trials):
                shutil.rmtree(dest, ignore_errors=True)
                shutil.copytree(pristine, dest)
                proc = subprocess.Popen([v2, "--to", dest, "-q"], cwd=work,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                time.sleep(rnd.uniform(0, span * 1.1))
                if proc.poll() is None:
                    proc.send_signal(sig)
                else:
                    counts["finished"] += 1
                proc.wait()
                now = files_of(dest)
                temps = [p for p in now if ".relinst-" in p or
                         os.path.basename(p).upper().startswith(("TEMPINS", "TEMPUNP"))]
                for p in temps:
                    kind = os.path.basename(p).split(".relinst-")[0] or os.path.basename(p)
                    kinds[kind.upper()[:7]] = kinds.get(kind.upper()[:7], 0) + 1
                payload_left = temporary_files(work)
                counts["left unfinished"] += bool(temps)
                counts["left payload"] += bool(payload_left)
                temps += payload_left
                finals = {p: b for p, b in now.items() if p not in temps}
                torn = [p for p, b in finals.items()
                        if b != old.get(p) and b != new.get(p) and not p.endswith("_")]
                lost = [p for p in old if p not in finals]
                counts["torn"] += bool(torn)
                counts["lost"] += bool(lost)
                counts["left"] += bool(temps)
                for p in temporary_files(work):
                    os.remove(os.path.join(work, p))
            figures[signal.Signals(sig).name] = counts
        figures["unfinished files left, by name"] = kinds
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return figures


def concurrent_to_campaign(stub, trials, store, runs=8):
    """Trials of runs `--to` installs at once of a package with word-coded entries into
    one new destination: exit codes counted; wrong is a trial with an exit 2, a failure
    not told on standard error, an exit 0 with a wrong tree, or a temporary file left."""
    work = tempfile.mkdtemp(prefix="relinst-concurrent-")
    figures = {"right": 0, "wrong": 0, "exits": {}}
    wrong = []
    try:
        package = coded_package(os.path.join(work, "pkg"), stub) if not store else build(
            ["file README.TXT readme", "dir SUB", "file DATA.BIN data", "word TOOL.EX_ tool",
             "word SETUP.EX_ setup"], os.path.join(work, "pkg"), stub, store=True,
            sources=[("readme", b"read me\n"), ("data", bytes(range(256)) * 40),
                     ("tool", bytes(range(256)) * 9 + b"\x00\xff"),
                     ("setup", b"MZ" + bytes(5000))])
        expected = extracted(package, work)
        out = os.path.join(work, "out")
        for trial in range(trials):
            shutil.rmtree(out, ignore_errors=True)
            procs = [subprocess.Popen([package, "--to", out, "-q"], cwd=work,
                                      stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                     for _ in range(runs)]
            results = [(p.wait(), p.communicate()) for p in procs]
            for code, _ in results:
                figures["exits"][code] = figures["exits"].get(code, 0) + 1
            right_tree = os.path.isdir(out) and tree(out) == expected
            bad = [(c, e.decode("latin-1").strip()) for c, (o, e) in results
                   if c == 2 or (c != 0 and not e.strip())]
            left = leftovers(out) + temporary_files(work) + [
                n for n in host_names_below(out) if ".relinst-" in n]
            if bad or left or (any(c == 0 for c, _ in results) and not right_tree):
                figures["wrong"] += 1
                if len(wrong) < 3:
                    wrong.append("trial %d: %s, tree %s, left %s" % (
                        trial, bad[:2], "right" if right_tree else "wrong", left))
            else:
                figures["right"] += 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return figures, wrong


def host_names_below(root):
    return e2e.host_names(root) if os.path.isdir(root) else []


class Reinstall(unittest.TestCase):
    """v2 over v1, ended by each signal at random moments: every file is v1's or v2's."""

    def test_an_interrupted_reinstall_tears_no_file(self):
        figures = reinstall_campaign(STUB, 8)
        print(figures)
        figures.pop("unfinished files left, by name")
        for name, counts in figures.items():
            self.assertEqual(counts["torn"], 0, (name, counts))
            self.assertEqual(counts["lost"], 0, (name, counts))
            if name != "SIGKILL":
                self.assertEqual(counts["left"], 0, (name, counts))


class ConcurrentTo(unittest.TestCase):
    """Eight `--to` installs at once into one destination, word-coded entries stored and
    deflated: never an exit 2, the tree right."""

    def test_word_coded_entries_stored_and_deflated(self):
        for store in (False, True):
            with self.subTest(store=store):
                figures, wrong = concurrent_to_campaign(STUB, 5, store)
                print(store, figures)
                self.assertEqual(figures["wrong"], 0, wrong)


def is_static(program):
    """Whether program is a static ELF file (no interpreter): the stub of a normal build,
    which alone has the entry check; a sanitizer build's is not."""
    import struct
    data = open(program, "rb").read(4096)
    phoff, = struct.unpack_from("<Q", data, 0x20)
    entsize, count = struct.unpack_from("<HH", data, 0x36)
    return all(struct.unpack_from("<I", data, phoff + k * entsize)[0] != 3 for k in range(count))


def cut_sweep(package, cuts, seed=1):
    """The package cut at random points beyond its first 8 KB, each run with --check:
    exit codes counted (a negative one is a signal, a crash)."""
    import random
    rnd = random.Random(seed)
    data = open(package, "rb").read()
    work = tempfile.mkdtemp(prefix="relinst-cuts-")
    codes = {}
    try:
        cut_path = os.path.join(work, "CUT")
        for _ in range(cuts):
            with open(cut_path, "wb") as f:
                f.write(data[:rnd.randrange(8192, len(data))])
            os.chmod(cut_path, 0o755)
            r = subprocess.run([cut_path, "--check"], capture_output=True, cwd=work, timeout=60)
            key = (r.returncode, r.stderr.decode("latin-1").strip().split(" (")[0])
            codes[key] = codes.get(key, 0) + 1
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return codes


class Cuts(unittest.TestCase):
    """A package cut anywhere past its first 8 KB never crashes: one cut inside the image
    is told as incomplete, one inside the payload as damaged, both with exit 100."""

    def test_a_sample_of_cuts(self):
        if not is_static(STUB):
            self.skipTest("the stub is not static (a sanitizer build): it has no entry check")
        codes = cut_sweep(e2e.DEMO, 30)
        self.assertEqual(sum(codes.values()), 30)
        for (code, line), count in codes.items():
            self.assertEqual(code, 100, (line, count))
            self.assertTrue(line == "relinst: this package is incomplete: download it again"
                            or line.startswith("relinst: damaged package: "), line)
        self.assertIn((100, "relinst: this package is incomplete: download it again"), codes)


class EmptyRoot(unittest.TestCase):
    """The package alone in an empty root (no /proc, no /dev, no /tmp, no library):
    `unshare -r chroot ROOT /PKG --to /out` installs."""

    def test_installs_in_an_empty_root(self):
        if not shutil.which("unshare") or not shutil.which("chroot"):
            self.skipTest("unshare or chroot is missing")
        if not is_static(STUB):
            self.skipTest("the stub is not static (a sanitizer build)")
        work = tempfile.mkdtemp(prefix="relinst-root-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        root = os.path.join(work, "root")
        os.makedirs(root)
        shutil.copy(e2e.DEMO, os.path.join(root, "PKG"))
        probe = subprocess.run(["unshare", "-r", "true"], capture_output=True)
        if probe.returncode:
            self.skipTest("no user namespaces here: %s" % probe.stderr.decode().strip())
        r = subprocess.run(["unshare", "-r", "chroot", root, "/PKG", "--to", "/out"],
                           capture_output=True, text=True, cwd=work, timeout=60)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(tree(os.path.join(root, "out")), extracted(e2e.DEMO, work))
        self.assertEqual(sorted(os.listdir(root)), ["PKG", "out"], "nothing else left")
        self.assertTrue(r.stdout.endswith("installed in /out\n"), r.stdout)


class Sizes(unittest.TestCase):
    """The demo made long with a sparse tail, at the lengths where a 32-bit count turns:
    --check, --to and relpack verify give one verdict (sound, or below 2 GiB)."""

    def test_lengths_past_32_bits(self):
        work = tempfile.mkdtemp(prefix="relinst-sizes-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        own = os.path.getsize(e2e.DEMO)
        GIB = 1 << 30
        for size, sound in ((2 * GIB - 1, True), (2 * GIB, False), (4 * GIB, False),
                            (4 * GIB + 7, False), (4 * GIB + own, False)):
            with self.subTest(size=size):
                package = os.path.join(work, "P")
                shutil.copy(e2e.DEMO, package)
                os.truncate(package, size)
                verify = subprocess.run([RELPACK, "verify", package], capture_output=True, text=True)
                check = subprocess.run([package, "--check"], capture_output=True, text=True, cwd=work)
                out = os.path.join(work, "out")
                to = subprocess.run([package, "--to", out, "-q"], capture_output=True, text=True,
                                    cwd=work)
                if sound:
                    self.assertEqual((verify.returncode, check.returncode, to.returncode), (0, 0, 0),
                                     (verify.stderr, check.stderr, to.stderr))
                    self.assertEqual(tree(out), extracted(e2e.DEMO, work))
                else:
                    self.assertEqual((verify.returncode, check.returncode, to.returncode),
                                     (3, 100, 100))
                    for run in (verify, check, to):
                        self.assertIn("must be below 2 GiB", run.stderr)
                    self.assertEqual(to.stdout, "")
                    self.assertFalse(os.path.exists(out))
                self.assertEqual(temporary_files(work), [])
                shutil.rmtree(out, ignore_errors=True)
                os.remove(package)


class Cp437Names(unittest.TestCase):
    """Index names with bytes 80h and up are code page 437: installed, and told on
    standard output, as their UTF-8."""

    def test_installed_as_utf8(self):
        work = tempfile.mkdtemp(prefix="relinst-cp437-")
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        list_file = os.path.join(work, "P.lst")
        open(os.path.join(work, "src"), "wb").write(b"caf\xe9\n")
        open(list_file, "wb").write(b"file CAF\x90.TXT src\ndir R\x82SUM\xe9\nfile NA\xefVE.TXT src\n")
        package = os.path.join(work, "P")
        subprocess.run([RELPACK, "build", list_file, "-o", package, "--stub", STUB, "--target",
                        "host", "--releaser", "CP437"], check=True, capture_output=True)
        out = os.path.join(work, "out")
        run = subprocess.run([package, "--to", out], capture_output=True, cwd=work)
        self.assertEqual(run.returncode, 0, run.stderr)
        self.assertEqual(sorted(e2e.host_names(out)),
                         ["caf\u00c9.txt", "r\u00e9sum\u0398", "r\u00e9sum\u0398/na\u2229ve.txt"])
        self.assertEqual(run.stdout.decode("utf-8").splitlines()[:3],
                         [out + "/caf\u00c9.txt", out + "/r\u00e9sum\u0398/",
                          out + "/r\u00e9sum\u0398/na\u2229ve.txt"])


class FullEverywhere(unittest.TestCase):
    """The start-up directory, TEMP and /tmp all full: on the host the temporary payload
    stands for the package's own bytes and takes no room, so the installation goes on
    into the destination (the copy that fills them, and the line that names each, are
    DOS's: tests/core/extract_test.cpp has the copy on the host's file layer)."""

    def test_full_temporary_folders_do_not_stop_the_installation(self):
        if not shutil.which("unshare"):
            self.skipTest("unshare is not installed")
        work = tempfile.mkdtemp(prefix="relinst-full-", dir=os.path.dirname(e2e.BUILD))
        self.addCleanup(shutil.rmtree, work, ignore_errors=True)
        cwd, temp = os.path.join(work, "cwd"), os.path.join(work, "temp")
        os.makedirs(cwd)
        os.makedirs(temp)
        script = ('for d in "$0" "$1" /tmp; do mount -t tmpfs -o size=16k none "$d" || exit 99; '
                  'done; cd "$0" && TEMP="$1" exec "$2" --to "$3" -q')
        run = subprocess.run(["unshare", "-Urm", "sh", "-c", script, cwd, temp, e2e.DEMO,
                              os.path.join(work, "dest")], capture_output=True, text=True)
        if run.returncode == 99:
            self.skipTest("no tmpfs in a user namespace here: " + run.stderr)
        self.assertEqual((run.returncode, run.stdout, run.stderr), (0, "", ""))
        self.assertEqual(tree(os.path.join(work, "dest")), extracted(e2e.DEMO, work))
        self.assertEqual(temporary_files(cwd) + temporary_files(temp), [])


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
        # The body is written with no name (O_TMPFILE, "DIR/#N (deleted)" among the
        # process's files) or under a name of its own until it is whole.
        def unfinished():
            names = [n for n in os.listdir(destination) if n.startswith(".big.bin.relinst-")]
            if names:
                return os.path.join(destination, names[0])
            fds = "/proc/%d/fd" % run.pid
            for fd in os.listdir(fds) if os.path.isdir(fds) else []:
                try:
                    target = os.readlink(os.path.join(fds, fd))
                except OSError:
                    continue
                if target.startswith(os.path.join(destination, "#")):
                    return os.path.join(fds, fd)
            return None
        deadline = time.time() + 20
        body = None
        while time.time() < deadline and not (body and os.path.getsize(body)):
            body = unfinished() if os.path.isdir(destination) else None
            time.sleep(0.002)
        self.assertTrue(body, "the body was never begun")
        sent = time.monotonic()
        os.kill(run.pid, signal.SIGTERM)
        while not run.ended:
            run.read_until(b"\0never\0", 0.01)
            pid, status = os.waitpid(run.pid, os.WNOHANG)
            if pid:
                run.ended = True
        took = time.monotonic() - sent
        print("signal to exit: %.3f s" % took)
        self.assertEqual(os.WEXITSTATUS(status), 255)
        self.assertLess(took, 0.5)
        # The unfinished body is gone, and nothing took its name.
        self.assertEqual(os.listdir(destination), [])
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
        # hazards.py campaign [TRIALS [REINSTALL_TRIALS [TO_TRIALS]]]; RELINST_STUB picks
        # the terminal stub the --to campaigns build with (another build's, to compare).
        trials = int(sys.argv[2]) if len(sys.argv) > 2 else 20
        reinstall_trials = int(sys.argv[3]) if len(sys.argv) > 3 else 300
        to_trials = int(sys.argv[4]) if len(sys.argv) > 4 else 100
        stub = os.environ.get("RELINST_STUB", STUB)
        work = tempfile.mkdtemp(prefix="relinst-figures-")
        try:
            for name, make in (("demo", demo_package), ("word-coded", coded_package)):
                figures, wrong = campaign(make(os.path.join(work, name), SCRIPT_STUB), trials)
                print(name, figures, wrong)
            for store in (False, True):
                figures, wrong = concurrent_to_campaign(stub, to_trials, store)
                print("--to x8, word-coded, %s:" % ("stored" if store else "deflated"),
                      figures, wrong)
            print("reinstall killed:", reinstall_campaign(stub, reinstall_trials))
            print("cuts of the demo beyond 8 KB (exit, line): count:",
                  cut_sweep(e2e.DEMO if stub == STUB else demo_package(
                      os.path.join(work, "cut-demo"), stub), 300))
        finally:
            shutil.rmtree(work, ignore_errors=True)
        sys.exit(0)
    sys.exit(pycases.main(__name__))
