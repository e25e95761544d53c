#!/usr/bin/env python3
"""One whole interactive run of a terminal package in an 80x25 pseudo-terminal, each
key sent the moment its screen asks for it (the destination and Enter at the prompt, a
key at the release screen, a key at the farewell), as a fast typist would. Prints the package's CPU seconds (user +
system) and the wall time of the run, for bench/run. Not a test: it only reports.

  bench/pty_run.py [--blocks] PACKAGE DESTINATION [RUNS]

The run starts in the current directory, where the temporary payload goes. With
--blocks it also prints the KB that the file system of the current directory had newly
allocated when the prompt appeared: what the copy of the payload into the temporary file
cost in new blocks (none where the file system clones them).
"""
import fcntl
import os
import pty
import select
import shutil
import struct
import sys
import termios
import time


def used_kb():
    os.sync()
    st = os.statvfs(".")
    return (st.f_blocks - st.f_bfree) * st.f_frsize // 1024


def run_once(package, destination):
    before = used_kb()
    first_copy = None
    start = time.monotonic()
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.execv(package, [package])
    # What each screen shows when it waits for its key, and the key.
    steps = [(b"destination", destination.encode() + b"\r"),
             (b"hit a key to start unpacking", b"x"), (b"press any key to exit", b"x")]
    seen = b""
    while True:
        ready, _, _ = select.select([master], [], [], 30)
        if not ready:
            os.kill(pid, 9)
            raise SystemExit("bench: the package did not end within 30 s of silence")
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        seen = (seen + chunk)[-4096:]
        if steps and steps[0][0] in seen:
            if first_copy is None:
                first_copy = used_kb() - before
            os.write(master, steps.pop(0)[1])
            seen = b""
    _, status, usage = os.wait4(pid, 0)
    wall = time.monotonic() - start
    os.close(master)
    if os.waitstatus_to_exitcode(status) != 0:
        raise SystemExit("bench: the package ended with %d" % os.waitstatus_to_exitcode(status))
    return usage.ru_utime + usage.ru_stime, wall, first_copy


def main():
    args = sys.argv[1:]
    blocks = bool(args) and args[0] == "--blocks"
    if blocks:
        args = args[1:]
    if len(args) < 2 or args[0] in ("-h", "--help"):
        print(__doc__.strip())
        sys.exit(0 if args else 2)
    package, destination = args[0], args[1]
    runs = int(args[2]) if len(args) > 2 else 3
    results = []
    for _ in range(runs):
        if os.path.exists(destination):
            shutil.rmtree(destination)
        results.append(run_once(package, destination))
    results.sort()
    cpu, wall, first_copy = results[len(results) // 2]
    print("%.3f %.3f" % (cpu, wall) + (" %d" % first_copy if blocks else ""))


if __name__ == "__main__":
    main()
