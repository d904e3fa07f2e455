"""Hostile content, end to end: the built binary on files made to break it.

Binary data, invalid text, byte order marks, characters beyond the BMP, literals and
comments that never close; files that vanish or yield fewer bytes than their size while
the tool works; output that ends in an error, fills a pipe or reaches the file-size limit.
Every case checks the whole of standard output and standard error and the exit status.
The Windows build under Wine gets the same inputs wherever Wine can make them; its
expectations follow code page 1252 (the ANSI code page there) and the order in which Wine
lists a directory, by name.

    python3 content_test.py --binary build/quarrin [--launcher wine]
"""

import errno
import os
import random
import resource
import signal
import socket
import subprocess
import time
import unittest

import suite
from fixtures import (TreeTestCase, banner, block, from_units, hold_wine_server, lines, listing,
                      run_long, units)

LF, CR = 10, 13

# Code page 1252 leaves five bytes without a character; Windows decodes each to the C1
# control of the same number, and encodes that back to the byte.
ANSI_UNDEFINED = (0x81, 0x8D, 0x8F, 0x90, 0x9D)


# The byte-order marks that make a file UTF-8 or UTF-16 on every system, the codecs they
# stand for: the mark stays in the text as U+FEFF.
BYTE_ORDER_MARKS = ((b"\xef\xbb\xbf", "utf-8"), (b"\xff\xfe", "utf-16-le"),
                    (b"\xfe\xff", "utf-16-be"))


def decode_default(data):
    """The text of these bytes in the default decoding: in the POSIX build's C.UTF-8 locale
    UTF-8 with each maximal ill-formed subsequence replaced (as Python's decoder does), in the
    Windows build code page 1252 (the ANSI code page under Wine in C.UTF-8)."""
    if not suite.WINDOWS:
        return data.decode("utf-8", "replace")
    return "".join(chr(b) if b in ANSI_UNDEFINED else bytes((b,)).decode("cp1252") for b in data)


def decode_source(data):
    """The text the tool reads from a file of these bytes that declares no code page: in what
    a byte-order mark at its start says, otherwise in the default decoding."""
    for mark, codec in BYTE_ORDER_MARKS:
        if data.startswith(mark):
            return data.decode(codec, "replace")
    return decode_default(data)


def file_not_found():
    """The system's description of a file that does not exist."""
    if not suite.WINDOWS:
        return os.strerror(errno.ENOENT)
    return "File not found" if suite.WINE else "The system cannot find the file specified"


def output_lines(*texts):
    """Output lines as bytes, as cli.lines makes them, the C1 controls of code page 1252 too,
    and a character that the code page lacks as a question mark."""
    if not suite.WINDOWS:
        return lines(*texts)
    return b"".join(bytes(ord(c) if ord(c) in ANSI_UNDEFINED else c.encode("cp1252", "replace")[0]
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


class OneFileTestCase(TreeTestCase):
    """A run on one matching file."""

    def assertFileGives(self, data, *string_lines):
        self.write("f.pas", data)
        r = self.run_tree()
        d = self.dir_arg()
        self.assertEqual(r.stdout, banner(d) + output_lines(d + "f.pas", *string_lines, ""))


class ContentTest(OneFileTestCase):
    """One matching file whose content is hostile; the rest of the run is ordinary."""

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
        # At the start it makes the file UTF-8 and is one character; further on its bytes are
        # decoded as any others: one character in UTF-8, three in code page 1252.
        self.assertFileGives(b"\xef\xbb\xbf'x'", "*    1:  2 - 'x'")
        bom = "\ufeff" if not suite.WINDOWS else "\u00ef\u00bb\u00bf"
        self.assertFileGives(b"'\xef\xbb\xbf'\r\n\xef\xbb\xbf'y'",
                             "*    1:  1 - '%s'" % bom, "*    2:%3d - 'y'" % (len(bom) + 1))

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
                text = decode_default(bad)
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


class DeclaredEncodingTest(OneFileTestCase):
    """Files that declare their encoding, by a byte-order mark or a {$codepage} directive, are
    decoded in it whatever the locale or the ANSI code page; the others as before."""

    # é and a character beyond the BMP in literals, columns that show how each was decoded.
    TEXT = "x := 'caf\u00e9' + '\U0001F600' + 'k';"

    def test_byte_order_mark_makes_the_file_utf8_or_utf16_in_its_byte_order(self):
        for mark, codec in BYTE_ORDER_MARKS:
            with self.subTest(codec=codec):
                # The mark is the first column.
                self.assertFileGives(mark + self.TEXT.encode(codec), "*    1:  7 - 'caf\u00e9'",
                                     "*    1: 16 - '\U0001F600'", "*    1: 23 - 'k'")

    def test_codepage_directive_between_tokens_chooses_the_code_page(self):
        utf8 = self.TEXT.encode("utf-8")
        declared = [
            (b"{$codepage cp1251}\r\nx := '\xcf\xf0\xe8\xe2\xe5\xf2';",
             ["*    2:  6 - '\u041f\u0440\u0438\u0432\u0435\u0442'"]),
            (b"{$CODEPAGE UTF8}" + utf8, ["*    1: 22 - 'caf\u00e9'",
                                          "*    1: 31 - '\U0001F600'", "*    1: 38 - 'k'"]),
        ]
        for data, expected in declared:
            with self.subTest(data=data[:20]):
                self.assertFileGives(data, *expected)
        # A name that is none, one that the system cannot convert, and a directive in a
        # literal: the default decoding.
        for data in (b"{$codepage nosuch}" + utf8, b"{$codepage cp3021}" + utf8,
                     b"x := '{$codepage cp1251}'; y := 'caf\xcf';"):
            with self.subTest(data=data[:20]):
                self.assertFileGives(data, *pascal_literals(data))

    def test_utf16_pair_across_the_edge_of_the_first_piece_stays_one_character(self):
        # The file is read a megabyte at a time: the pair's first half ends the first piece.
        piece = 1 << 20
        head = "\ufeff" + "x" * (piece // 2 - 3) + "'"
        data = (head + "\U0001F600' 'k'").encode("utf-16-le")
        self.assertEqual(data[piece - 2:piece + 2], "\U0001F600".encode("utf-16-le"))
        col = len(head)
        self.assertFileGives(data, "*    1:%3d - '\U0001F600'" % col,
                             "*    1:%3d - 'k'" % (col + 5))


class PosixFileTest(TreeTestCase):
    """Files that change under the tool or yield other than their size, as only POSIX can make
    them (the Windows build meets them through Wine)."""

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
        r = run_long([self.dir_arg()], cwd=self.root)
        d = self.dir_arg()
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, banner(d) + lines(d + "short.pas"))
        self.assertReport(r.stderr, "EReadError", "Stream read error.")

    def test_file_that_vanishes_between_the_walk_and_the_read(self):
        first, victim = self.listed_order("a.pas", "b.pas")
        # Enough output from the first file that the tool waits on the full pipe while the
        # second, already listed, is removed.
        self.write(first, "'%s'\n" % ("x" * 40) * 20000)
        d = self.dir_arg()
        with suite.start([d], cwd=self.root, stdout=subprocess.PIPE,
                         stderr=subprocess.PIPE) as proc:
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


class NoLostOutputTest(TreeTestCase):
    """An error that ends the run comes after everything written before it, in full."""

    def setUp(self):
        super().setUp()
        # Under Wine, what its server's start would take from a run (the output file, the pipe
        # and the file-size limit) is the test's to check.
        hold_wine_server(self)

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
            texts = (decode_default(("caf\u00e9 %d \u20ac %d \U0001F600" % (i, k)).encode("utf-8"))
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
            r = run_long([self.dir_arg()], cwd=self.root, stdout=f, stderr=subprocess.STDOUT)
            f.seek(0)
            combined = f.read()
        self.assertEqual(r.returncode, 1)
        self.assertOutputThenReport(combined, out, message)

    def test_output_file_at_the_size_limit_holds_all_that_fits_then_the_report(self):
        if suite.WINDOWS and not suite.WINE:
            self.skipTest("a file-size limit is a POSIX notion")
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
            r = run_long([d], cwd=self.root, stdout=f, preexec_fn=limit_file_size)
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
        with suite.start([self.dir_arg()], cwd=self.root, stdout=write_end,
                         stderr=subprocess.PIPE) as proc:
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
        r = run_long([self.dir_arg()], cwd=self.root, stderr=subprocess.STDOUT)
        self.assertEqual(r.returncode, 1)
        self.assertOutputThenReport(r.stdout, out, message)


if __name__ == "__main__":
    suite.main()
