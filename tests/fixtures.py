"""What the end-to-end tests share: the expected output's pieces, the scratch tree a test
works in, locales, and the bounds on the time a run may take.

Platform-dependent pieces (paths, line ends, code pages) follow the settings in suite, so
they may be called only once suite.main() has read the command line.
"""

import os
import re
import resource
import shutil
import subprocess
import tempfile
import time
import unittest

import suite

# The system's descriptions of errors: Windows and Wine word them differently.
SYSTEM_TEXTS = {
    "path not found": ("The system cannot find the path specified", "Path not found"),
    "sharing violation": ("The process cannot access the file because it is being used by"
                          " another process", "Sharing violation"),
}


def system_text(what):
    windows, wine = SYSTEM_TEXTS[what]
    return wine if suite.WINE else windows


def native(path):
    """A Linux path as the binary under test sees it."""
    if suite.WINDOWS:
        return "Z:" + path.replace("/", "\\")
    return path


def sep():
    return "\\" if suite.WINDOWS else "/"


def eol():
    return "\r\n" if suite.WINDOWS else "\n"


def lines(*texts):
    """The bytes of output lines, each ended with the platform's line end."""
    return "".join(t + eol() for t in texts).encode("utf-8" if not suite.WINDOWS else "cp1252")


def banner(path, ext=".pas", recursive=False):
    return lines("* Path: " + path, "* Ext: " + ext,
                 "* Recursive: " + ("TRUE" if recursive else "FALSE"), "")


def block(name, *strings):
    """The output block of one matching file: name line, string lines, empty line."""
    return lines(name, *strings, "")


def split_blocks(out):
    """The banner and the file blocks of an output, each as bytes."""
    nl = eol().encode()
    chunks, current = [], b""
    for line in out.splitlines(keepends=True):
        current += line
        if line == nl:
            chunks.append(current)
            current = b""
    if current:
        chunks.append(current)
    return chunks[0], chunks[1:]


# The first line of an error report.
REPORT_HEAD = re.compile(rb"^Exception (\w+) in module ([^ ]+) at [0-9A-F]{8}\.\r?\n")

# A terminal's control sequence, such as the cursor controls Wine's console adds.
CSI = re.compile(rb"\x1b\[[0-9;?]*[A-Za-z]")


def units(text):
    """The UTF-16 code units of a str, as the tool counts characters."""
    data = text.encode("utf-16-le", "surrogatepass")
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]


def from_units(us):
    return b"".join(bytes((u & 0xFF, u >> 8)) for u in us).decode("utf-16-le", "surrogatepass")


def name_line(full):
    """A file's name line: its full name, or its last 61 characters after four dots (60 where
    the cut would fall inside a character beyond the BMP, which is then left out whole)."""
    us = units(full)
    if len(us) <= 61:
        return full
    cut = len(us) - 61
    if 0xDC00 <= us[cut] <= 0xDFFF and 0xD800 <= us[cut - 1] <= 0xDBFF:
        cut += 1
    return "...." + from_units(us[cut:])


def listing(directory):
    """The names in a directory in the order the tool meets them: as Linux lists them for the
    POSIX build; sorted by name for the Windows build, as Wine lists them (and NTFS)."""
    names = os.listdir(directory)
    return sorted(names, key=str.upper) if suite.WINDOWS else names


def run_long(args, cwd, timeout=120, **options):
    """Runs the binary as suite.run() does, with more time for large inputs and trees."""
    return suite.run(args, cwd=cwd, timeout=timeout, **options)


def locale_installed(name, codeset=None):
    """True when the system has the POSIX locale name, and when codeset is given, that is its
    codeset."""
    try:
        r = subprocess.run(["locale", "charmap"], env=dict(os.environ, LC_ALL=name),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
    except OSError:
        return False
    if r.returncode != 0 or r.stderr:  # a missing locale is reported, and C is used
        return False
    return codeset is None or r.stdout.decode().strip() == codeset


def make_utf8_code_page_locale(directory):
    """Makes hi_IN.UTF-8 in directory, a locale whose language Windows gives no code page of
    its own, so that Wine's ANSI and OEM code pages are both UTF-8 (65001) while it still
    reads Linux names as UTF-8. Returns the settings of a run that selects it, or None when
    the system cannot make it."""
    if shutil.which("localedef") is None:
        return None
    made = os.path.join(directory, "hi_IN.UTF-8")
    subprocess.run(["localedef", "-c", "-i", "hi_IN", "-f", "UTF-8", made],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)
    if not os.path.isdir(made):
        return None
    return {"LC_ALL": "hi_IN.UTF-8", "LOCPATH": directory}


def hold_wine_server(test):
    """Under Wine, keeps Wine's server and its background programs running until test ends.
    They start with the first program that finds no server, and take that program's standard
    output, standard error and limits with them; held, no run of the test starts them, so its
    output file or pipe is its own and its limits bind only itself."""
    if not suite.WINE:
        return
    # cmd says it has begun, then waits for a key until its input closes.
    holder = suite.start(["/c", "echo", "held&", "pause"], program="cmd",
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL)
    test.addCleanup(holder.wait, 60)
    test.addCleanup(holder.stdout.close)
    test.addCleanup(holder.stdin.close)
    test.assertEqual(holder.stdout.readline(), b"held\r\n")


def take_apart(root, names):
    """Removes the directories names, each inside the one before, below root, and their files,
    from the top, one level at a time: shutil.rmtree would recurse, and hold a descriptor open,
    once per level."""
    top_fd = os.open(root, os.O_RDONLY | os.O_DIRECTORY)
    try:
        for name, child in zip(names, names[1:] + [None]):
            top = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=top_fd)
            for entry in os.listdir(top):
                if entry != child:
                    os.unlink(entry, dir_fd=top)
            if child is not None:
                os.rename(child, ".next", src_dir_fd=top, dst_dir_fd=top_fd)
            os.close(top)
            os.rmdir(name, dir_fd=top_fd)
            if child is not None:
                os.rename(".next", child, src_dir_fd=top_fd, dst_dir_fd=top_fd)
    finally:
        os.close(top_fd)


class TreeTestCase(unittest.TestCase):
    """A test with a scratch directory; files are written with write()."""

    def setUp(self):
        self.root = tempfile.mkdtemp(prefix="quarrin-test-")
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

    def run_tree(self, *extra, expect_rc=0):
        r = suite.run([self.dir_arg()] + list(extra), cwd=self.root)
        self.assertEqual(r.returncode, expect_rc, r.stderr)
        if expect_rc == 0:
            self.assertEqual(r.stderr, b"")
        return r

    def assertBlocks(self, out, expected_banner, expected_blocks):
        """out is the banner then exactly expected_blocks, in any order."""
        head, blocks = split_blocks(out)
        self.assertEqual(head, expected_banner)
        self.assertEqual(sorted(blocks), sorted(expected_blocks))

    def assertReport(self, stderr, kind, message):
        """stderr holds exactly one error report of kind with message."""
        m = REPORT_HEAD.match(stderr)
        self.assertIsNotNone(m, stderr)
        self.assertEqual(m.group(1).decode(), kind)
        module = os.path.basename(suite.BINARY)
        self.assertEqual(m.group(2).decode(), module)
        self.assertEqual(stderr[m.end():], lines(message, ""))

    def deep_tree(self, names, file_levels):
        """Nests directories of the given names in the scratch directory, each inside the one
        before; the levels in file_levels also hold f.pas with a literal of their number (level
        0 is the scratch directory, level len(names) the deepest). The tree is taken apart when
        the test ends. Returns the output of a recursive run over the scratch directory and the
        path of the deepest directory, both as the binary sees them."""
        self.addCleanup(take_apart, self.root, list(names))
        fd = os.open(self.root, os.O_RDONLY | os.O_DIRECTORY)
        levels = []  # per level with a file: its listing and the file's block
        path = self.dir_arg()
        for level in range(len(names) + 1):
            if level in file_levels:
                with open(os.open("f.pas", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "w") as f:
                    f.write("x := '%d';" % level)
            if level < len(names):
                os.mkdir(names[level], dir_fd=fd)
            if level in file_levels:
                levels.append((os.listdir(fd), block(name_line(path + "f.pas"),
                                                     "*    1:  6 - '%d'" % level)))
            if level < len(names):
                next_fd = os.open(names[level], os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                os.close(fd)
                fd = next_fd
                path += names[level] + sep()
        os.close(fd)
        # Pre-order: at each level the file and the subtree come in the order it lists them.
        out = b""
        for names_here, here in reversed(levels):
            out = here + out if names_here[0] == "f.pas" else out + here
        return banner(self.dir_arg(), ".pas", True) + out, path


# Work that grows linearly takes ten times as long for ten times the input, work that grows
# with its square a hundred times. A bound of thirty times leaves room for a loaded machine,
# and each time is the least of a few runs, as a busy machine only ever adds to it.
GROWTH_BOUND = 30
RUNS = 3
# The seconds after which a run that no earlier run bounds is given up: far more than any such
# run takes, sanitized, emulated or under Wine on a loaded machine.
GIVE_UP = 300


def limit(resource_kind, value):
    """A preexec_fn that sets the limit resource_kind to value."""
    def set_limit():
        resource.setrlimit(resource_kind, (value, value))
    return set_limit


def as_ordinary_user(test, program):
    """A preexec_fn that drops root to an ordinary user, so that permissions are enforced on
    a run of program; None when not root. Skips test when that user cannot reach program (a
    checkout under a directory only its owner may enter)."""
    if os.geteuid() != 0:
        return None
    folder = os.path.dirname(os.path.abspath(program))
    while True:
        if os.stat(folder).st_mode & 0o001 == 0:
            test.skipTest("an ordinary user cannot enter %s to run the program" % folder)
        parent = os.path.dirname(folder)
        if parent == folder:
            return lambda: os.setuid(65534)
        folder = parent


def measured_run(args, cwd, out_path, preexec_fn=None, give_up_after=None):
    """Runs the binary with stdout to out_path; returns its status, its stderr, the CPU seconds
    it took (user and system) and the wall seconds, or None for both when it was still running
    after give_up_after seconds and was killed."""
    with open(out_path, "wb") as out, open(out_path + ".err", "w+b") as err:
        started = time.monotonic()
        proc = suite.start(args, cwd=cwd, stdout=out, stderr=err, preexec_fn=preexec_fn)
        deadline = None if give_up_after is None else started + give_up_after
        while True:
            pid, status, usage = os.wait4(proc.pid, 0 if deadline is None else os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                proc.kill()
                os.wait4(proc.pid, 0)
                proc.returncode = -9
                return proc.returncode, b"", None, None
            time.sleep(0.02)
        wall = time.monotonic() - started
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        return proc.returncode, err.read(), usage.ru_utime + usage.ru_stime, wall


def least_cpu(run_once, below=None):
    """The least CPU seconds of up to RUNS calls of run_once, which returns the seconds of
    one run or None for a run that was given up; stops early once a run is below `below`,
    and at a run given up, which took far too long however busy the machine."""
    best = float("inf")
    for _ in range(RUNS):
        cpu = run_once()
        if cpu is None:
            break
        best = min(best, cpu)
        if below is not None and best < below:
            break
    return best


def seconds(cpu):
    return "%.3f" % cpu if cpu < float("inf") else "more than it was given"


def check_growth(test, run_small, run_large, small, large):
    """Checks that run_large, ten times the work of run_small, takes less than GROWTH_BOUND
    times as long. Each is called with the seconds after which to give up its run, and returns
    the CPU and wall seconds the run took, or None for both when it was given up; the small
    one is given GIVE_UP. The least CPU time of a few runs counts. In a sanitizer build, and
    under Wine, whose server does much of the work unmeasured, the bound is not checked, but
    a large run still taking five times the bound in wall time is given up, and fails."""
    if suite.SANITIZED or suite.WINDOWS:
        wall_small = run_small(GIVE_UP)[1]
        test.assertIsNotNone(wall_small, "%s still running after %d seconds" % (small, GIVE_UP))
        give_up = 5 * (GROWTH_BOUND * wall_small + 0.2) + 10
        wall_large = run_large(give_up)[1]
        test.assertIsNotNone(wall_large, "%s still running after %.0f seconds, %s took %.1f"
                             % (large, give_up, small, wall_small))
        return
    cpu_small = least_cpu(lambda: run_small(GIVE_UP)[0])
    test.assertLess(cpu_small, float("inf"), "%s still running after %d seconds"
                    % (small, GIVE_UP))
    bound = GROWTH_BOUND * cpu_small + 0.2
    cpu_large = least_cpu(lambda: run_large(5 * bound + 10)[0], bound)
    test.assertLess(cpu_large, bound, "CPU seconds: %.3f for %s, %s for %s"
                    % (cpu_small, small, seconds(cpu_large), large))
