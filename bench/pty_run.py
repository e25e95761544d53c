#!/usr/bin/env python3
"""One whole interactive run of a terminal package in an 80x25 tmux pane, each key sent
the moment its screen asks for it (the destination and Enter at the prompt, a key at the
release screen, a key at the farewell), as a fast typist would. Prints the package's CPU
seconds (user + system) and the wall time of the run, for bench/run. Not a test: it only
reports.

  bench/pty_run.py [--blocks] PACKAGE DESTINATION [RUNS]

The run starts in the current directory, where the temporary payload goes. With
--blocks it also prints the KB that the file system of the current directory had newly
allocated when the prompt appeared: what the copy of the payload into the temporary file
cost in new blocks (none where the file system clones them).
"""
import os
import shlex
import shutil
import subprocess
import sys
import tempfile
import time

# What each screen shows when it waits for its key, and the key (tmux send-keys words).
STEPS = [("destination", None), ("hit a key to start unpacking", ["x"]),
         ("press any key to exit", ["x"])]


def used_kb():
    os.sync()
    st = os.statvfs(".")
    return (st.f_blocks - st.f_bfree) * st.f_frsize // 1024


def run_once(package, destination):
    socket = "relinst-bench-%d" % os.getpid()
    tmux = ["tmux", "-L", socket, "-f", "/dev/null"]
    with tempfile.TemporaryDirectory() as scratch:
        figures = os.path.join(scratch, "time")
        command = "/usr/bin/time -f '%%e %%U %%S %%x' -o %s %s" % (
            shlex.quote(figures), shlex.quote(os.path.abspath(package)))
        before = used_kb()
        first_copy = None
        subprocess.run(tmux + ["new-session", "-d", "-x", "80", "-y", "25", "-c", os.getcwd(),
                               command], check=True)
        try:
            steps = list(STEPS)
            deadline = time.monotonic() + 600
            while not os.path.exists(figures) or not open(figures).read().strip():
                if time.monotonic() > deadline:
                    raise SystemExit("bench: the package did not end within 600 s")
                if steps:
                    screen = subprocess.run(tmux + ["capture-pane", "-p"], capture_output=True,
                                            text=True).stdout
                    if steps[0][0] in screen:
                        text, keys = steps.pop(0)
                        if first_copy is None:
                            first_copy = used_kb() - before
                        if keys is None:
                            subprocess.run(tmux + ["send-keys", "-l", destination], check=True)
                            keys = ["Enter"]
                        subprocess.run(tmux + ["send-keys"] + keys, check=True)
                time.sleep(0.005)
            wall, user, system, code = open(figures).read().split()[-4:]
        finally:
            subprocess.run(tmux + ["kill-server"], capture_output=True)
    if code != "0":
        raise SystemExit("bench: the package ended with %s" % code)
    return float(user) + float(system), float(wall), first_copy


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
