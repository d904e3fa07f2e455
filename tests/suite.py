"""What the end-to-end suites share: the binary under test, how to run it, and their main.

Every suite takes --binary (the built quarrin), --launcher (a command that runs it,
such as the Wine launcher of a Windows build) and --sanitized (for a sanitizer build);
main() sets the settings below from them before any test runs, so tests read them as
suite.BINARY, suite.WINDOWS and so on. The fixtures the suites share are in fixtures.py.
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
# True for a sanitizer build (--sanitized): slower, and it keeps freed memory, so the suites
# that bound time and memory check no bound.
SANITIZED = False


def environment(lc_all="C.UTF-8", settings=None):
    """The environment of a run: the given locale, Wine kept quiet, then settings on top."""
    env = dict(os.environ)
    env.setdefault("WINEDEBUG", "-all")
    env["LC_ALL"] = lc_all
    env.update(settings or {})
    return env


def command(args, program=None):
    """The command line that runs program (the binary under test unless given) with args."""
    return LAUNCHER + [program or BINARY] + list(args)


def start(args, lc_all="C.UTF-8", env=None, program=None, before=(), **popen):
    """Starts program (the binary under test unless given) through the launcher with args, in
    the environment of a run in the locale lc_all with the settings env on top, and with no
    standard input unless popen gives one. before is a command that runs all that, such as a
    tracer; popen goes to subprocess.Popen. Every run of every suite starts here."""
    popen.setdefault("stdin", subprocess.DEVNULL)
    return subprocess.Popen(list(before) + command(args, program),
                            env=environment(lc_all, env), **popen)


def run(args, timeout=60, **options):
    """Runs as start() does and waits for the end, with the bytes of input (an option) on its
    standard input; its output and errors are captured unless options redirect them. After timeout seconds the run is killed and TimeoutExpired raised.

    Under Wine, with many tests at once, a run now and then ends with status 1 and not a byte
    on either stream, which neither program ever does (each says why it failed): Wine did not
    start it. Such a run is made once more."""
    options.setdefault("stdout", subprocess.PIPE)
    options.setdefault("stderr", subprocess.PIPE)
    data = options.pop("input", None)  # bytes for its standard input
    if data is not None:
        options["stdin"] = subprocess.PIPE
    captured = options["stdout"] == subprocess.PIPE and options["stderr"] == subprocess.PIPE
    for _ in range(2 if WINE and captured else 1):
        with start(args, **options) as proc:
            try:
                out, err = proc.communicate(input=data, timeout=timeout)
            except BaseException:
                proc.kill()
                raise
        if not (proc.returncode == 1 and out == b"" and err == b""):
            break
    return subprocess.CompletedProcess(proc.args, proc.returncode, out, err)


def main(add_arguments=None, use_arguments=None):
    """Reads the command line, sets the settings above and runs the suite's tests.

    add_arguments(parser) may declare options of the suite's own, and use_arguments(args)
    then read them.
    """
    global BINARY, LAUNCHER, WINDOWS, WINE, EMULATED, SANITIZED
    parser = argparse.ArgumentParser()
    parser.add_argument("--binary", required=True)
    parser.add_argument("--launcher", default="")
    parser.add_argument("--sanitized", action="store_true")
    if add_arguments:
        add_arguments(parser)
    args, rest = parser.parse_known_args()
    BINARY = os.path.abspath(args.binary)
    LAUNCHER = shlex.split(args.launcher)
    WINDOWS = BINARY.lower().endswith(".exe")
    WINE = any(os.path.basename(item).startswith("wine") for item in LAUNCHER)
    EMULATED = any(os.path.basename(item).startswith("qemu-") for item in LAUNCHER)
    SANITIZED = args.sanitized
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
