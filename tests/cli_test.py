"""Command-line tests: run the built quarrin binary as a user would.

Each test builds a small tree in a temporary directory, runs the binary on it and
compares standard output and standard error byte for byte, and the exit status.

    python3 cli_test.py --binary build/quarrin [--launcher wine]

With a launcher such as wine the binary is a Windows build: the expectations then
use CR LF line ends and Windows paths (Wine maps the Linux tree to drive Z:).
"""

import argparse
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import unittest

BINARY = None
LAUNCHER = []
WINDOWS = False


def native(path):
    """A Linux path as the binary under test sees it."""
    if WINDOWS:
        return "Z:" + path.replace("/", "\\")
    return path


def sep():
    return "\\" if WINDOWS else "/"


def eol():
    return "\r\n" if WINDOWS else "\n"


def lines(*texts):
    """The bytes of output lines, each ended with the platform's line end."""
    return "".join(t + eol() for t in texts).encode("utf-8" if not WINDOWS else "cp1252")


def banner(path, ext=".pas", recursive=False):
    return lines("* Path: " + path, "* Ext: " + ext,
                 "* Recursive: " + ("TRUE" if recursive else "FALSE"), "")


REPORT_HEAD = re.compile(rb"^Exception (\w+) in module ([^ ]+) at [0-9A-F]{8}\.\r?\n")


def run(args, cwd=None, stdout=subprocess.PIPE, timeout=60):
    cmd = LAUNCHER + [BINARY] + list(args)
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    return subprocess.run(cmd, cwd=cwd, stdout=stdout, stderr=subprocess.PIPE,
                          stdin=subprocess.DEVNULL, timeout=timeout, env=env)


class TreeTestCase(unittest.TestCase):
    """A test with a scratch directory; files are written with write()."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="quarrin-cli-")
        self.addCleanup(shutil.rmtree, self.root, True)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def dir_arg(self, *parts):
        """The directory as a first parameter, ending in the separator."""
        return native(os.path.join(self.root, *parts)) + sep()

    def write(self, relative, data):
        full = self.path(*relative.split("/"))
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode("utf-8"))
        return full

    def assertReport(self, stderr, kind, message):
        """stderr holds exactly one error report of kind with message."""
        m = REPORT_HEAD.match(stderr)
        self.assertIsNotNone(m, stderr)
        self.assertEqual(m.group(1).decode(), kind)
        module = os.path.basename(BINARY)
        self.assertEqual(m.group(2).decode(), module)
        self.assertEqual(stderr[m.end():], lines(message, ""))


class BannerTest(TreeTestCase):
    def test_no_arguments_show_executable_directory_pas_and_false(self):
        r = run([], cwd=self.root)
        exe_dir = native(os.path.dirname(os.path.realpath(BINARY))) + sep()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(banner(exe_dir)), r.stdout)
        self.assertEqual(r.stderr, b"")

    def test_settings_are_resolved_from_parameters_and_switches(self):
        d = self.dir_arg()
        cases = [
            ([d, "PAS", "-r"], banner(d, ".pas", True)),
            (["-RECURSIVE=0", d, "*.Inc"], banner(d, ".inc", True)),
            ([d, "x.tar.gz", "-Rec"], banner(d, ".tar.gz", False)),
            ([d[:-1] + sep() + "nothing-here"], banner(d, ".pas", False)),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                r = run(args, cwd=self.root)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, expected)
                self.assertEqual(r.stderr, b"")

    def test_dot_slash_means_the_executable_directory(self):
        exe_dir = native(os.path.dirname(os.path.realpath(BINARY))) + sep()
        r = run(["./"], cwd=self.root)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(banner(exe_dir)))


class OutputFailureTest(TreeTestCase):
    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_full_device_ends_run_with_disk_full_report(self):
        with open("/dev/full", "wb") as full:
            r = run([self.dir_arg()], stdout=full)
        self.assertEqual(r.returncode, 1)
        self.assertReport(r.stderr, "EInOutError", "Disk full.")

    def test_closed_standard_output_is_io_error_105(self):
        if WINDOWS:
            self.skipTest("a closed descriptor is a POSIX notion")
        cmd = LAUNCHER + [BINARY, self.dir_arg()]
        r = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                           stdin=subprocess.DEVNULL,
                           preexec_fn=lambda: os.close(1), timeout=60)
        self.assertEqual(r.returncode, 1)
        self.assertReport(r.stderr, "EInOutError", "I/O error 105.")


def main():
    global BINARY, LAUNCHER, WINDOWS
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--launcher", default="")
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    LAUNCHER = shlex.split(args.launcher)
    WINDOWS = BINARY.lower().endswith(".exe")
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
