#!/usr/bin/env python3
"""relpack as an installed Linux tool: `cmake --install` into a new prefix and the Debian
package (cpack -G DEB) unpacked into an empty root, each run from elsewhere to build,
verify and install the demo and write a web folder; the manual pages render without a
warning and name every option relpack takes; the completion file loads in bash. Run
one case: install_tests.py Class.test_name; list them: install_tests.py --list."""
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "common"))
import pycases  # noqa: E402

SOURCE = os.environ.get("RELINST_SOURCE", os.path.dirname(os.path.dirname(os.path.dirname(
    os.path.abspath(__file__)))))
BUILD = os.environ.get("RELINST_BUILD", os.path.join(SOURCE, "build"))
DEMO_LIST = os.path.join(SOURCE, "demo", "demo.lst")
COMPLETION = os.path.join(SOURCE, "tools", "relpack", "relpack.bash-completion")
EMULATOR = os.path.join(BUILD, "web-deps", "node_modules", "emulators")


def run(args, cwd=None, check=True):
    done = subprocess.run(args, cwd=cwd, capture_output=True, text=True)
    if check and done.returncode != 0:
        raise AssertionError("%s: exit %d\n%s%s" % (args, done.returncode, done.stdout, done.stderr))
    return done


def files_below(root):
    return sorted(os.path.relpath(os.path.join(d, f), root) for d, _, fs in os.walk(root) for f in fs)


class ToolCase(unittest.TestCase):
    def setUp(self):
        if not os.path.isfile(os.path.join(BUILD, "relinst.exe")):
            self.skipTest("the DOS stub is not built here (RELINST_DOS=OFF)")
        self.work = tempfile.mkdtemp(prefix="relpack-install-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)

    def use_installed(self, relpack):
        """The installed relpack, run from a folder of its own with no build tree near:
        the DOS and the host demo built, verified and listed, the host one installed and
        compared with what relpack extract takes out, and a web folder written."""
        here = os.path.join(self.work, "elsewhere")
        os.makedirs(here)
        out = run([relpack, "build", DEMO_LIST, "-o", "DEMO.EXE", "--releaser", "DEMOCREW"], here)
        self.assertRegex(out.stdout, r"^wrote DEMO.EXE: dos, 17 entries, ")
        self.assertIn("sound: 17 entries", run([relpack, "verify", "DEMO.EXE"], here).stdout)
        run([relpack, "build", DEMO_LIST, "-o", "DEMO", "--target", "host", "--releaser", "DEMOCREW"], here)
        self.assertIn("Linux ELF", run([relpack, "verify", "DEMO"], here).stdout)
        installed = run([os.path.join(here, "DEMO"), "--to", "installed"], here)
        self.assertIn("16 files and 1 directory installed in", installed.stdout)
        run([relpack, "extract", "DEMO", "extracted"], here)
        self.assertEqual(pycases.tree(os.path.join(here, "installed")),
                         pycases.tree(os.path.join(here, "extracted")))
        if os.path.isdir(EMULATOR):
            web = run([relpack, "web", "DEMO.EXE", "site", "-q"], here)
            self.assertEqual(web.stdout, "")
            self.assertTrue(os.path.isfile(os.path.join(here, "site", "wdosbox.wasm")))

    def check_tree(self, prefix):
        """What an installed tree holds."""
        found = files_below(prefix)
        for name in ["bin/relpack", "share/relinst/relinst", "share/relinst/relinst.exe",
                     "share/man/man1/relpack.1.gz", "share/man/man1/relinst.1.gz",
                     "share/bash-completion/completions/relpack"]:
            self.assertIn(name, found)
        if os.path.isdir(EMULATOR):
            self.assertIn("share/relinst/emulators/dist/wdosbox.wasm", found)
        # The stubs as built, byte for byte: the stamp's CRC covers all of them.
        for stub in ("relinst", "relinst.exe"):
            with open(os.path.join(prefix, "share", "relinst", stub), "rb") as a, \
                    open(os.path.join(BUILD, stub), "rb") as b:
                self.assertEqual(a.read(), b.read(), stub)


class InstalledTree(ToolCase):
    def test_cmake_install_into_a_new_prefix(self):
        prefix = os.path.join(self.work, "prefix")
        run(["cmake", "--install", BUILD, "--prefix", prefix])
        self.check_tree(prefix)
        self.use_installed(os.path.join(prefix, "bin", "relpack"))

class Alone(unittest.TestCase):
    def test_a_relpack_without_its_data_folder_names_where_it_looked(self):
        self.work = tempfile.mkdtemp(prefix="relpack-alone-")
        self.addCleanup(shutil.rmtree, self.work, ignore_errors=True)
        alone = os.path.join(self.work, "bin")
        os.makedirs(alone)
        shutil.copy(os.path.join(BUILD, "relpack"), alone)
        got = run([os.path.join(alone, "relpack"), "build", DEMO_LIST, "-o", os.path.join(self.work, "X.EXE"),
                   "--releaser", "X"], check=False)
        self.assertEqual(got.returncode, 4)
        self.assertIn("the dos stub is missing (looked for %s and %s)" % (
            os.path.join(alone, "relinst.exe"), os.path.join(self.work, "share", "relinst", "relinst.exe")),
            got.stderr)


class DebianPackage(ToolCase):
    def setUp(self):
        super().setUp()
        for tool in ("cpack", "dpkg-deb", "dpkg-shlibdeps", "dpkg"):
            if not shutil.which(tool):
                self.skipTest("no " + tool)
        out = os.path.join(self.work, "cpack")
        run(["cpack", "-G", "DEB", "-B", out, "--config", os.path.join(BUILD, "CPackConfig.cmake")])
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        self.assertEqual(len(debs), 1, debs)
        self.deb = os.path.join(out, debs[0])

    def test_its_dependencies_are_the_packages_of_the_libraries_relpack_needs(self):
        fields = run(["dpkg-deb", "-f", self.deb, "Package", "Depends"]).stdout
        self.assertIn("Package: relpack\n", fields)
        depends = {d.strip().split()[0] for d in fields.split("Depends:", 1)[1].split(",")}
        # Each shared library relpack or the host stub loads, and the Debian package that
        # holds it on this machine. The host stub of a normal build is static and loads
        # none: then it has no interpreter either.
        root = os.path.join(self.work, "root")
        run(["dpkg-deb", "-x", self.deb, root])
        owners = set()
        for binary in ("usr/bin/relpack", "usr/share/relinst/relinst"):
            headers = run(["objdump", "-p", os.path.join(root, binary)]).stdout
            needed = re.findall(r"NEEDED\s+(\S+)", headers)
            if binary.endswith("/relinst") and not needed:
                self.assertNotIn("INTERP", headers)
                continue
            self.assertTrue(needed, binary)
            # ldd's lines: "NAME => PATH (address)", or "PATH (address)" for the loader.
            loaded = {}
            for line in run(["ldd", os.path.join(root, binary)]).stdout.splitlines():
                words = line.split()
                if "=>" in words:
                    loaded[words[0]] = words[2]
                elif words and words[0].startswith("/"):
                    loaded[os.path.basename(words[0])] = words[0]
            for library in needed:
                path = loaded[library]
                owner = run(["dpkg", "-S", os.path.realpath(path)], check=False).stdout or \
                    run(["dpkg", "-S", path]).stdout
                owners.add(owner.split(":")[0])
        self.assertEqual(depends, owners)
        if shutil.which("apt-get") and os.geteuid() == 0:
            # What apt would do with it, simulated: every dependency resolves.
            sim = run(["apt-get", "install", "-s", "-q", self.deb])
            self.assertIn("Inst relpack ", sim.stdout)

    def test_unpacked_into_an_empty_root_it_builds_verifies_and_installs_the_demo(self):
        root = os.path.join(self.work, "root")
        run(["dpkg-deb", "-x", self.deb, root])
        self.check_tree(os.path.join(root, "usr"))
        self.use_installed(os.path.join(root, "usr", "bin", "relpack"))


class ManPages(unittest.TestCase):
    def pages(self):
        pages = [os.path.join(BUILD, "man", p) for p in ("relpack.1", "relinst.1")]
        for page in pages:
            self.assertTrue(os.path.isfile(page), page)
        return pages

    def test_each_renders_without_a_warning(self):
        if not shutil.which("groff"):
            self.skipTest("no groff")
        for page in self.pages():
            with self.subTest(os.path.basename(page)):
                lint = run(["groff", "-ww", "-man", "-z", page])
                self.assertEqual(lint.stderr, "")
                text = run(["groff", "-ww", "-man", "-Tutf8", "-P-cbou", page]).stdout
                for section in ("NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "EXAMPLES", "SEE ALSO"):
                    self.assertRegex(text, r"(?m)^%s$" % section)
                if shutil.which("man"):
                    shown = subprocess.run(["man", "-l", page + ".gz"], capture_output=True, text=True,
                                           env=dict(os.environ, MANWIDTH="80", MAN_KEEP_FORMATTING="0"))
                    self.assertEqual((shown.returncode, shown.stderr), (0, ""))
                    self.assertIn("SYNOPSIS", re.sub(".\b", "", shown.stdout))

    def test_relpack_1_and_the_synopsis_of_docs_relpack_md_name_every_option(self):
        relpack = os.path.join(BUILD, "relpack")
        page = open(os.path.join(BUILD, "man", "relpack.1")).read().replace("\\-", "-")
        synopsis = open(os.path.join(SOURCE, "docs", "relpack.md")).read().split("```sh", 1)[1].split("```")[0]
        for command in ("build", "list", "verify", "extract", "preview", "picture fit", "web"):
            shown = run([relpack] + command.split() + ["--help"]).stdout
            options = {(short, option) for short, option in re.findall(r"(?m)^\s+(-\w,)?(--[a-z-]+)", shown)
                       if option != "--help"}
            self.assertTrue(options or command in ("list", "verify", "extract"), command)
            for short, option in options:
                with self.subTest(command=command, option=option):
                    self.assertIn(option, page)
                    # The synopsis may give the short form.
                    self.assertTrue(option in synopsis or (short and short[:-1] + " " in synopsis), option)
        for code in range(5):
            self.assertRegex(page, r"(?m)^\.B %d$" % code)

    def test_relinst_1_names_every_option_the_host_package_takes(self):
        page = open(os.path.join(BUILD, "man", "relinst.1")).read().replace("\\-", "-")
        shown = run([os.path.join(BUILD, "demo", "DEMO"), "--help"]).stdout
        options = set(re.findall(r"(?<![\w-])(--?[a-z]+)\b", shown.split("usage:", 1)[1]))
        self.assertGreaterEqual(options, {"--to", "-d", "-q", "--list", "--check", "--version", "--help"})
        for option in options:
            with self.subTest(option):
                self.assertIn(option, page)


class Completion(unittest.TestCase):
    def complete(self, *words):
        """What the completion offers for the command line `relpack WORDS...`."""
        script = 'source "$0"; COMP_WORDS=(relpack "$@"); COMP_CWORD=$#; _relpack; printf "%s\\n" "${COMPREPLY[@]}"'
        return run(["bash", "-c", script, COMPLETION] + list(words)).stdout.split()

    def test_it_loads_in_bash_and_completes_commands_options_and_values(self):
        loaded = run(["bash", "-c", 'source "$0" && complete -p relpack', COMPLETION])
        self.assertEqual(loaded.stdout, "complete -o filenames -F _relpack relpack\n")
        self.assertEqual(self.complete("ve"), ["verify"])
        self.assertEqual(self.complete("build", "--fo"), ["--follow-links"])
        self.assertEqual(self.complete("build", "--target", ""), ["dos", "host"])
        self.assertEqual(self.complete("help", "picture", ""), ["fit"])
        self.assertEqual(self.complete("web", "x", "--core", "dosbox-"), ["dosbox-x"])


if __name__ == "__main__":
    sys.exit(pycases.main(__name__))
