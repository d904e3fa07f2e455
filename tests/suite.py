"""What the end-to-end suites share: the binary under test, how to run it, and their main.

Every suite takes --binary (the built quarrin) and --launcher (a command that runs it,
such as the Wine launcher of a Windows build); main() sets the settings below from them
before any test runs, so tests read them as suite.BINARY, suite.WINDOWS and so on.
"""

import argparse
import os
import shlex
import subprocess
import sys
import unittest

# The binary under test, by its absolute path.
BINARY = None
# The command that runs it, as a list; empty for a native build.
LAUNCHER = []
# True for a Windows build: CR LF line ends, Windows paths and code pages.
WINDOWS = False
# True when the launcher is Wine, whose texts and behaviour differ from Windows in places.
WINE = False
# True when the launcher is qemu-user, emulating another processor: it takes memory and
# address space of its own beside the binary's.
EMULATED = False


def environment(lc_all="C.UTF-8"):
    """The environment of a run: the given locale, and Wine kept quiet."""
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env["LC_ALL"] = lc_all
    return env


def command(args):
    """The command line that runs the binary with args."""
    return LAUNCHER + [BINARY] + list(args)


def run(args, cwd=None, timeout=60, lc_all="C.UTF-8", **popen):
    """Runs the binary with args and no standard input; its output and errors are captured
    unless popen redirects them (popen may also limit the process)."""
    popen.setdefault("stdout", subprocess.PIPE)
    popen.setdefault("stderr", subprocess.PIPE)
    return subprocess.run(command(args), cwd=cwd, timeout=timeout, stdin=subprocess.DEVNULL,
                          env=environment(lc_all), **popen)


def main(add_arguments=None, use_arguments=None):
    """Reads the command line, sets the settings above and runs the suite's tests.

    add_arguments(parser) may declare options of the suite's own, and use_arguments(args)
    then read them.
    """
    global BINARY, LAUNCHER, WINDOWS, WINE, EMULATED
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--launcher", default="")
    if add_arguments:
        add_arguments(parser)
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    LAUNCHER = shlex.split(args.launcher)
    WINDOWS = BINARY.lower().endswith(".exe")
    WINE = any(os.path.basename(item).startswith("wine") for item in LAUNCHER)
    EMULATED = any(os.path.basename(item).startswith("qemu-") for item in LAUNCHER)
    if use_arguments:
        use_arguments(args)
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


def read_terminal(master):
    """Everything written to the pseudo-terminal whose master side is master, read while the
    program writes (a terminal holds only a few kilobytes) until its last writer has gone;
    closes master."""
    screen = b""
    while True:
        try:
            data = os.read(master, 65536)
        except OSError:  # the terminal is gone
            break
        if not data:
            break
        screen += data
    os.close(master)
    return screen
