"""Packages and key scripts that the DOS drivers (DOSBox and FreeDOS on QEMU) share: the
demo, a 25-entry package built by relpack, the expected tree that `relpack extract`
gives, and the host's screen trace for a key script, to compare a DOS trace with."""
import os
import shutil
import subprocess
import tempfile

import pycases

SOURCE = os.environ.get("RELINST_SOURCE",
                        os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
BUILD = os.environ.get("RELINST_BUILD", os.path.join(SOURCE, "build"))
RELPACK = os.path.join(BUILD, "relpack")
DEMO = os.path.join(BUILD, "demo", "DEMO.EXE")
PROGRAMS = os.path.join(BUILD, "dos")  # CHECK.EXE and HARNESS.EXE

# Destination, then the start key and the end key.
DEMO_KEYS = "C:\\\\DEST\\r\n \n \n"
# The keys of the golden demo trace. The first destination goes through a file
# (C:\\RUN\\NOTES, which the trace runs make) and is refused, edited back, then installed.
TRACE_KEYS = "C:\\\\RUN\\\\NOTES\\\\DEEPER\\r\n" + "\\b" * 19 + "install\\r\nx\nx\n"
IN_THE_WAY = ("RUN", "NOTES")


def build(package, source):
    """Builds a DOS package from a folder or list file the way the DOS tests do."""
    subprocess.run([RELPACK, "build", source, "-o", package, "--target", "dos",
                    "--releaser", "TESTERS", "--date", "01-02-03", "--time", "04:05"],
                   check=True, capture_output=True)


def expected_tree(package):
    """What `relpack extract` makes of the package, as pycases.tree gives it."""
    folder = tempfile.mkdtemp(prefix="relinst-expect-")
    try:
        subprocess.run([RELPACK, "extract", package, folder], check=True, capture_output=True)
        return pycases.tree(folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def make_damage_source(folder):
    """The small package the damage sweeps change byte by byte: a file, an empty file and
    a directory with a file."""
    os.mkdir(os.path.join(folder, "SUB"))
    with open(os.path.join(folder, "A.TXT"), "wb") as f:
        f.write(bytes(range(256)) * 9)
    open(os.path.join(folder, "EMPTY"), "wb").close()
    with open(os.path.join(folder, "SUB", "B.BIN"), "wb") as f:
        f.write(bytes((i * 7) & 255 for i in range(3000)))
    return folder


def make_full_index_source(folder):
    """A folder of 24 files and a list file that adds a word-coded entry: 25 entries,
    the most the progress meter has cells for. Returns the list file."""
    lines = []
    for k in range(23):
        name = f"F{k:02d}.BIN"
        with open(os.path.join(folder, name), "wb") as f:
            f.write(bytes((k * 7 + i * 13) & 255 for i in range(k * 301)))
        lines.append(f"file {name}")
    lines.append("dir SUB")
    with open(os.path.join(folder, "NOTES.TXT"), "wb") as f:
        f.write(b"the quick brown fox jumps over the lazy dog\r\n" * 40)
    lines.append("word NOTES.TX_ NOTES.TXT")
    listing = os.path.join(folder, "PACKAGE.LST")
    with open(listing, "w") as f:
        f.write("\n".join(lines) + "\n")
    return listing


def host_trace(work, keys, source=None):
    """Runs the demo (or a package built from source) on the host's script front end
    with the key script, drive C: a folder below work holding C:\\RUN\\NOTES, and C:\\RUN
    the start-up directory; returns the trace folder (harness snapshot files) and the
    drive folder."""
    stub = os.path.join(BUILD, "relinst-script")
    if not os.path.exists(stub):
        raise AssertionError(f"{stub} has not been built")
    drive = os.path.join(work, "drive")
    os.makedirs(os.path.join(drive, "RUN"))
    with open(os.path.join(drive, *IN_THE_WAY), "w") as f:
        f.write("in the way")
    release = (["--releaser", "DEMOCREW", "--date", "31-08-97", "--time", "00:14"] if source is None
               else ["--releaser", "TESTERS", "--date", "01-02-03", "--time", "04:05"])
    subprocess.run([RELPACK, "build", source or os.path.join(SOURCE, "demo", "demo.lst"), "-o",
                    os.path.join(drive, "DEMO"), "--stub", stub] + release, check=True, capture_output=True)
    key_file = os.path.join(work, "keys")
    with open(key_file, "w") as f:
        f.write(keys)
    trace = os.path.join(work, "trace")
    env = dict(os.environ, RELINST_DRIVE_C=drive, RELINST_START_DIR="C:\\RUN",
               RELINST_KEY_FILE=key_file, RELINST_TRACE_DIR=trace)
    run = subprocess.run([os.path.join(drive, "DEMO")], env=env, capture_output=True)
    if run.returncode:
        raise AssertionError(f"host run ended {run.returncode}: {run.stderr!r}")
    return trace, drive


def log_window(screen):
    """The cells of the log window (columns 47-78 of rows 14-18), character and
    attribute, row after row."""
    return b"".join(screen[((13 + row) * 80 + 46) * 2:((13 + row) * 80 + 78) * 2]
                    for row in range(5))


def without_log_window(screen):
    out = bytearray(screen)
    for row in range(5):
        start = ((13 + row) * 80 + 46) * 2
        out[start:start + 64] = b"\0" * 64
    return bytes(out)


def assert_same_trace(test, dos_shots, host_shots):
    """A DOS trace of TRACE_KEYS against the host's: every snapshot equal (text, cursor,
    cursor lines, DAC). The refusal of C:\\RUN\\NOTES is silent on DOS and has its reason
    in the log window on the host, so while the host shows one the log window is left
    out of the comparison."""
    test.assertEqual(len(dos_shots), len(host_shots))
    test.assertGreater(len(dos_shots), 40)
    reasons = 0
    for number, (dos, host) in enumerate(zip(dos_shots, host_shots), 1):
        where = f"key read {number}"
        dos_screen, host_screen = dos.screen, host.screen
        if b"is a file" in log_window(host_screen)[::2]:
            reasons += 1
            test.assertEqual(log_window(dos_screen), log_window(dos_shots[0].screen), where)
            test.assertIn(b"/RUN/NOTES is a file", log_window(host_screen)[::2], where)
            dos_screen = without_log_window(dos_screen)
            host_screen = without_log_window(host_screen)
        test.assertEqual(dos_screen, host_screen, where)
        test.assertEqual((dos.column, dos.row), (host.column, host.row), where)
        test.assertEqual((dos.cursor_start, dos.cursor_end), (host.cursor_start, host.cursor_end),
                         where)
        test.assertEqual(dos.dac, host.dac, where + ": DAC")
    test.assertEqual(reasons, 27, "the reason stays from the refusal to the next Enter")


# Modification times of the tree sources: even seconds, as DOS keeps them.
TREE_EPOCH = 1000000000  # 2001-09-09, local time whatever the zone: whole hours apart


def make_tree_source(folder, entries):
    """A release tree of `entries` entries (files and folders) four folder levels deep:
    every 7th file executable, every 11th named with a "_" last (a file kept as it is),
    bodies of varied sizes and kinds, each file's modification time its own (even
    seconds). Returns the folder."""
    chains = max(1, entries // 60)
    folders = [""]
    for a in range(chains):
        path = ""
        for level, letter in enumerate("ABCD"):
            path = os.path.join(path, f"{letter}{a:02d}")
            folders.append(path)
    for path in folders[1:]:
        os.makedirs(os.path.join(folder, path), exist_ok=True)
    files = entries - (len(folders) - 1)
    if files < 1:
        raise ValueError("too few entries for the folders")
    for k in range(files):
        where = folders[k % len(folders)]
        name = f"F{k:04d}.DA_" if k % 11 == 5 else f"F{k:04d}.BIN"
        size = (k * 389) % 3001
        body = (bytes((k * 7 + i * 13) & 255 for i in range(size)) if k % 2
                else (b"line %d of a text\r\n" % k) * (size // 18 + 1))
        path = os.path.join(folder, where, name)
        with open(path, "wb") as f:
            f.write(body)
        if k % 7 == 3:
            os.chmod(path, 0o755)
        os.utime(path, (TREE_EPOCH + 2 * k, TREE_EPOCH + 2 * k))
    return folder


def tree_facts(root, times=True, modes=True):
    """Every file below root as {upper-case relative path: (bytes, modification time,
    executable)}, directories as None; times and modes left out (None) when not asked."""
    found = {}
    for folder, dirs, files in os.walk(root):
        for d in dirs:
            found[os.path.relpath(os.path.join(folder, d), root).upper()] = None
        for f in files:
            path = os.path.join(folder, f)
            info = os.stat(path)
            with open(path, "rb") as body:
                found[os.path.relpath(path, root).upper()] = (
                    body.read(), int(info.st_mtime) if times else None,
                    bool(info.st_mode & 0o100) if modes else None)
    return found


# The packed DOS image (docs/format.md, "The packed DOS image"): the MZ header, then the
# start-up stub as relpack builds it in (its check code, its messages, its depacker, its
# mark, 6 bytes of parameters), the packed stream, and the image's last word, its mark.
MZ_HEADER = 32
STUB_HEAD = 18  # the stub's first instructions: they look for its mark, and leave without it
STUB = os.path.join(BUILD, "tools", "relpack", "generated", "depack.bin")
DAMAGED_LINE = "relinst: this package is damaged: download it again\r\n"
INCOMPLETE_LINE = "relinst: this package is incomplete: download it again\r\n"


def packed_layout(data):
    """File offsets in a packed DOS package: "check" (just past the code that runs before
    the image's CRC verdict: a changed byte there can escape it), "depacker" (past the
    messages too), "stub_mark", "stream", "image" (the image's length, which its MZ header
    declares: the payload offset) and "first_cut" (past the instructions that look for
    the stub's mark: a shorter cut runs whatever memory holds)."""
    with open(STUB, "rb") as f:
        stub = f.read()
    last, pages = int.from_bytes(data[2:4], "little"), int.from_bytes(data[4:6], "little")
    assert data[MZ_HEADER:MZ_HEADER + len(stub) - 6] == stub[:-6], "not this build's packed image"
    return {"check": data.index(b"relinst: this package is incomplete"),
            "depacker": data.index(b"or later\r\n$") + len(b"or later\r\n$"),
            "stub_mark": MZ_HEADER + len(stub) - 8,
            "stream": MZ_HEADER + len(stub),
            "image": pages * 512 - ((512 - last) if last else 0),
            "first_cut": MZ_HEADER + STUB_HEAD}
