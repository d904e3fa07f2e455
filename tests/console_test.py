"""Console output, end to end: the built binary writing to a real terminal.

A console decodes every write on its own, so a character whose bytes are split
between two writes shows as garbage. These tests run the binary with standard
output on a pseudo-terminal and read back what the terminal shows, with lines
longer than the 128-byte output buffer and characters of two and three bytes.

    python3 console_test.py --binary build/quarrin [--launcher wine]

The Windows build runs in Wine's console (which shows its text on the
pseudo-terminal in UTF-8, with cursor controls of its own), in code pages
65001 and 932 set by chcp. The POSIX build runs in the locales C.UTF-8 and
ja_JP.EUC-JP, and where strace can trace it, each write is checked too.
"""

import fcntl
import os
import pty
import re
import shutil
import struct
import subprocess
import tempfile
import termios
import tty

import suite
from fixtures import CSI, TreeTestCase, locale_installed, make_utf8_code_page_locale, native

# So wide that Wine's console never wraps a line (a wrapped line comes back with line ends
# and redrawn rows in it).
COLUMNS = 30000

# The most UTF-16 units of a line that the tool writes to a terminal at once.
SLICE = 4096

EURO = "\u20ac"
KANJI = "\u6f22"


# The EUC-JP locale the POSIX build's double-byte cases run in.
EUC_JP = "ja_JP.EUC-JP"


def untraced_leak_check(env=None):
    """The settings env of a traced run: a sanitizer build cannot check for leaks under
    ptrace."""
    options = os.environ.get("ASAN_OPTIONS", "")
    return dict(env or {}, ASAN_OPTIONS=(options + ":" if options else "") + "detect_leaks=0")


def strace_works():
    if shutil.which("strace") is None:
        return False
    r = subprocess.run(["strace", "-o", os.devnull, "true"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
    return r.returncode == 0


class TerminalTestCase(TreeTestCase):
    """A test that runs the binary on a pseudo-terminal."""

    def code_page(self, name):
        """The console code page (Windows) or locale (POSIX) for "utf-8", "dbcs" or (Windows
        only) "1252" and "utf-7"; skips when the system has no such locale."""
        if suite.WINDOWS:
            return {"utf-8": "65001", "dbcs": "932", "1252": "1252", "utf-7": "65000"}[name]
        if name == "utf-8":
            return "C.UTF-8"
        if not locale_installed(EUC_JP, "EUC-JP"):
            self.skipTest("no EUC-JP locale is installed")
        return EUC_JP

    def encoding(self, name):
        """How the terminal's text is decoded: Wine's console shows it in UTF-8 whatever the
        code page; a POSIX terminal gets the locale's bytes."""
        return "utf-8" if suite.WINDOWS or name == "utf-8" else "euc-jp"

    def source(self, text, name):
        """The bytes of a source file holding text, as the binary decodes them."""
        if suite.WINDOWS:
            return text.encode("cp1252")  # the ANSI code page under Wine in C.UTF-8
        return text.encode(self.encoding(name))

    def start(self, args, code_page, trace=None, **popen):
        """Starts the binary with args in the console code page (Windows) or locale (POSIX)
        code_page; under strace writing to the file trace when given."""
        if suite.WINDOWS:
            # The items have no blanks, so Wine passes them to cmd exactly as they are.
            return suite.start(["/c", "chcp", code_page, ">nul", "&", native(suite.BINARY)] +
                               list(args), program="cmd", **popen)
        before = ["strace", "-e", "trace=write", "-s", "0", "-o", trace] if trace else []
        return suite.start(args, lc_all=code_page, before=before, **popen)

    def on_console(self, args, name, trace=None, env=None):
        """Runs the binary with standard output on a pseudo-terminal, with the settings env
        on top of the locale that name implies; returns its exit status and standard error,
        and the text the terminal received without cursor controls."""
        code_page = self.code_page(name)
        if trace:
            env = untraced_leak_check(env)
        master, slave = pty.openpty()
        tty.setraw(slave)  # no line-end translation by the terminal
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, COLUMNS, 0, 0))
        try:
            proc = self.start(args, code_page, trace, env=env, cwd=self.root, stdout=slave,
                              stderr=subprocess.PIPE)
        finally:
            os.close(slave)
        screen = suite.read_terminal(master)
        err = proc.stderr.read()
        proc.stderr.close()
        rc = proc.wait(timeout=60)
        return rc, err, CSI.sub(b"", screen).decode(self.encoding(name))


class ConsoleTest(TerminalTestCase):
    """What a terminal shows of lines whose characters straddle the 128-byte buffer. (A POSIX
    terminal reads one stream of bytes and shows them whole however they were written; there
    TerminalWriteTest checks the writes themselves.)"""

    def setUp(self):
        if suite.WINDOWS and not suite.WINE:
            self.skipTest("drives Wine's console through a pseudo-terminal")
        super().setUp()

    def text(self, *texts):
        return "".join(t + ("\r\n" if suite.WINDOWS else "\n") for t in texts)

    def banner(self, path):
        return self.text("* Path: " + path, "* Ext: .pas", "* Recursive: FALSE", "")

    def assertShows(self, args, name, expected, env=None):
        rc, err, screen = self.on_console(args, name, env=env)
        self.assertEqual((rc, err), (0, b""))
        self.assertNotIn("\ufffd", screen)
        self.assertEqual(screen, expected)

    def test_three_byte_characters_past_the_buffer_are_whole(self):
        # The line's 128-byte boundaries fall inside the 81st euro sign.
        literal = EURO * 100
        self.write("e.pas", self.source("x := '%s';" % literal, "utf-8"))
        d = self.dir_arg()
        self.assertShows([d], "utf-8", self.banner(d) + self.text(
            d + "e.pas", "*    1:  6 - '%s'" % literal, ""))

    def test_line_longer_than_one_console_write_is_cut_between_characters(self):
        # Several slices. The pattern's 13 bytes in UTF-8 put every offset of a character at a
        # 128-byte boundary in turn.
        literal = ("\u00e9" + EURO + "ab" + EURO * 2) * 1500
        self.write("long.pas", self.source("'%s'" % literal, "utf-8"))
        d = self.dir_arg()
        self.assertShows([d], "utf-8", self.banner(d) + self.text(
            d + "long.pas", "*    1:  1 - '%s'" % literal, ""))

    def test_double_byte_characters_in_the_banner_are_whole(self):
        # A directory of 80 two-byte characters, its name placed so that the buffer's
        # boundary falls between the two bytes of one of them.
        head = len(("* Path: " + self.dir_arg()).encode("ascii"))
        name = ("x" if head % 2 == 0 else "") + KANJI * 80
        if suite.WINDOWS:
            os.mkdir(self.path(name))
        else:
            os.mkdir(os.path.join(os.fsencode(self.root), name.encode("euc-jp")))
        d = self.dir_arg(name)
        arg = d if suite.WINDOWS else os.fsencode(self.root) + b"/" + name.encode("euc-jp") + b"/"
        self.assertShows([arg], "dbcs", self.banner(d))


    def test_character_beyond_the_bmp_is_one_default_character(self):
        # Files are read in a locale whose ANSI code page is UTF-8, so the literal holds the
        # character as the name does; the console's code page 1252 has no character for it.
        if not suite.WINDOWS:
            self.skipTest("console code pages are Windows's")
        locales = tempfile.mkdtemp(prefix="quarrin-locale-")
        self.addCleanup(shutil.rmtree, locales, True)
        env = make_utf8_code_page_locale(locales)
        if env is None:
            self.skipTest("cannot make the locale hi_IN.UTF-8")
        grin = "\U0001F600"
        self.write(grin + ".pas", "'%s'" % grin)
        d = self.dir_arg()
        self.assertShows([d], "1252", self.banner(d) + self.text(
            d + "?.pas", "*    1:  1 - '?'", ""), env)


    def test_code_page_that_rejects_the_no_look_alike_flag_gets_the_plain_conversion(self):
        # The system's conversion to UTF-7 (as to UTF-8 on Windows) takes no flags: asked not
        # to put look-alikes for missing characters, it converts nothing.
        if not suite.WINDOWS:
            self.skipTest("console code pages are Windows's")
        self.write("\u00e9.pas", self.source("x := 'caf\u00e9';", "utf-7"))
        d = self.dir_arg()
        self.assertShows([d], "utf-7", self.banner(d) + self.text(
            d + "\u00e9.pas", "*    1:  6 - 'caf\u00e9'", ""))


class TerminalWriteTest(TerminalTestCase):
    """On a POSIX terminal, as on a console, each line goes out in one write; redirected
    output still goes in 128-byte writes."""

    def setUp(self):
        if suite.WINDOWS:
            self.skipTest("traces the POSIX build's system calls")
        if not strace_works():
            self.skipTest("strace is missing or may not trace here")
        super().setUp()

    def write_sizes(self, trace):
        with open(trace) as f:
            return [int(m.group(1)) for m in re.finditer(r"^write\(1, .*\)\s+= (\d+)$", f.read(),
                                                         re.M)]

    def test_each_line_is_one_write_and_a_long_one_is_cut_between_characters(self):
        literal = EURO * 5000
        self.write("e.pas", "'%s'\n'%s'" % (EURO * 100, literal))
        d = self.dir_arg()
        trace = self.path("trace")
        rc, err, screen = self.on_console([d], "utf-8", trace)
        self.assertEqual((rc, err), (0, b""))
        line_sizes = [len(t.encode()) + 1 for t in (
            "* Path: " + d, "* Ext: .pas", "* Recursive: FALSE", "", d + "e.pas",
            "*    1:  1 - '%s'" % (EURO * 100))]
        # The long line: a slice in one write, the rest with the line end in the next.
        long_line = "*    2:  1 - '%s'" % literal
        line_sizes += [len(long_line[:SLICE].encode()), len(long_line[SLICE:].encode()) + 1, 1]
        self.assertEqual(self.write_sizes(trace), line_sizes)
        self.assertEqual(screen.count(EURO), 5100)

        with open(self.path("out.txt"), "wb") as out:
            r = suite.run([d], before=["strace", "-e", "trace=write", "-s", "0", "-o", trace],
                          stdout=out, env=untraced_leak_check())
        self.assertEqual(r.returncode, 0, r.stderr)
        total = os.path.getsize(self.path("out.txt"))
        self.assertEqual(self.write_sizes(trace),
                         [128] * (total // 128) + ([total % 128] if total % 128 else []))


if __name__ == "__main__":
    suite.main()
