"""Hostile inputs, end to end: the built binary on files and trees made to break it.

Binary data, invalid text, enormous lines, files that vanish or shrink while
the tool works, trees deeper than the system's path limit and trees of 100,000
files. Every case checks the whole of standard output and standard error and
the exit status. The Windows build under Wine gets the same inputs wherever Wine
can make them; its expectations follow code page 1252 (the ANSI code page there)
and the order in which Wine lists a directory, by name.

    python3 hostile_test.py --binary build/quarrin [--launcher wine] [--sanitized]

--sanitized says the binary is a sanitizer build: it is slower and holds on to
freed memory, so the time and memory bounds of the large-tree and deep-tree
tests are not checked.
"""

import errno
import locale
import os
import random
import resource
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import cli_test as cli  # noqa: E402
import suite  # noqa: E402
from cli_test import TreeTestCase, banner, block, lines  # noqa: E402

SANITIZED = False

LF, CR = 10, 13


def run(args, cwd, timeout=120, **popen):
    """Runs the binary as the other suites do, with more time for the larger inputs."""
    return suite.run(args, cwd=cwd, timeout=timeout, **popen)


def name_line(full):
    return full if len(units(full)) <= 61 else "...." + from_units(units(full)[-61:])


def units(text):
    """The UTF-16 code units of a str, as the tool counts characters."""
    data = text.encode("utf-16-le", "surrogatepass")
    return [data[i] | data[i + 1] << 8 for i in range(0, len(data), 2)]


def from_units(us):
    return b"".join(bytes((u & 0xFF, u >> 8)) for u in us).decode("utf-16-le", "surrogatepass")


def address_bits():
    """How wide the binary's addresses are, 32 or 64 bits, as its ELF or PE header says."""
    with open(suite.BINARY, "rb") as f:
        head = f.read(4096)
    if head.startswith(b"\x7fELF"):
        return 32 if head[4] == 1 else 64
    pe = int.from_bytes(head[0x3C:0x40], "little")  # the PE header; its optional header's
    magic = int.from_bytes(head[pe + 24:pe + 26], "little")  # magic tells PE32 from PE32+
    return 32 if magic == 0x10B else 64


# Code page 1252 leaves five bytes without a character; Windows decodes each to the C1
# control of the same number, and encodes that back to the byte.
ANSI_UNDEFINED = (0x81, 0x8D, 0x8F, 0x90, 0x9D)


def decode_source(data):
    """The text the tool reads from a file of these bytes: in the POSIX build's C.UTF-8 locale
    UTF-8 with each maximal ill-formed subsequence replaced (as Python's decoder does), in the
    Windows build code page 1252 (the ANSI code page under Wine in C.UTF-8)."""
    if not suite.WINDOWS:
        return data.decode("utf-8", "replace")
    return "".join(chr(b) if b in ANSI_UNDEFINED else bytes((b,)).decode("cp1252") for b in data)


def file_not_found():
    """The system's description of a file that does not exist."""
    if not suite.WINDOWS:
        return os.strerror(errno.ENOENT)
    return "File not found" if suite.WINE else "The system cannot find the file specified"


def listing(directory):
    """The names in a directory in the order the tool meets them: as Linux lists them for the
    POSIX build; sorted by name for the Windows build, as Wine lists them (and NTFS)."""
    names = os.listdir(directory)
    return sorted(names, key=str.upper) if suite.WINDOWS else names


def output_lines(*texts):
    """Output lines as bytes, as cli.lines makes them, the C1 controls of code page 1252 too."""
    if not suite.WINDOWS:
        return lines(*texts)
    return b"".join(bytes(ord(c) if ord(c) in ANSI_UNDEFINED else c.encode("cp1252")[0]
                          for c in t) + b"\r\n" for t in texts)


def pascal_literals(data):
    """The string lines the tool prints for a file of these bytes, worked out independently.

    The bytes are decoded as decode_source says, positions count UTF-16 units, CR, LF and
    CR LF each end a line.
    Only literals and comments matter for what is printed: braces, two slashes up to the
    line end, slash-asterisk up to the first asterisk-slash; a doubled apostrophe inside a
    literal is one apostrophe; a literal or comment that never closes takes the rest.
    """
    t = units(decode_source(data))
    n = len(t)
    line = 1
    line_of, col_of = [0] * n, [0] * n
    start = 0
    i = 0
    while i < n:
        line_of[i], col_of[i] = line, i - start + 1
        if t[i] in (CR, LF):
            if t[i] == CR and i + 1 < n and t[i + 1] == LF:
                i += 1
                line_of[i], col_of[i] = line, 0
            line, start = line + 1, i + 1
        i += 1

    def find(seq, frm):
        for k in range(frm, n - len(seq) + 1):
            if t[k:k + len(seq)] == seq:
                return k
        return -1

    out = []
    i = 0
    while i < n:
        c = t[i]
        nxt = t[i + 1] if i + 1 < n else 0
        if c == ord("{"):
            k = find([ord("}")], i + 1)
            if k < 0:
                break
            i = k + 1
        elif c == ord("/") and nxt == ord("/"):
            k = next((k for k in range(i + 2, n) if t[k] in (CR, LF)), -1)
            if k < 0:
                break
            i = k
        elif c == ord("/") and nxt == ord("*"):
            k = find([ord("*"), ord("/")], i + 2)
            if k < 0:
                break
            i = k + 2
        elif c == ord("'"):
            text, k = [], i + 1
            while k < n:
                if t[k] == ord("'"):
                    if k + 1 < n and t[k + 1] == ord("'"):
                        text.append(t[k])
                        k += 2
                        continue
                    break
                text.append(t[k])
                k += 1
            if k >= n:
                break
            out.append("* %4d:%3d - '%s'" % (line_of[i], col_of[i], from_units(text)))
            i = k + 1
        else:
            i += 1
    return out


class ContentTest(TreeTestCase):
    """One matching file whose content is hostile; the rest of the run is ordinary."""

    def assertFileGives(self, data, *string_lines):
        self.write("f.pas", data)
        r = self.run_tree()
        d = self.dir_arg()
        self.assertEqual(r.stdout, banner(d) + output_lines(d + "f.pas", *string_lines, ""))

    def test_random_bytes(self):
        rng = random.Random(7)
        for size in (1, 100, 4096, 65536):
            for _ in range(3):
                data = bytes(rng.getrandbits(8) for _ in range(size))
                with self.subTest(size=size, head=data[:16]):
                    self.assertFileGives(data, *pascal_literals(data))

    def test_random_text_with_many_literals_and_line_ends(self):
        rng = random.Random(11)
        pieces = ["'", "''", "{", "}", "/", "*", "//", "/*", "*/", "\r", "\n", "\r\n", "x", " ",
                  "1.5", "\u00e9", "\U0001F600", "\0", "\\", '"']
        for _ in range(30):
            data = "".join(rng.choice(pieces) for _ in range(400)).encode("utf-8")
            with self.subTest(head=data[:40]):
                self.assertFileGives(data, *pascal_literals(data))

    def test_nul_bytes(self):
        self.assertFileGives(b"\0" * 65536)
        self.assertFileGives(b"\0" * 10 + b"'a\0b'\0'\0'", "*    1: 11 - 'a\0b'", "*    1: 17 - '\0'")

    def test_byte_order_mark_is_a_character_of_the_text(self):
        # One character in UTF-8, three in code page 1252.
        bom = "\ufeff" if not suite.WINDOWS else "\u00ef\u00bb\u00bf"
        after = len(bom) + 1
        self.assertFileGives(b"\xef\xbb\xbf'x'", "*    1:%3d - 'x'" % after)
        self.assertFileGives(b"'\xef\xbb\xbf'\r\n\xef\xbb\xbf'y'",
                             "*    1:  1 - '%s'" % bom, "*    2:%3d - 'y'" % after)

    def test_invalid_utf8_becomes_one_replacement_per_maximal_subsequence(self):
        cases = [
            (b"\x80", 1), (b"\xbf\x80", 2),                    # lone continuation bytes
            (b"\xc3\xa9\xa9", None),                           # a stray one after a character
            (b"\xc0\x80", 2), (b"\xc1\xbf", 2),                # overlong two-byte forms
            (b"\xe0\x80\x80", 3), (b"\xe0\x9f\xbf", 3),        # overlong three-byte forms
            (b"\xf0\x80\x80\x80", 4), (b"\xf0\x8f\xbf\xbf", 4),  # overlong four-byte forms
            (b"\xed\xa0\x80", 3), (b"\xed\xbf\xbf", 3),        # encoded surrogates
            (b"\xf4\x90\x80\x80", 4),                          # beyond U+10FFFF
            (b"\xf5", 1), (b"\xf8\x88\x80\x80\x80", 5), (b"\xfe\xff", 2),  # bytes that open nothing
            (b"\xe2\x82", 1), (b"\xf0\x9f\x98", 1),            # truncated before the quote
        ]
        for bad, replacements in cases:
            text = "\u00e9\ufffd" if replacements is None else "\ufffd" * replacements
            if suite.WINDOWS:  # every byte is a character of code page 1252
                text = decode_source(bad)
            with self.subTest(bad=bad):
                self.assertFileGives(b"'" + bad + b"' 'z'", "*    1:  1 - '%s'" % text,
                                     "*    1:%3d - 'z'" % (len(units(text)) + 4))

    def test_truncated_sequence_at_the_end_of_the_file(self):
        for tail in (b"\xe2\x82", b"\xf0\x9f\x98", b"\xc3", b"\xf4\x8f\xbf"):
            with self.subTest(tail=tail):
                self.assertFileGives(b"'a' " + tail, "*    1:  1 - 'a'")
                self.assertFileGives(b"'a' // " + tail, "*    1:  1 - 'a'")
                self.assertFileGives(b"'a' '" + tail, "*    1:  1 - 'a'")

    def test_characters_outside_the_bmp_count_two_columns(self):
        grin = "\U0001F600"
        # Code page 1252 reads the character's four bytes as four characters.
        seen = grin if not suite.WINDOWS else "\u00f0\u0178\u02dc\u20ac"
        width = len(units(seen))
        self.assertFileGives(("'%s' '%sx'\n%s%s'end'" % (grin, grin, grin, grin)).encode("utf-8"),
                             "*    1:  1 - '%s'" % seen, "*    1:%3d - '%sx'" % (width + 4, seen),
                             "*    2:%3d - 'end'" % (2 * width + 1))

    def test_literal_that_never_closes_takes_the_rest_of_the_file(self):
        self.assertFileGives(b"a := 'one';\r\nb := 'never closed;\r\nc := 3; { comment }\r\n"
                             b"d := 4;\r\n", "*    1:  6 - 'one'")
        # A doubled apostrophe at the very end is one apostrophe of a literal still open.
        self.assertFileGives(b"'a' 'b''", "*    1:  1 - 'a'")
        self.assertFileGives(b"'a' '", "*    1:  1 - 'a'")

    def test_comment_that_never_closes_takes_the_rest_of_the_file(self):
        for opener in (b"{", b"/*", b"//", b"/*/", b"{ }{"):
            with self.subTest(opener=opener):
                self.assertFileGives(b"'a' " + opener + b" never closed 'b'", "*    1:  1 - 'a'")


class LargeInputTest(TreeTestCase):
    def test_single_line_of_100_megabytes(self):
        chunk = b"Total := Total + Table[Index] * 12.5; { note } /* more */ "
        count = 100 * 1024 * 1024 // len(chunk)
        data = b"'first'" + chunk * count + b"'last'"
        self.write("big.pas", data)
        r = run([self.dir_arg()], cwd=self.root, timeout=600)
        d = self.dir_arg()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(r.stdout, banner(d) + block(d + "big.pas", "*    1:  1 - 'first'",
                                                     "*    1:%3d - 'last'" % (len(data) - 5)))


class FileOfAnySizeTest(TreeTestCase):
    """Large files, read and decoded a piece at a time: past 2^31 bytes, with characters cut
    at the ends of pieces, in little more memory than their text."""

    SPARSE_SIZE = 2_200_000_000

    def test_sparse_file_past_two_gigabytes_gives_every_literal_in_its_place(self):
        # A hole of NUL bytes that takes no disk space, then a few short lines, the first
        # literal still on the long first line. The whole text takes about 4.4 GB.
        tail = b" x := 'tail literal';\r\n'next line' := 'two';\n  {c} 'third'\n"
        path = self.path("sparse.pas")
        with open(path, "wb") as f:
            f.truncate(self.SPARSE_SIZE)
            f.seek(self.SPARSE_SIZE)
            f.write(tail)
        first, second, third = tail.split(b"\r\n")[0], *tail.split(b"\r\n")[1].split(b"\n")[:2]
        expected = [
            "* %4d:%3d - '%s'" % (1, self.SPARSE_SIZE + first.index(b"'") + 1, "tail literal"),
            "* %4d:%3d - '%s'" % (2, 1, "next line"),
            "* %4d:%3d - '%s'" % (2, second.index(b"'two'") + 1, "two"),
            "* %4d:%3d - '%s'" % (3, third.index(b"'") + 1, "third"),
        ]
        r = run([self.dir_arg()], cwd=self.root, timeout=900)
        d = self.dir_arg()
        if address_bits() == 32:
            # The text is more than a 32-bit process can hold.
            self.assertOutOfMemory(r, banner(d) + lines(d + "sparse.pas"))
            return
        self.assertEqual(r.stderr, b"")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, banner(d) + block(d + "sparse.pas", *expected))

    def test_text_beyond_the_memory_limit_ends_the_run_as_out_of_memory(self):
        if SANITIZED or suite.WINDOWS or suite.EMULATED:
            self.skipTest("limits the address space, of which the sanitizers, Wine and qemu "
                          "reserve more than the limit for themselves")
        limit = 256 << 20
        with open(self.path("big.pas"), "wb") as f:
            f.truncate(limit)  # a text of twice the limit
        r = run([self.dir_arg()], cwd=self.root,
                preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
        d = self.dir_arg()
        self.assertOutOfMemory(r, banner(d) + lines(d + "big.pas"))

    def assertOutOfMemory(self, r, written):
        """The run r wrote exactly written, then ended as out of memory."""
        self.assertEqual(r.returncode, 1, r.stderr)
        self.assertReport(r.stderr, "EOutOfMemory", "Out of memory.")
        self.assertEqual(r.stdout, written)

    def test_file_in_a_double_byte_locale_decodes_across_its_pieces(self):
        if suite.WINDOWS:
            self.skipTest("the codeset of a POSIX locale")
        name = "ja_JP.EUC-JP"
        try:
            saved = locale.setlocale(locale.LC_CTYPE)
            locale.setlocale(locale.LC_CTYPE, name)
            locale.setlocale(locale.LC_CTYPE, saved)
        except locale.Error:
            self.skipTest("needs the locale %s (localedef -i ja_JP -f EUC-JP %s)" % (name, name))
        # Lines of 29 bytes, most of them two-byte characters, after a first line that puts
        # the end of the first 1 MB piece between the two bytes of a character.
        text = "\u65e5\u672c\u8a9e\u306e\u6587\u5b57\u5217"
        line = b"s := '" + text.encode("euc_jp") + b"%06d';\n"
        self.assertEqual(len(line % 0), 29)
        head = ((1 << 20) - 7) % 29 + 29  # the bytes of the first line
        self.assertEqual(((1 << 20) - head) % 29, 7)  # the second byte of the first character
        count = (5 << 19) // 29
        self.write("f.pas", b"{" + b"-" * (head - 3) + b"}\n" + b"".join(line % i for i in range(count)))
        env = dict(os.environ, LC_ALL=name)
        r = subprocess.run(suite.LAUNCHER + [suite.BINARY, self.dir_arg()], cwd=self.root, env=env,
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=120)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        d = self.dir_arg()
        strings = "".join("* %4d:  6 - '%s%06d'\n" % (i + 2, text, i) for i in range(count))
        self.assertEqual(r.stdout, banner(d) + lines(d + "f.pas") + strings.encode("euc_jp") +
                         lines(""))

    def peak_memory(self, args, out_path):
        """Runs the binary with stdout to out_path; returns its status, stderr and peak resident
        memory in bytes. Under an emulator, the emulator's own share (its peak in a run over an
        empty directory) is not counted."""
        rc, err, peak = self.peak_memory_of_run(args, out_path)
        if suite.EMULATED:
            empty = tempfile.mkdtemp(dir=self.root) + os.sep
            peak -= self.peak_memory_of_run([empty], out_path + ".empty")[2]
        return rc, err, peak

    def peak_memory_of_run(self, args, out_path):
        """peak_memory, all counted. A small Python process of its own starts the binary and
        measures it: measured from here, the peak could not be lower than this process's own,
        which is the larger."""
        helper = ("import resource, subprocess, sys\n"
                  "with open(sys.argv[1], 'wb') as out, open(sys.argv[1] + '.err', 'wb') as err:\n"
                  "    rc = subprocess.run(sys.argv[2:], stdout=out, stderr=err).returncode\n"
                  "print(rc, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")
        env = dict(os.environ, LC_ALL="C.UTF-8")
        r = subprocess.run([sys.executable, "-c", helper, out_path] + suite.command(args),
                           cwd=self.root, env=env, stdout=subprocess.PIPE, check=True, timeout=600)
        rc, kib = map(int, r.stdout.split())
        with open(out_path + ".err", "rb") as err:
            return rc, err.read(), kib * 1024

    def test_file_of_200_megabytes_takes_little_more_than_its_text(self):
        if suite.WINDOWS:
            self.skipTest("peak memory is measured natively")
        # Unique lines of 61 bytes with a two-byte character in each: the pieces the file is
        # read in are a power of two long, so their ends fall at every offset of a line, inside
        # the character too.
        line = b"s := '\xc3\xa9%07d'; { note } x := y + 12.5; // 'not' z := 10;\r\n"
        self.assertEqual(len(line % 0), 61)
        count = 200_000_000 // 61
        path = self.path("big.pas")
        with open(path, "wb") as f:
            for start in range(0, count, 100_000):
                f.write(b"".join(line % i for i in range(start, min(start + 100_000, count))))
        size = os.path.getsize(path)

        rc, err, peak = self.peak_memory([self.dir_arg()], self.path("big.out"))
        self.assertEqual((rc, err), (0, b""))
        d = self.dir_arg()
        with open(self.path("big.out"), "rb") as out:
            self.assertEqual(out.read(len(banner(d) + lines(d + "big.pas"))),
                             banner(d) + lines(d + "big.pas"))
            for start in range(0, count, 100_000):
                want = lines(*("* %4d:  6 - '\u00e9%07d'" % (i + 1, i)
                               for i in range(start, min(start + 100_000, count))))
                self.assertEqual(out.read(len(want)), want, "lines from %d on" % (start + 1))
            self.assertEqual(out.read(), lines(""))
        if SANITIZED:
            return
        # The text takes two bytes a character; reading and the rest may add a tenth.
        self.assertLess(peak / size, 2.2, "peak %d bytes for a file of %d" % (peak, size))

    def test_run_over_several_large_files_holds_one_text_at_a_time(self):
        if suite.WINDOWS:
            self.skipTest("peak memory is measured natively")
        if SANITIZED:
            self.skipTest("a sanitizer build keeps freed memory")
        # Each file a little larger than the one before, in whatever order the walk meets them:
        # holding two texts at once would take twice the bound.
        size = 60_000_000
        names = []
        for i in range(3):
            names.append("f%d.pas" % i)
            with open(self.path(names[-1]), "wb") as f:
                f.write(b"x" * (size + i * 1_000_000) + b" 'end %d'" % i)
        largest = os.path.getsize(self.path(names[-1]))
        d = self.dir_arg()
        rc, err, peak = self.peak_memory([d], self.path("several.out"))
        self.assertEqual((rc, err), (0, b""))
        with open(self.path("several.out"), "rb") as out:
            self.assertBlocks(out.read(), banner(d), [
                block(d + name, "*    1:%3d - 'end %d'" % (size + i * 1_000_000 + 2, i))
                for i, name in enumerate(names)])
        self.assertLess(peak / largest, 2.2, "peak %d bytes for files of at most %d"
                        % (peak, largest))


class PosixFileTest(TreeTestCase):
    """Files that change under the tool, and trees only POSIX can build (the Windows build
    meets the files through Wine)."""

    def listed_order(self, *names):
        """The names, created empty, in the order the directory lists them."""
        for name in names:
            self.write(name, "")
        return [n for n in listing(self.root) if n in names]

    SHORT_FILE = "/sys/devices/system/cpu/online"

    @unittest.skipUnless(os.path.exists(SHORT_FILE), "needs a file that yields less than its size")
    def test_file_that_yields_fewer_bytes_than_its_size_is_a_read_error(self):
        # Such a file looks like one truncated while it is read: its size is a page, its
        # content a few bytes.
        with open(self.SHORT_FILE, "rb") as f:
            self.assertGreater(os.stat(self.SHORT_FILE).st_size, len(f.read()))
        os.symlink(self.SHORT_FILE, self.path("short.pas"))
        r = run([self.dir_arg()], cwd=self.root)
        d = self.dir_arg()
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, banner(d) + lines(d + "short.pas"))
        self.assertReport(r.stderr, "EReadError", "Stream read error.")

    def test_file_that_vanishes_between_the_walk_and_the_read(self):
        first, victim = self.listed_order("a.pas", "b.pas")
        # Enough output from the first file that the tool waits on the full pipe while the
        # second, already listed, is removed.
        self.write(first, "'%s'\n" % ("x" * 40) * 20000)
        env = dict(os.environ, LC_ALL="C.UTF-8")
        env.setdefault("WINEDEBUG", "-all")
        d = self.dir_arg()
        with subprocess.Popen(suite.LAUNCHER + [suite.BINARY, d], cwd=self.root, env=env,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL) as proc:
            seen = proc.stdout.read(len(banner(d) + lines(d + first)) + 100)
            os.unlink(self.path(victim))
            out = seen + proc.stdout.read()
            err = proc.stderr.read()
            self.assertEqual(proc.wait(), 1)
        strings = ["* %4d:  1 - '%s'" % (i + 1, "x" * 40) for i in range(20000)]
        self.assertEqual(out, banner(d) + block(d + first, *strings) + lines(d + victim))
        self.assertReport(err, "EFOpenError", 'Cannot open file "%s%s". %s.'
                          % (d, victim, file_not_found()))

    def test_devices_named_like_sources_read_as_empty(self):
        os.symlink("/dev/zero", self.path("zero.pas"))
        os.symlink("/dev/null", self.path("null.pas"))
        r = self.run_tree()
        d = self.dir_arg()
        self.assertBlocks(r.stdout, banner(d), [block(d + "zero.pas"), block(d + "null.pas")])

    def deep_tree(self, names, file_levels):
        """Nests directories of the given names; the levels in file_levels also hold f.pas
        with a literal of their number. Returns the output of a recursive run over the tree
        and the path of its deepest directory."""
        self.addCleanup(self.take_apart, names)
        fd = os.open(self.root, os.O_RDONLY | os.O_DIRECTORY)
        levels = []  # per level with a file: its listing and the file's block
        path = self.dir_arg()
        for level, child in enumerate(names):
            if level in file_levels:
                with open(os.open("f.pas", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd), "w") as f:
                    f.write("x := '%d';" % level)
            os.mkdir(child, dir_fd=fd)
            if level in file_levels:
                levels.append((os.listdir(fd), block(name_line(path + "f.pas"),
                                                     "*    1:  6 - '%d'" % level)))
            next_fd = os.open(child, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = next_fd
            path += child + "/"
        os.close(fd)
        # Pre-order: at each level the file and the subtree come in the order it lists them.
        out = b""
        for listing, here in reversed(levels):
            out = here + out if listing[0] == "f.pas" else out + here
        return banner(self.dir_arg(), ".pas", True) + out, path

    def take_apart(self, names):
        """Removes nested directories from the top, one level at a time: shutil.rmtree would
        recurse, and hold a descriptor open, once per level."""
        root = os.open(self.root, os.O_RDONLY | os.O_DIRECTORY)
        try:
            for name, child in zip(names, names[1:] + [None]):
                top = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=root)
                for entry in os.listdir(top):
                    if entry != child:
                        os.unlink(entry, dir_fd=top)
                if child is not None:
                    os.rename(child, ".next", src_dir_fd=top, dst_dir_fd=root)
                os.close(top)
                os.rmdir(name, dir_fd=root)
                if child is not None:
                    os.rename(".next", child, src_dir_fd=root, dst_dir_fd=root)
        finally:
            os.close(root)

    def test_tree_deeper_than_the_path_limit_with_few_descriptors(self):
        if suite.WINDOWS:
            self.skipTest("Wine reaches no Linux path longer than PATH_MAX, and needs more "
                          "descriptors for itself than the limit leaves")
        # The full names grow past PATH_MAX, one directory's path with its slash exactly
        # PATH_MAX long, and there are more levels than the tool may keep descriptors open.
        path_max = os.pathconf(self.root, "PC_PATH_MAX")
        names, length = [], len(self.dir_arg())
        while length < path_max + 1000:
            name = "level-%03d-" % len(names) + "x" * 90
            if length < path_max < length + len(name) + 1:
                name = name[:path_max - length - 1]
            names.append(name)
            length += len(name) + 1
        expected, path = self.deep_tree(names, range(len(names)))
        self.assertIn(path_max, [i + 1 for i, c in enumerate(path) if c == "/"])
        r = run([self.dir_arg(), "-R"], cwd=self.root, preexec_fn=limit(resource.RLIMIT_NOFILE, 24))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(r.stdout, expected)

    def test_links_below_a_top_beyond_twice_the_path_limit_with_few_descriptors(self):
        if suite.WINDOWS:
            self.skipTest("Wine reaches no Linux path longer than PATH_MAX, and needs more "
                          "descriptors for itself than the limit leaves")
        # Back from a directory reached through a link, the walk opens the top again by its
        # path, which here takes three stretches: each one passed must be closed, or a few
        # links use up the descriptors.
        path_max = os.pathconf(self.root, "PC_PATH_MAX")
        names, length = [], len(self.dir_arg())
        while length < 2 * path_max + 500:
            names.append("level-%03d-" % len(names) + "x" * 90)
            length += len(names[-1]) + 1
        _, top = self.deep_tree(names, ())
        fd = os.open(self.root, os.O_RDONLY | os.O_DIRECTORY)
        for name in names:
            next_fd = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = next_fd
        blocks = []
        try:
            for i in range(30):
                target = self.write("elsewhere%02d/f.pas" % i, "x := '%d';" % i)
                os.symlink(os.path.dirname(target), "link%02d" % i, dir_fd=fd)
                blocks.append(block(name_line(top + "link%02d/f.pas" % i), "*    1:  6 - '%d'" % i))
        finally:
            os.close(fd)
        r = run([top, "-R"], cwd=self.root, preexec_fn=limit(resource.RLIMIT_NOFILE, 24))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertBlocks(r.stdout, banner(top, ".pas", True), blocks)

    def test_tree_thousands_of_levels_deep_on_a_small_stack(self):
        if suite.WINDOWS:
            self.skipTest("the tree's path is longer than the PATH_MAX Wine can reach, and "
                          "a Windows program's stack does not follow the stack limit")
        depth = 3000
        expected, _ = self.deep_tree(["d"] * depth, {0, 1000, 2000, depth - 1})
        r = run([self.dir_arg(), "-R"], cwd=self.root,
                preexec_fn=limit(resource.RLIMIT_STACK, 256 * 1024))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(r.stdout, expected)

    def test_time_grows_linearly_with_depth_up_to_30000_levels(self):
        if suite.WINDOWS:
            self.skipTest("the tree's path is longer than the PATH_MAX Wine can reach; the walk "
                          "suite times deep trees under Wine against a peer")
        # Ten times the depth, ten times the time, on a few descriptors; a walk that resolved
        # each directory's whole path would take a hundred times as long.
        runs = {}
        for depth in (3000, 30000):
            top = self.path("tree%d" % depth)
            names = ["tree%d" % depth] + ["d"] * depth
            expected, _ = self.deep_tree(names, set(range(1, depth + 1, 1000)) | {depth})
            runs[depth] = (expected, top + "/")

        def run_checked(depth, give_up_after=None):
            expected, top = runs[depth]
            out = self.path("run%d.out" % depth)
            rc, err, cpu = measured_run([top, "-R"], self.root, out,
                                        limit(resource.RLIMIT_NOFILE, 24), give_up_after)
            if cpu is not None:
                self.assertEqual((rc, err), (0, b""))
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), expected.replace(
                        banner(self.dir_arg(), ".pas", True), banner(top, ".pas", True), 1))
            return cpu

        if SANITIZED:
            run_checked(3000)
            run_checked(30000)
            return
        small = least_cpu(lambda: run_checked(3000))
        bound = GROWTH_BOUND * small + 0.2
        large = least_cpu(lambda: run_checked(30000, 5 * bound + 10), bound)
        self.assertLess(large, bound, "CPU seconds: %.3f for 3,000 levels, %s for 30,000"
                        % (small, seconds(large)))

    def test_directory_whose_path_is_at_the_path_limit_is_walked(self):
        if suite.WINDOWS:
            self.skipTest("Wine reaches no Linux path of PATH_MAX characters or more")
        # The limit counts the terminating null: a path of PATH_MAX characters is the shortest
        # that the system does not take in one call. Each directory is named on the command
        # line, with its slash, and holds a file and a subdirectory with a file.
        path_max = os.pathconf(self.root, "PC_PATH_MAX")
        for length in (path_max - 1, path_max, path_max + 1):
            with self.subTest(length=length):
                names, room = [], length - len(self.dir_arg())
                while room > 0:
                    size = min(200, room - 1)
                    if room - size - 1 == 1:
                        size -= 1  # what is left must hold a name and its slash
                    names.append(("len%d-" % length if not names else "") + "x" * size)
                    names[-1] = names[-1][:size]
                    room -= size + 1
                self.addCleanup(self.take_apart, names + ["sub"])
                fd = os.open(self.root, os.O_RDONLY | os.O_DIRECTORY)
                for name in names + ["sub"]:
                    os.mkdir(name, dir_fd=fd)
                    next_fd = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
                    os.close(fd)
                    fd = next_fd
                    if name in (names[-1], "sub"):
                        with open(os.open("f.pas", os.O_WRONLY | os.O_CREAT, 0o644, dir_fd=fd),
                                  "w") as f:
                            f.write("x := '%s';" % name[:3])
                os.close(fd)
                top = self.dir_arg() + "/".join(names) + "/"
                self.assertEqual(len(top), length)
                r = run([top, "-R"], cwd=self.root)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"")
                self.assertBlocks(r.stdout, banner(top, ".pas", True), [
                    block(name_line(top + "f.pas"), "*    1:  6 - '%s'" % names[-1][:3]),
                    block(name_line(top + "sub/f.pas"), "*    1:  6 - 'sub'")])


class LongPathTest(TreeTestCase):
    """Paths longer than the 260 characters that Windows allows a program without a manifest
    that says it takes longer ones."""

    def test_tree_deeper_than_260_characters_is_walked_and_read(self):
        # The third and fourth levels, and the files in them, lie beyond 260 characters.
        levels = ["level-%d-" % i + "x" * 92 for i in range(4)]
        relative = ""
        for name in levels:
            relative += name + "/"
            self.write(relative + "f.pas", "x := '%s';" % name[:7])
        d = self.dir_arg()
        self.assertGreater(len(d + cli.sep().join(levels[:3])), 260)
        r = self.run_tree("-R")
        blocks, shown = [], d
        for name in levels:
            shown += name + cli.sep()
            blocks.append(block(name_line(shown + "f.pas"), "*    1:  6 - '%s'" % name[:7]))
        self.assertBlocks(r.stdout, banner(d, ".pas", True), blocks)


def limit(resource_kind, value):
    def set_limit():
        resource.setrlimit(resource_kind, (value, value))
    return set_limit


def measured_run(args, cwd, out_path, preexec_fn=None, give_up_after=None):
    """Runs the binary with stdout to out_path; returns its status, its stderr and the CPU
    seconds it took (user and system), or None for the seconds when it was still running
    after give_up_after seconds and was killed."""
    env = dict(os.environ, LC_ALL="C.UTF-8")
    env.setdefault("WINEDEBUG", "-all")
    with open(out_path, "wb") as out, open(out_path + ".err", "w+b") as err:
        proc = subprocess.Popen(suite.LAUNCHER + [suite.BINARY] + list(args), cwd=cwd, stdout=out, stderr=err,
                                stdin=subprocess.DEVNULL, env=env, preexec_fn=preexec_fn)
        deadline = None if give_up_after is None else time.monotonic() + give_up_after
        while True:
            pid, status, usage = os.wait4(proc.pid, 0 if deadline is None else os.WNOHANG)
            if pid:
                break
            if time.monotonic() > deadline:
                proc.kill()
                os.wait4(proc.pid, 0)
                proc.returncode = -9
                return proc.returncode, b"", None
            time.sleep(0.02)
        proc.returncode = os.waitstatus_to_exitcode(status)
        err.seek(0)
        return proc.returncode, err.read(), usage.ru_utime + usage.ru_stime


# Work that grows linearly takes ten times as long for ten times the input, work that grows
# with its square a hundred times. A bound of thirty times leaves room for a loaded machine,
# and each time is the least of a few runs, as a busy machine only ever adds to it.
GROWTH_BOUND = 30
RUNS = 3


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


class LargeTreeTest(TreeTestCase):
    """A tree of 100,000 small files in ten directories, against one of those directories."""

    PARTS, FILES = 10, 10000

    def setUp(self):
        super().setUp()
        # Memory-backed where there is such a file system: 100,000 files are made and removed
        # several times faster there, and the tool's own share of the time is what counts.
        if os.access("/dev/shm", os.W_OK):
            self.root = tempfile.mkdtemp(prefix="quarrin-tree-", dir="/dev/shm")
            self.addCleanup(shutil.rmtree, self.root, True)

    MEMORY = 64 * 1024 * 1024

    def measured_run(self, args, out_path, give_up_after=None):
        """measured_run in an address space of MEMORY bytes, unless sanitized or under Wine."""
        def limit_memory():
            # The sanitizers reserve vast address ranges of their own, and so do Wine and qemu.
            if not SANITIZED and not suite.WINDOWS and not suite.EMULATED:
                resource.setrlimit(resource.RLIMIT_AS, (self.MEMORY, self.MEMORY))

        return measured_run(args, self.root, out_path, limit_memory, give_up_after)

    def test_time_and_memory_grow_linearly_up_to_100000_files(self):
        tree = os.path.join(self.root, "tree")
        os.mkdir(tree)
        for p in range(self.PARTS):
            part = os.path.join(tree, "part%d" % p)
            os.mkdir(part)
            for f in range(self.FILES):
                fd = os.open(os.path.join(part, "f%05d.pas" % f), os.O_WRONLY | os.O_CREAT, 0o644)
                os.write(fd, b"x := '%d';" % f)
                os.close(fd)

        def expected(directory, shown, parts):
            for name in listing(directory):
                if os.path.isdir(os.path.join(directory, name)):
                    expected(os.path.join(directory, name), shown + name + cli.sep(), parts)
                else:
                    parts.append(block(shown + name, "*    1:  6 - '%d'" % int(name[1:6])))
            return b"".join(parts)

        one = os.path.join(tree, "part0")
        shown_one = cli.native(one) + cli.sep()
        shown_all = cli.native(tree) + cli.sep()
        all_args = [shown_all, "-R"]
        expected_one = banner(shown_one) + expected(one, shown_one, [])
        expected_all = banner(shown_all, ".pas", True) + expected(tree, shown_all, [])

        def run_checked(args, expected_out, give_up_after=None):
            rc, err, cpu = self.measured_run(args, self.path("run.out"), give_up_after)
            if cpu is not None:
                self.assertEqual((rc, err), (0, b""))
                with open(self.path("run.out"), "rb") as f:
                    self.assertEqual(f.read(), expected_out)
            return cpu

        if SANITIZED or suite.WINDOWS:
            # Under Wine much of the work is done by its server, whose time is not measured.
            run_checked([shown_one], expected_one)
            run_checked(all_args, expected_all)
            return
        # Ten times the files take about ten times as long, in the same fixed memory.
        cpu_one = least_cpu(lambda: run_checked([shown_one], expected_one))
        bound = GROWTH_BOUND * cpu_one + 0.2
        cpu_all = least_cpu(lambda: run_checked(all_args, expected_all, 5 * bound + 10), bound)
        self.assertLess(cpu_all, bound, "CPU seconds: %.3f for 10,000 files, %s for 100,000"
                        % (cpu_one, seconds(cpu_all)))


class NoLostOutputTest(TreeTestCase):
    """An error that ends the run comes after everything written before it, in full."""

    def make_tree(self):
        for i in range(40):
            self.write("f%02d.pas" % i, "".join("s := 'caf\u00e9 %d \u20ac %d \U0001F600';\n" % (i, k)
                                                for k in range(20)))
        if suite.WINDOWS:
            # Wine does not list a dangling link. It lists a Unix socket, which it cannot open
            # (and has no text for the error); this name comes after the others.
            dead = self.path("sock.pas")
            server = socket.socket(socket.AF_UNIX)
            server.bind(dead)
            server.close()
            names, reason = listing(self.root), "System error 433"
        else:
            # A dangling link cannot be opened; it is renamed until the listing puts it late,
            # so that much output comes before the error.
            dead = self.path("dead0.pas")
            os.symlink(self.path("nowhere"), dead)
            for attempt in range(1, 200):
                names = os.listdir(self.root)
                if names.index(os.path.basename(dead)) >= 30:
                    break
                renamed = self.path("dead%d.pas" % attempt)
                os.rename(dead, renamed)
                dead = renamed
            reason = os.strerror(2)
        d = self.dir_arg()
        out = banner(d)
        for name in names:
            if name == os.path.basename(dead):
                out += lines(d + name)
                break
            i = int(name[1:3])
            texts = (decode_source(("caf\u00e9 %d \u20ac %d \U0001F600" % (i, k)).encode("utf-8"))
                     for k in range(20))
            out += output_lines(d + name, *("* %4d:  6 - '%s'" % (k + 1, t)
                                            for k, t in enumerate(texts)), "")
        return out, 'Cannot open file "%s". %s.' % (d + os.path.basename(dead), reason)

    def assertOutputThenReport(self, combined, out, message):
        self.assertEqual(combined[:len(out)], out)
        self.assertReport(combined[len(out):], "EFOpenError", message)

    def test_output_to_a_file_is_complete_before_the_report(self):
        out, message = self.make_tree()
        with open(self.path("out.txt"), "w+b") as f:
            r = run([self.dir_arg()], cwd=self.root, stdout=f, stderr=subprocess.STDOUT)
            f.seek(0)
            combined = f.read()
        self.assertEqual(r.returncode, 1)
        self.assertOutputThenReport(combined, out, message)

    def test_output_file_at_the_size_limit_holds_all_that_fits_then_the_report(self):
        if suite.WINDOWS and not suite.WINE:
            self.skipTest("a file-size limit is a POSIX notion")
        if suite.WINE:
            run([], cwd=self.root)  # Wine's server starts now, outside the limit
        self.write("a.pas", "'%s'\n" % ("z" * 50) * 400)
        d = self.dir_arg()
        out = banner(d) + block(d + "a.pas", *("* %4d:  1 - '%s'" % (i + 1, "z" * 50)
                                               for i in range(400)))
        limit = 10000 + 77  # mid-way through a buffer's write

        def limit_file_size():
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
            if suite.WINDOWS:
                # A Windows program knows no signals: the one for the limit would end it, where
                # the POSIX build ignores it itself. Wine fails the write with error 31.
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)

        with open(self.path("out.txt"), "wb") as f:
            r = run([d], cwd=self.root, stdout=f, preexec_fn=limit_file_size)
        with open(self.path("out.txt"), "rb") as f:
            self.assertEqual(f.read(), out[:limit])
        self.assertEqual(r.returncode, 1)
        self.assertReport(r.stderr, "EInOutError",
                          "I/O error %d." % (31 if suite.WINDOWS else errno.EFBIG))

    def test_non_blocking_pipe_that_fills_up_loses_nothing(self):
        # Whoever made the pipe may have left it non-blocking; the tool must wait for a slow
        # reader rather than fail once the pipe is full.
        text = "'%s'\n" % ("y" * 60) * 5000
        self.write("a.pas", text)
        read_end, write_end = os.pipe()
        os.set_blocking(write_end, False)
        env = dict(os.environ, LC_ALL="C.UTF-8")
        env.setdefault("WINEDEBUG", "-all")
        with subprocess.Popen(suite.LAUNCHER + [suite.BINARY, self.dir_arg()], cwd=self.root, env=env,
                              stdout=write_end, stderr=subprocess.PIPE,
                              stdin=subprocess.DEVNULL) as proc:
            os.close(write_end)
            with os.fdopen(read_end, "rb") as reader:
                time.sleep(0.3)  # the pipe fills while nobody reads
                out = reader.read()
            err = proc.stderr.read()
            self.assertEqual(proc.wait(), 0, err)
        d = self.dir_arg()
        self.assertEqual(err, b"")
        self.assertEqual(out, banner(d) + block(d + "a.pas", *("* %4d:  1 - '%s'" % (i + 1, "y" * 60)
                                                                for i in range(5000))))

    def test_output_to_a_pipe_is_complete_before_the_report(self):
        out, message = self.make_tree()
        r = run([self.dir_arg()], cwd=self.root, stderr=subprocess.STDOUT)
        self.assertEqual(r.returncode, 1)
        self.assertOutputThenReport(r.stdout, out, message)


def main():
    def use_arguments(args):
        global SANITIZED
        SANITIZED = args.sanitized

    suite.main(lambda parser: parser.add_argument("--sanitized", action="store_true"),
               use_arguments)



if __name__ == "__main__":
    main()
