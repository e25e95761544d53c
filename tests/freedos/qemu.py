"""Runs DOS programs on a real DOS kernel: the FreeDOS boot floppy of this folder in
qemu-system-i386, headless. A host folder becomes the hard disk C: (a FAT16 image made
with mkfs.fat and filled with mtools), the floppy's AUTOEXEC.BAT runs the commands and
records each ERRORLEVEL, the serial port COM1 (a file on the host) says how far the
batch has got, and afterwards C: is copied back into the folder, so that a test reads
results as it does after DOSBox. The QEMU monitor (a Unix socket in a private folder)
types keys (`sendkey`) and reads guest memory (`xp`): the text screen at B800:0000 and
the BIOS data area. Every QEMU runs under `timeout`."""
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "dos"))
from dosbox import Snapshot, read_result, read_trace  # noqa: E402,F401

KERNEL = os.path.join(HERE, "freedos-boot.img")
QEMU = "qemu-system-i386"
END = "RELINST-END"

# The hard disk: 32 cylinders, 16 heads, 63 sectors, one FAT16 partition from sector 63.
CYLINDERS, HEADS, SECTORS = 32, 16, 63
PARTITION_START = 63
DISK_OFFSET = PARTITION_START * 512


def cannot_start():
    """Why QEMU cannot run here (None when it can): the emulator is missing or refuses
    to start a machine at all."""
    if shutil.which(QEMU) is None:
        return f"{QEMU} is not installed"
    probe = subprocess.run(["timeout", "20", QEMU, "-machine", "pc", "-display", "none",
                            "-nic", "none", "-S", "-monitor", "stdio", "-serial", "none",
                            "-parallel", "none"], input=b"quit\n", capture_output=True)
    if probe.returncode != 0:
        return f"{QEMU} does not start: " + probe.stderr.decode(errors="replace").strip()[-300:]
    return None


def mtools(*argv):
    run = subprocess.run(list(argv), capture_output=True,
                         env=dict(os.environ, MTOOLS_NO_VFAT="1", MTOOLS_SKIP_CHECK="1"))
    if run.returncode:
        raise RuntimeError(f"{' '.join(argv)}: {run.stderr.decode(errors='replace')}")
    return run.stdout


def _chs(lba):
    c, h, s = lba // (HEADS * SECTORS), lba // SECTORS % HEADS, lba % SECTORS + 1
    return bytes([h, (c >> 2 & 0xC0) | s, c & 0xFF])


def make_hard_disk(image, folder):
    """A partitioned 16 MB disk whose FAT16 partition holds folder's files."""
    total = CYLINDERS * HEADS * SECTORS
    count = total - PARTITION_START
    mbr = bytearray(512)
    mbr[446:462] = (b"\x80" + _chs(PARTITION_START) + b"\x04" + _chs(total - 1)
                    + PARTITION_START.to_bytes(4, "little") + count.to_bytes(4, "little"))
    mbr[510:512] = b"\x55\xaa"
    with open(image, "wb") as f:
        f.write(mbr)
        f.truncate(total * 512)
    subprocess.run(["mkfs.fat", "-F", "16", "--offset", str(PARTITION_START), "-h",
                    str(PARTITION_START), "-g", f"{HEADS}/{SECTORS}", image, str(count // 2)],
                   check=True, capture_output=True)
    put_tree(f"{image}@@{DISK_OFFSET}", folder)


def make_floppy(image, folder=None, free=None):
    """A formatted 1.44 MB floppy with folder's files; with free set, a file FILL.DAT
    takes all the room but that many bytes."""
    with open(image, "wb") as f:
        f.truncate(1474560)
    mtools("mformat", "-i", image, "-f", "1440", "::")
    if folder:
        put_tree(image, folder)
    if free is not None:
        left = free_bytes(image)
        fill = os.path.join(os.path.dirname(image), "FILL.DAT")
        with open(fill, "wb") as f:
            f.truncate(left - free)
        mtools("mcopy", "-i", image, fill, "::FILL.DAT")
        os.remove(fill)


def free_bytes(image):
    listing = mtools("mdir", "-i", image, "::").decode()
    return int(re.search(r"([\d ]+) bytes free", listing).group(1).replace(" ", ""))


def put_tree(image, folder):
    names = sorted(os.listdir(folder))
    if names:
        mtools("mcopy", "-s", "-m", "-i", image, *[os.path.join(folder, n) for n in names], "::")


def get_tree(image, folder):
    """Replaces folder's contents with the image's files."""
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    listing = mtools("mdir", "-b", "-i", image, "::").decode().split()
    if listing:
        mtools("mcopy", "-s", "-n", "-m", "-i", image, "::*", folder)


# Characters to QEMU key names for `sendkey`.
KEY_NAMES = {" ": "spc", "\r": "ret", "\n": "ret", "\\": "backslash", ":": "shift-semicolon",
             ".": "dot", "-": "minus", "_": "shift-minus", "\b": "backspace"}


def key_name(ch):
    if ch in KEY_NAMES:
        return KEY_NAMES[ch]
    if ch.isalpha():
        return ("shift-" + ch.lower()) if ch.isupper() else ch
    if ch.isdigit():
        return ch
    raise ValueError(f"no key for {ch!r}")


class Machine:
    """One boot of FreeDOS: folder as C:, the commands in AUTOEXEC.BAT after `C:` and
    `CD \\`. Drive B: is absent unless given: "empty" (a drive without a diskette) or an
    image path; readonly attaches B: write-protected. memory in MB."""

    def __init__(self, folder, commands, timeout=60, floppy_b=None, readonly_b=False,
                 memory=16):
        self.folder = folder
        self.timeout = timeout
        self.floppy_b = floppy_b
        self.work = tempfile.mkdtemp(prefix="relinst-qemu-")  # private: mode 0700
        self.boot = os.path.join(self.work, "boot.img")
        self.disk = os.path.join(self.work, "c.img")
        self.serial = os.path.join(self.work, "com1.txt")
        self.socket_path = os.path.join(self.work, "monitor")
        shutil.copyfile(KERNEL, self.boot)
        os.chmod(self.boot, 0o644)
        batch = ["@ECHO OFF", "C:", "CD \\"] + list(commands) + [f"ECHO {END}>COM1"]
        autoexec = os.path.join(self.work, "AUTOEXEC.BAT")
        with open(autoexec, "w", newline="\r\n") as f:
            f.write("\n".join(batch) + "\n")
        mtools("mcopy", "-o", "-i", self.boot, autoexec, "::AUTOEXEC.BAT")
        make_hard_disk(self.disk, folder)
        argv = ["timeout", "-k", "5", str(timeout + 15), QEMU, "-nodefaults", "-machine", "pc", "-m", str(memory),
                "-display", "none", "-vga", "std", "-nic", "none", "-no-reboot",
                "-parallel", "none", "-serial", f"file:{self.serial}",
                "-monitor", f"unix:{self.socket_path},server,nowait",
                "-drive", f"file={self.boot},if=floppy,format=raw,index=0",
                "-drive", f"file={self.disk},if=virtio,format=raw", "-boot", "a"]
        if floppy_b == "empty":
            argv += ["-drive", "if=floppy,index=1"]
        elif floppy_b:
            argv += ["-drive", f"file={floppy_b},if=floppy,format=raw,index=1"
                     + (",readonly=on" if readonly_b else "")]
        self.log = open(os.path.join(self.work, "qemu.log"), "w")
        self.started = time.monotonic()
        self.proc = subprocess.Popen(argv, stdout=self.log, stderr=subprocess.STDOUT,
                                     cwd=self.work)
        self.monitor = None
        for _ in range(200):
            try:
                self.monitor = socket.socket(socket.AF_UNIX)
                self.monitor.connect(self.socket_path)
                break
            except OSError:
                self.monitor.close()
                self.monitor = None
                if self.proc.poll() is not None:
                    break
                time.sleep(0.05)
        if self.monitor is None:
            self.proc.wait()
            raise RuntimeError("QEMU did not start: " + self.qemu_log())
        self.monitor.settimeout(10)
        self._pending = b""
        self._reply()  # the banner up to the first prompt

    def qemu_log(self):
        self.log.flush()
        with open(os.path.join(self.work, "qemu.log"), errors="replace") as f:
            return f.read()[-2000:]

    def _reply(self):
        while b"(qemu) " not in self._pending:
            chunk = self.monitor.recv(65536)
            if not chunk:
                raise RuntimeError("the QEMU monitor closed")
            self._pending += chunk
        reply, _, self._pending = self._pending.partition(b"(qemu) ")
        return reply.decode(errors="replace")

    def command(self, line):
        self.monitor.sendall(line.encode() + b"\n")
        return self._reply()

    def memory(self, address, count):
        """count bytes of guest memory from a physical address."""
        data = bytearray()
        for line in self.command(f"xp /{count}xb {address:#x}").splitlines():
            m = re.match(r"\s*[0-9a-f]+:((?: 0x[0-9a-f]{2})+)\s*$", line)
            if m:
                data += bytes(int(v, 16) for v in m.group(1).split())
        assert len(data) == count, (len(data), count)
        return bytes(data)

    def screen(self):
        """The text screen, cursor and cursor lines as a harness snapshot (DAC not read)."""
        cells = self.memory(0xB8000, 4000)
        bios = self.memory(0x450, 0x12)
        return Snapshot(cells + bytes([bios[0], bios[1], bios[0x11], bios[0x10]]) + bytes(768))

    def wait_screen(self, predicate, timeout=30):
        """Polls the screen until predicate(snapshot) holds; returns that snapshot."""
        deadline = time.monotonic() + timeout
        while True:
            shot = self.screen()
            if predicate(shot):
                return shot
            if time.monotonic() > deadline or self.proc.poll() is not None:
                raise AssertionError("screen never showed what was awaited; it held:\n"
                                     + shot.all_text())
            time.sleep(0.05)

    def wait_text(self, text, timeout=30):
        return self.wait_screen(lambda shot: text in shot.flat(), timeout)

    def step_until(self, predicate, timeout=30, slice_seconds=0.0005):
        """Runs the machine in slices of about a millisecond, stopped in between, until
        predicate(machine) holds; returns with the machine still stopped (`cont` goes
        on). For moments shorter than a poll: a fade on QEMU's VGA takes a few
        milliseconds of the machine's time."""
        deadline = time.monotonic() + timeout
        while True:
            self.command("stop")
            if predicate(self):
                return
            if time.monotonic() > deadline or self.proc.poll() is not None:
                self.command("cont")
                raise AssertionError("the awaited moment never came; the screen held:\n"
                                     + self.screen().all_text())
            self.command("cont")
            time.sleep(slice_seconds)

    def program_segment(self, program):
        """The PSP segment of the DOS program whose image as linked is the file program
        (an MZ file: for the installer build/relinst-unpacked.exe, which a packed package
        unpacks in memory), found in guest memory: that image at PSP:0100 behind a PSP,
        whose first bytes are INT 20h. A kilobyte of code past the start-up code tells it
        from another program built with the same start-up code (the harness)."""
        with open(program, "rb") as f:
            data = f.read()
        header = int.from_bytes(data[8:10], "little") * 16
        code = data[header + 0x300:header + 0x700]
        dump = os.path.join(self.work, "memory.bin")
        reply = self.command(f"pmemsave 0 655360 \"{dump}\"")
        if not os.path.exists(dump):
            raise RuntimeError("pmemsave: " + reply[-300:])
        with open(dump, "rb") as f:
            memory = f.read()
        at = memory.find(code)
        while at >= 0:
            psp = at - 0x400
            if psp >= 0 and psp % 16 == 0 and memory[psp:psp + 2] == b"\xcd\x20":
                return psp // 16
            at = memory.find(code, at + 1)
        raise AssertionError(f"{program} is not in the guest's memory")

    def gdb(self):
        """QEMU's gdb stub on a socket of the private folder, for watchpoints: the
        machine stands while it is connected, until resume()."""
        path = os.path.join(self.work, "gdb")
        self.command(f"gdbserver unix:{path},server=on,wait=off")
        self.stub = socket.socket(socket.AF_UNIX)
        self.stub.connect(path)
        self.stub_pending = b""
        self.stub.settimeout(0.5)
        try:
            self._stub_packet()  # the stop the connection caused
        except socket.timeout:
            pass
        self.stub.settimeout(30)

    def _stub_packet(self):
        while True:
            data = self.stub_pending.lstrip(b"+")
            end = data.find(b"#")
            if data.startswith(b"$") and end >= 0 and len(data) >= end + 3:
                self.stub_pending = data[end + 3:]
                self.stub.sendall(b"+")
                return data[1:end].decode()
            chunk = self.stub.recv(4096)
            if not chunk:
                raise RuntimeError("QEMU's gdb stub closed")
            self.stub_pending = data + chunk

    def _stub_send(self, body):
        self.stub.sendall(f"${body}#{sum(body.encode()) & 0xFF:02x}".encode())

    def write_memory(self, address, data):
        """Writes bytes into guest RAM while the gdb stub holds the machine."""
        if self.stub_command(f"M{address:x},{len(data)}:{data.hex()}") != "OK":
            raise RuntimeError("QEMU's gdb stub refused the write")

    def stub_command(self, body):
        self._stub_send(body)
        return self._stub_packet()

    def run_until_written(self, address, size=1, then=None, timeout=30):
        """Lets the machine run until it writes the guest RAM at address (linear), and
        leaves it standing right behind that write (a watchpoint of the gdb stub). then()
        runs once the machine goes: keys typed while the stub holds it are lost."""
        watch = f"{address:x},{size}"
        if self.stub_command(f"Z2,{watch}") != "OK":
            raise RuntimeError("QEMU's gdb stub refused the watchpoint")
        self._stub_send("c")
        if then:
            time.sleep(0.05)
            then()
        self.stub.settimeout(timeout)
        try:
            reply = self._stub_packet()
        except socket.timeout:
            self.stub.sendall(b"\x03")  # stop it, so that the session can end
            self._stub_packet()
            self.stub_command(f"z2,{watch}")
            raise AssertionError(f"the machine never wrote {address:#x}")
        self.stub.settimeout(30)
        self.stub_command(f"z2,{watch}")
        if "watch" not in reply:
            raise AssertionError(f"the machine stopped for something else: {reply}")

    def stub_memory(self, address, count):
        """count bytes of guest RAM while the gdb stub holds the machine."""
        reply = self.stub_command(f"m{address:x},{count:x}")
        if len(reply) != 2 * count:
            raise RuntimeError(f"QEMU's gdb stub did not read {address:#x}: {reply[:40]}")
        return bytes.fromhex(reply)

    def run_until_loaded(self, program):
        """Lets the machine run until the DOS program whose image as linked is the file
        program (see program_segment) has hooked INT 24h (its start-up, before anything else it does) and leaves it
        standing there; returns the program's segment. Every program built with this
        start-up code hooks it the same way: the one whose segment holds this program's
        code is the one."""
        with open(program, "rb") as f:
            data = f.read()
        header = int.from_bytes(data[8:10], "little") * 16
        code = data[header + 0x300:header + 0x400]  # past the start-up code they share
        # FreeDOS writes the vector again and again while it waits: only a new segment
        # is looked at.
        deadline = time.monotonic() + 60
        checked = set()
        while time.monotonic() < deadline:
            self.run_until_written(0x92, size=2)
            segment = int.from_bytes(self.stub_memory(0x92, 2), "little")
            if segment in checked:
                continue
            checked.add(segment)
            if self.stub_memory(segment * 16 + 0x400, len(code)) == code:
                return segment
        raise AssertionError(f"{program} never hooked INT 24h")

    def resume(self):
        """Ends the gdb session: the machine goes on."""
        self.stub_command("D")
        self.stub.close()
        self.stub = None

    def bios_keys(self):
        """The BIOS keyboard ring's head and tail (0040:001A and 001C)."""
        ring = self.memory(0x41A, 4)
        return ring[0] | ring[1] << 8, ring[2] | ring[3] << 8

    def eject_b(self):
        self.command("eject -f floppy1")

    def insert_b(self, image, readonly=False):
        self.command(f"change floppy1 {image} raw " + ("read-only" if readonly else "read-write"))

    def sendkey(self, name):
        self.command(f"sendkey {name}")

    def type(self, text):
        for ch in text:
            self.sendkey(key_name(ch))
            time.sleep(0.02)

    def screenshot(self, png):
        """What QEMU's display shows, as PNG (the monitor gives PPM)."""
        ppm = os.path.join(self.work, "shot.ppm")
        self.command(f"screendump {ppm}")
        with open(ppm, "rb") as f:
            data = f.read()
        fields = data.split(maxsplit=4)  # P6, width, height, maximum, pixels
        width, height = int(fields[1]), int(fields[2])
        pixels = fields[4]
        rows = b"".join(b"\0" + pixels[y * width * 3:(y + 1) * width * 3] for y in range(height))

        def chunk(kind, body):
            return (len(body).to_bytes(4, "big") + kind + body
                    + zlib.crc32(kind + body).to_bytes(4, "big"))
        with open(png, "wb") as f:
            f.write(b"\x89PNG\r\n\x1a\n"
                    + chunk(b"IHDR", width.to_bytes(4, "big") + height.to_bytes(4, "big")
                            + b"\x08\x02\x00\x00\x00")
                    + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))
        return width, height

    def serial_text(self):
        if not os.path.exists(self.serial):
            return ""
        with open(self.serial, "rb") as f:
            return f.read().decode("latin-1")

    def wait_serial(self, marker, timeout=None):
        """Waits until COM1 has carried marker; False when QEMU ended or time ran out."""
        deadline = self.started + (timeout or self.timeout)
        while marker not in self.serial_text():
            if self.proc.poll() is not None or time.monotonic() > deadline:
                return False
            time.sleep(0.05)
        return True

    def finish(self, timeout=None):
        """Waits for the end of the batch (from now, when timeout is given), stops QEMU
        and copies C: back into the folder. Returns False when the batch did not end in
        time (the machine hung)."""
        if timeout:
            self.started = time.monotonic() - self.timeout + timeout
        ended = self.wait_serial(END)
        self.hung_screen = None
        if self.proc.poll() is None:
            self.shot_at_end = self.screen()
            self.screen_at_end = self.shot_at_end.all_text()
            if not ended:
                self.hung_screen = self.screen_at_end
        self.stop()
        get_tree(f"{self.disk}@@{DISK_OFFSET}", self.folder)
        return ended

    def stop(self):
        if self.proc.poll() is None:
            try:
                self.command("quit")
            except (OSError, RuntimeError):
                pass
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        if self.monitor:
            self.monitor.close()
            self.monitor = None
        self.log.close()

    def close(self):
        self.stop()
        shutil.rmtree(self.work, ignore_errors=True)


def errorlevel_lines(name):
    """Batch lines that record the last command's exit code as C:\\<name>.TXT and on
    COM1 as "<name> <code>". FreeCOM gives the code as %ERRORLEVEL%: two lines instead
    of DOSBox's 256 `if errorlevel` lines, which FreeCOM reads slowly."""
    return [f"ECHO %ERRORLEVEL%>C:\\{name}.TXT", f"ECHO {name} %ERRORLEVEL%>COM1"]


def run(folder, commands, timeout=60, **machine):
    """Runs the commands with folder as C:; returns the exit code of the last one, or
    None when the machine did not end the batch in time."""
    m = Machine(folder, list(commands) + errorlevel_lines("EXITCODE"), timeout, **machine)
    try:
        ended = m.finish()
    finally:
        m.close()
    if not ended:
        return None
    return read_exit_code(folder)


def read_exit_code(folder, name="EXITCODE"):
    path = os.path.join(folder, name + ".TXT")
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return int(f.read().strip())
