#!/usr/bin/env python3
"""The layout as drawn: the installer's layers include only downward, no two headers
share a name, and each backend brings the whole contract of platform/machine.h.

    layers_check.py [ROOT]      checks the tree at ROOT (the source folder by default)
    layers_check.py --self-test checks that a tree with each fault is refused

The layers, lowest first: platform < package/format < ui, palette < package <
installer < installer/host. A file may include its own layer and those below it; a
layer reaches one above only through a seam the lower layer declares (the include is
then of the lower layer's header, so it passes). EXCEPTIONS lists the includes that
still go upward, each with its reason. tools/ and tests/ stand outside the layers.

Each file of a backend folder (platform/dos, platform/host, platform/windows) opens with the line
"// Contract (platform/machine.h): " and the items it implements, ticked ("[x] 4
ports"), or "none"; every item that machine.h numbers must be ticked by some file of
each backend. UNTICKED names the files that open without the line, and their items."""
import os
import re
import shutil
import sys
import tempfile

LAYERS = [("installer/host", 6), ("installer", 5), ("package/format", 2), ("package", 4),
          ("ui", 3), ("palette", 3), ("platform", 1)]
EXCEPTIONS = {
    ("platform/dos/inflate_stream.cpp", "package/format/inflate_core.h"):
        "the DOS backend's inflater is the shared decoder itself, which relpack links too, "
        "so DOS and relpack never disagree about a stream",
    ("platform/host/inflate_stream.cpp", "package/format/inflate_core.h"):
        "the host backend's inflater is the shared decoder too, so the host, DOS and relpack "
        "take and refuse the same streams",
}
# Files that open without their contract line, with the items they implement.
UNTICKED = {}
# Each backend and the files it is made of: the Windows stub links the host's virtual
# PC, stream moves and destination extras, and DOS's glue of the shared inflater, beside
# its own folder.
BACKENDS = {
    "platform/dos": ["platform/dos"],
    "platform/host": ["platform/host"],
    "platform/windows": ["platform/windows", "platform/host/virtual_pc.cpp",
                         "platform/host/stream_moves.cpp", "platform/host/host_stream_limits.h",
                         "platform/host/host_stream_moves.h", "platform/dos/inflate_stream.cpp",
                         "platform/host/destinations.cpp", "platform/host/dos_names.cpp",
                         "platform/host/frame_pacing.cpp", "platform/host/frame_pacing.h"],
}
# Where a quoted include that is not beside its file is looked for (the build's paths).
INCLUDE_PATHS = ["", "platform/host", "platform/host/terminal"]
CONTRACT_LINE = "// Contract (platform/machine.h): "
SOURCES = (".cpp", ".h", ".S")


def layer_of(path):
    for prefix, level in LAYERS:
        if path == prefix or path.startswith(prefix + "/"):
            return level
    return None


def sources(root, top):
    for folder, _, files in os.walk(os.path.join(root, top)):
        for name in sorted(files):
            if name.endswith(SOURCES):
                yield os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "/")


def resolve(root, including, name):
    candidates = [os.path.join(os.path.dirname(including), name)] + [os.path.join(p, name) for p in INCLUDE_PATHS]
    for c in candidates:
        c = os.path.normpath(c).replace(os.sep, "/")
        if os.path.isfile(os.path.join(root, c)):
            return c
    return None  # generated (default_picture.inc) or a system header


def check(root):
    faults = []
    files = [f for top in ("installer", "package", "ui", "palette", "platform") for f in sources(root, top)]
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8") as f:
            text = f.read()
        for name in re.findall(r'^\s*#\s*include\s+"([^"]+)"', text, re.M):
            target = resolve(root, path, name)
            if target is None or layer_of(target) is None:
                continue
            if layer_of(target) > layer_of(path) and (path, target) not in EXCEPTIONS:
                faults.append(f"{path} includes {target}, a layer above it")
    headers = {}
    for path in files:
        if path.endswith(".h"):
            headers.setdefault(os.path.basename(path), []).append(path)
    for name, paths in sorted(headers.items()):
        if len(paths) > 1:
            faults.append(f"two headers named {name}: {', '.join(paths)}")
    with open(os.path.join(root, "platform", "machine.h"), encoding="utf-8") as f:
        items = {int(n) for n in re.findall(r"^//\s+(\d+)\. [a-z]", f.read(), re.M)}
    if not items:
        faults.append("platform/machine.h numbers no contract items")
    for backend, parts in BACKENDS.items():
        ticked = set()
        paths = [p for part in parts for p in (sources(root, part) if os.path.isdir(os.path.join(root, part))
                                               else [part])]
        for path in paths:
            if path in UNTICKED:
                ticked |= UNTICKED[path]
                continue
            with open(os.path.join(root, path), encoding="utf-8") as f:
                first = f.readline()
            if not first.startswith(CONTRACT_LINE):
                faults.append(f"{path} does not open with its contract line")
                continue
            ticked |= {int(n) for n in re.findall(r"\[x\] (\d+)", first)}
        for item in sorted(items - ticked):
            faults.append(f"{backend}: no file ticks contract item {item}")
    return faults


def self_test():
    """Each fault the check knows, planted in a copy of the tree, is found."""
    here = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    plants = {
        "an upward include": ("ui/text_helpers.h", lambda s: s + '#include "installer/sequence.h"\n'),
        "a second header of one name": ("platform/dos/console.h", lambda s: "// Contract (platform/machine.h): none\n"),
        "a backend file without its line": ("platform/dos/ports.cpp", lambda s: s.split("\n", 1)[1]),
        "an item no file ticks": ("platform/dos/ports.cpp", lambda s: s.replace("[x] 4 ports", "ports", 1)),
    }
    failed = 0
    for what, (path, change) in plants.items():
        work = tempfile.mkdtemp(prefix="relinst-layers-")
        try:
            for top in ("installer", "package", "ui", "palette", "platform"):
                shutil.copytree(os.path.join(here, top), os.path.join(work, top))
            target = os.path.join(work, path)
            old = open(target).read() if os.path.exists(target) else ""
            with open(target, "w") as f:
                f.write(change(old))
            if not check(work):
                print(f"FAIL: {what} ({path}) is not found")
                failed += 1
        finally:
            shutil.rmtree(work, ignore_errors=True)
    return failed


def main(argv):
    if argv[1:] == ["--self-test"]:
        return 1 if self_test() else 0
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    faults = check(root)
    for fault in faults:
        print(fault)
    for (path, target), why in EXCEPTIONS.items():
        print(f"exception: {path} includes {target}: {why}")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
