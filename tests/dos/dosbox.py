"""Runs DOS programs in DOSBox 0.74 headless: a host folder mounted as C:, a batch file
of commands, the last command's exit code read back through `if errorlevel`, DOSBox
always under a timeout. Also reads the harness's snapshot files."""
import os
import shutil
import subprocess
import tempfile

import layout  # tests/common, on the path of every driver that imports this

SNAPSHOT_BYTES = layout.SCREEN_BYTES + 4 + 768

CONFIG = """[sdl]
fullscreen=false
output=surface
[dosbox]
machine=svga_s3
memsize=16
captures={captures}
[render]
frameskip=0
aspect=false
scaler=none
[cpu]
core=auto
cycles={cycles}
[mixer]
nosound=true
[sblaster]
sbtype=none
[gus]
gus=false
[speaker]
pcspeaker=false
tandy=off
[midi]
mpu401=none
mididevice=none
[dos]
keyboardlayout=none
[autoexec]
mount c "{drive}"
c:
call RUN.BAT
exit
"""


def available():
    return shutil.which("dosbox") is not None


def exit_code_lines(result_file):
    # `if errorlevel N` holds for codes >= N, so the last line that fires wins.
    lines = ["set EC=0"]
    lines += [f"if errorlevel {n} set EC={n}" for n in range(1, 256)]
    lines.append(f"echo %EC%>{result_file}")
    return lines


def run(drive, commands, timeout=120, display=None, captures=None, wait=True, cycles="max"):
    """Runs the commands (DOS command lines) in DOSBox with `drive` as C:. Returns the
    exit code of the last command, or None when DOSBox timed out. With wait=False the
    DOSBox process is returned instead (for screenshots) and the caller waits. cycles is
    DOSBox's [cpu] cycles setting ("fixed 20000" for emulated time that does not depend
    on the host)."""
    work = tempfile.mkdtemp(prefix="dosbox-")
    captures = captures or os.path.join(work, "capture")
    os.makedirs(captures, exist_ok=True)
    result = os.path.join(drive, "EXITCODE.TXT")
    if os.path.exists(result):
        os.remove(result)
    # Absolute: the program may leave another current directory behind.
    batch = ["@echo off"] + list(commands) + exit_code_lines("C:\\EXITCODE.TXT")
    with open(os.path.join(drive, "RUN.BAT"), "w", newline="\r\n") as f:
        f.write("\n".join(batch) + "\n")
    config = os.path.join(work, "dosbox.conf")
    with open(config, "w") as f:
        f.write(CONFIG.format(drive=drive, captures=captures, cycles=cycles))
    env = dict(os.environ)
    if display is None:
        env["SDL_VIDEODRIVER"] = "dummy"
        env.pop("DISPLAY", None)
    else:
        env["DISPLAY"] = display
        env.pop("SDL_VIDEODRIVER", None)
    env["SDL_AUDIODRIVER"] = "dummy"
    argv = ["timeout", "-k", "5", str(timeout), "dosbox", "-conf", config, "-noconsole",
            "-exit"]
    log = open(os.path.join(work, "dosbox.log"), "w")
    proc = subprocess.Popen(argv, env=env, stdout=log, stderr=subprocess.STDOUT,
                            cwd=work)
    if not wait:
        proc.work = work  # where dosbox.log is, for a caller that reports a failure
        return proc
    proc.wait()
    return read_exit_code(drive)


def read_exit_code(drive):
    path = os.path.join(drive, "EXITCODE.TXT")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return int(f.read().strip())


class Snapshot:
    """One harness snapshot: text memory, cursor, cursor lines, DAC."""

    def __init__(self, data):
        assert len(data) == SNAPSHOT_BYTES, len(data)
        screen = layout.SCREEN_BYTES
        self.screen = data[:screen]
        self.column, self.row, self.cursor_start, self.cursor_end = data[screen:screen + 4]
        self.dac = data[screen + 4:]

    def text(self, row):
        """Row 1..25 as a string (code page 437 bytes as Latin-1)."""
        width = layout.SCREEN_COLUMNS * 2
        start = (row - 1) * width
        return bytes(self.screen[start:start + width:2]).decode("latin-1")

    def attribute(self, column, row):
        return self.screen[((row - 1) * layout.SCREEN_COLUMNS + column - 1) * 2 + 1]

    def flat(self):
        """All 2000 cells as one string: text that wrapped at column 80 reads on."""
        return "".join(self.text(r) for r in range(1, layout.SCREEN_ROWS + 1))

    def all_text(self):
        return "\n".join(self.text(r) for r in range(1, layout.SCREEN_ROWS + 1))


def read_trace(folder):
    """The numbered snapshots of a harness run, in order, and the final one."""
    names = sorted(n for n in os.listdir(folder) if n[:4].isdigit() and n.endswith(".SNP"))
    shots = []
    for n in names:
        with open(os.path.join(folder, n), "rb") as f:
            shots.append(Snapshot(f.read()))
    final = None
    if os.path.exists(os.path.join(folder, "FINAL.SNP")):
        with open(os.path.join(folder, "FINAL.SNP"), "rb") as f:
            final = Snapshot(f.read())
    return shots, final


def read_result(folder):
    """RESULT.TXT of a harness run as a dict: exit, reads, exhausted."""
    with open(os.path.join(folder, "RESULT.TXT")) as f:
        words = f.read().split()
    return {words[i]: int(words[i + 1]) for i in range(0, len(words) - 1, 2)}
