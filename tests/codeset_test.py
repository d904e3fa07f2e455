"""Codesets end to end. POSIX locales whose codeset is not UTF-8: files, names, arguments and
output in a single-byte codeset, a multi-byte one, and one the system's converter does not
know. And the single-byte code pages a file declares, read by both programs the same way on
every system.

    python3 codeset_test.py --binary build/quarrin [--export build/export/quarrin-export]
        [--launcher qemu-aarch64]

The CI set-up makes the installed locales; each locale class skips, saying so, where its
locale is missing, and all of them under the Windows build, which has code pages instead.
quarrin-export is the one built beside quarrin unless --export names another.
"""

import gzip
import json
import os
import re
import shutil
import subprocess
import tempfile

import suite
from fixtures import (REPORT_HEAD, TreeTestCase, banner, eol, lines, locale_installed,
                      split_blocks)
from suite import run

# quarrin-export, by its absolute path (see use_arguments).
EXPORT = None

# The single-byte code pages a {$codepage} directive may name, each with Python's codec of
# its published mapping.
SINGLE_BYTE_PAGES = [("cp646", "ascii")] + [
    ("cp%d" % n, "cp%d" % n) for n in (437, 737, 775, 850, 852, 855, 856, 857, 860, 861, 862,
                                       863, 864, 865, 866, 869, 874, 1250, 1251, 1252, 1253,
                                       1254, 1255, 1256, 1257, 1258)] + [
    ("8859-%d" % n, "iso8859_%d" % n) for n in (1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15,
                                                16)] + [
    ("koi8-r", "koi8_r"), ("koi8-u", "koi8_u")]


def page_text(codec, data):
    """The text of data in a single-byte page whose Python codec is codec, one character to a
    byte: a byte the page leaves unassigned is the C1 control of its value below 0xA0 and
    U+FFFD above (ASCII has none from 0x80 on); 0xCA of code page 1255 is U+05BA, which
    Windows added to it."""
    text = ""
    for byte in data:
        try:
            text += bytes([byte]).decode(codec)
        except UnicodeDecodeError:
            if codec == "cp1255" and byte == 0xCA:
                text += "\u05ba"
            elif codec != "ascii" and byte <= 0x9F:
                text += chr(byte)
            else:
                text += "\ufffd"
    return text


def report_text(text):
    """text as quarrin writes it in a run's locale: UTF-8, or under Windows its ANSI code page
    1252, where the bytes that code page leaves unassigned stand for their C1 controls and
    what it lacks is a question mark."""
    if not suite.WINDOWS:
        return text.encode("utf-8")
    return b"".join(bytes([ord(c)]) if ord(c) in (0x81, 0x8D, 0x8F, 0x90, 0x9D)
                    else c.encode("cp1252", "replace") for c in text)


class CodesetLocaleTestCase(TreeTestCase):
    """Runs in a POSIX locale whose codeset is not UTF-8: files, names and arguments are
    read in that codeset and output is written in it. The CI set-up makes the locales:
    localedef -i en_US -f ISO-8859-1 en_US.ISO-8859-1 and
    localedef -i ja_JP -f EUC-JP ja_JP.EUC-JP."""

    LOCALE = None
    CODESET = None

    def setUp(self):
        if suite.WINDOWS:
            self.skipTest("POSIX locales")
        if not locale_installed(self.LOCALE, self.CODESET):
            self.skipTest("the locale %s is not installed" % self.LOCALE)
        super().setUp()

    def run_in_locale(self, args, expect_rc=0):
        r = run(args, cwd=self.root, lc_all=self.LOCALE)
        self.assertEqual(r.returncode, expect_rc, r.stderr)
        if expect_rc == 0:
            self.assertEqual(r.stderr, b"")
        return r

    def name_bytes(self, name):
        return os.path.join(self.root.encode(), name)

    def assertMissingDirectoryReported(self, missing):
        """A run on the directory missing, which does not exist, ends with the report that
        names it in its own bytes."""
        r = self.run_in_locale([missing], expect_rc=1)
        m = REPORT_HEAD.match(r.stderr)
        self.assertIsNotNone(m, r.stderr)
        self.assertEqual(r.stderr[m.end():], b'Cannot open directory "' + missing + b'". ' +
                         os.strerror(2).encode() + b".\n\n")


class Latin1LocaleTest(CodesetLocaleTestCase):
    """ISO-8859-1: every byte is a character of its own, so nothing read can be invalid
    or lack a byte to be written back as."""

    LOCALE = "en_US.ISO-8859-1"
    CODESET = "ISO-8859-1"

    def test_every_byte_above_ascii_is_one_character_and_comes_out_unchanged(self):
        # Long enough to take several rounds of each conversion.
        high = bytes(range(0x80, 0x100)) * 40
        self.write("a.pas", b"\xe9\xe8 := '" + high + b"' '\xff'\n")
        d = self.dir_arg()
        r = self.run_in_locale([d])
        self.assertEqual(r.stdout, banner(d) + (d + "a.pas\n").encode() +
                         b"*    1:  7 - '" + high + b"'\n*    1:5130 - '\xff'\n\n")

    def test_names_and_arguments_in_the_codeset_are_read_and_written_in_it(self):
        os.mkdir(self.name_bytes(b"r\xe9p"))
        with open(self.name_bytes(b"r\xe9p/\xe9t\xe9.pas"), "wb") as f:
            f.write(b"'x'")
        d = self.dir_arg().encode() + b"r\xe9p/"
        r = self.run_in_locale([d])
        self.assertEqual(r.stdout, b"* Path: " + d + b"\n* Ext: .pas\n* Recursive: FALSE\n\n" +
                         d + b"\xe9t\xe9.pas\n*    1:  1 - 'x'\n\n")
        # The error report is written in the codeset too.
        missing = self.dir_arg().encode() + b"\xe9/"
        self.assertMissingDirectoryReported(missing)


class EucJpLocaleTest(CodesetLocaleTestCase):
    """EUC-JP: characters of one to three bytes. A byte that starts no character becomes
    the replacement character, which EUC-JP cannot write: it comes out as a question mark."""

    LOCALE = "ja_JP.EUC-JP"
    CODESET = "EUC-JP"

    def test_characters_of_every_length_are_one_column_each(self):
        # Two bytes (JIS X 0208), 8E and one byte (half-width kana), 8F and two (JIS X 0212);
        # then a literal long enough to take several rounds of each conversion.
        long = b"\xa4\xa2\x8e\xb1\x8f\xb0\xa1" * 1000
        self.write("a.pas", b"\xa4\xa2\xa4\xa4 := '\xa4\xa2x\x8e\xb1\x8f\xb0\xa1'; y := 'z'\n"
                            b"'" + long + b"' 'end'")
        d = self.dir_arg()
        r = self.run_in_locale([d])
        self.assertEqual(r.stdout, banner(d) + (d + "a.pas\n").encode() +
                         b"*    1:  7 - '\xa4\xa2x\x8e\xb1\x8f\xb0\xa1'\n"
                         b"*    1: 20 - 'z'\n"
                         b"*    2:  1 - '" + long + b"'\n"
                         b"*    2:3004 - 'end'\n\n")

    def test_invalid_bytes_become_one_column_each_and_come_out_as_question_marks(self):
        # A byte that opens nothing, a first byte before ASCII and one before the quote,
        # which still closes the literal.
        self.write("a.pas", b"\xff'\xa4A' '\xa4' 'end'\n'\xa4\xa2\xff\xfe'")
        d = self.dir_arg()
        r = self.run_in_locale([d])
        self.assertEqual(r.stdout, banner(d) + (d + "a.pas\n").encode() +
                         b"*    1:  2 - '?A'\n"
                         b"*    1:  7 - '?'\n"
                         b"*    1: 11 - 'end'\n"
                         b"*    2:  1 - '\xa4\xa2??'\n\n")

    def test_names_and_arguments_keep_their_bytes_through_the_walk(self):
        # A name in the codeset, one with a byte that is not, and a directory with both
        # given as the argument: each is opened under its own bytes, and what cannot be
        # written shows as a question mark.
        sub = b"\xa4\xa2\xff"
        os.mkdir(self.name_bytes(sub))
        for name, text in ((b"\xa4\xa4.pas", b"'\xa4\xa4'"), (b"b\xff.pas", b"'b'")):
            with open(self.name_bytes(sub + b"/" + name), "wb") as f:
                f.write(text)
        d = self.dir_arg().encode()
        r = self.run_in_locale([d + sub + b"/"])
        shown = d + b"\xa4\xa2?/"
        head, blocks = split_blocks(r.stdout)
        self.assertEqual(head, b"* Path: " + shown + b"\n* Ext: .pas\n* Recursive: FALSE\n\n")
        self.assertEqual(sorted(blocks), sorted([
            shown + b"\xa4\xa4.pas\n*    1:  1 - '\xa4\xa4'\n\n",
            shown + b"b?.pas\n*    1:  1 - 'b'\n\n"]))
        missing = d + b"\xa4\xa6/"
        self.assertMissingDirectoryReported(missing)


class PlainLocaleTest(TreeTestCase):
    """The C and POSIX locales, whose codeset is ASCII: files, names and output are taken as
    UTF-8, its superset, rather than converted to ASCII."""

    def setUp(self):
        if suite.WINDOWS:
            self.skipTest("POSIX locales")
        super().setUp()

    def test_contents_and_output_are_utf8(self):
        self.write("a.pas", b"x := 'caf\xc3\xa9' + 'k';")
        d = self.dir_arg()
        for locale in ("C", "POSIX"):
            with self.subTest(locale=locale):
                r = run([d], cwd=self.root, lc_all=locale)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertEqual(r.stdout, banner(d) + (d + "a.pas\n").encode() +
                                 b"*    1:  6 - 'caf\xc3\xa9'\n*    1: 15 - 'k'\n\n")


class MadeLocaleTestCase(TreeTestCase):
    """A test in a locale that its class's setUpClass makes with localedef in cls.locales, a
    directory of its own, as LOCALE; skipped where it could not be made (NEEDS says what it
    takes)."""

    LOCALE = None
    NEEDS = None
    locales = None

    @classmethod
    def tearDownClass(cls):
        if cls.locales:
            shutil.rmtree(cls.locales, True)

    def setUp(self):
        if suite.WINDOWS:
            self.skipTest("POSIX locales")
        if not self.locales or not os.path.isdir(os.path.join(self.locales, self.LOCALE)):
            self.skipTest("needs localedef and " + self.NEEDS)
        super().setUp()


class UnknownCodesetLocaleTest(MadeLocaleTestCase):
    """A locale whose codeset the system's converter does not know (made here from the
    ISO-8859-1 character map under another name): names, contents and output are taken as
    UTF-8, as the C locale's are, instead of being converted into nothing."""

    @classmethod
    def setUpClass(cls):
        cls.locales = None
        charmap = "/usr/share/i18n/charmaps/ISO-8859-1.gz"
        if suite.WINDOWS or not os.path.exists(charmap) or shutil.which("localedef") is None:
            return
        cls.locales = tempfile.mkdtemp(prefix="quarrin-locale-")
        with gzip.open(charmap, "rt", encoding="ascii", errors="replace") as f:
            text = re.sub(r"(?m)^<code_set_name> .*$", "<code_set_name> QUARRIN-UNKNOWN", f.read())
        with open(os.path.join(cls.locales, "unknown.cm"), "w", encoding="ascii",
                  errors="replace") as f:
            f.write(text)
        subprocess.run(["localedef", "-c", "-i", "en_US", "-f",
                        os.path.join(cls.locales, "unknown.cm"),
                        os.path.join(cls.locales, "xx_UNKNOWN")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    LOCALE = "xx_UNKNOWN"
    NEEDS = "the ISO-8859-1 character map"

    def test_names_contents_and_output_are_utf8(self):
        os.mkdir(os.path.join(self.root.encode(), b"r\xc3\xa9p"))
        with open(os.path.join(self.root.encode(), b"r\xc3\xa9p/\xc3\xa9t\xc3\xa9.pas"), "wb") as f:
            f.write(b"x := 'caf\xc3\xa9 \xe2\x82\xac';")
        d = self.dir_arg().encode() + b"r\xc3\xa9p/"
        r = run([d], cwd=self.root, lc_all="xx_UNKNOWN", env={"LOCPATH": self.locales})
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout, b"* Path: " + d + b"\n* Ext: .pas\n* Recursive: FALSE\n\n" +
                         d + b"\xc3\xa9t\xc3\xa9.pas\n*    1:  6 - 'caf\xc3\xa9 \xe2\x82\xac'\n\n")


class Cp1255LocaleTest(MadeLocaleTestCase):
    """A locale in code page 1255 (made here from the system's character map): a file that
    declares nothing is read in it one byte to a character, a letter and its point as two, and
    written back in it."""

    @classmethod
    def setUpClass(cls):
        cls.locales = None
        if suite.WINDOWS or shutil.which("localedef") is None:
            return
        cls.locales = tempfile.mkdtemp(prefix="quarrin-locale-")
        subprocess.run(["localedef", "-c", "-i", "he_IL", "-f", "CP1255",
                        os.path.join(cls.locales, "he_IL.CP1255")],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=120)

    LOCALE = "he_IL.CP1255"
    NEEDS = "the CP1255 character map"

    def test_a_letter_and_its_point_are_two_columns_and_come_out_as_their_bytes(self):
        # Bet and its dagesh, then alef and a byte the code page leaves unassigned, which
        # cannot be written back: a question mark in its own place.
        self.write("a.pas", b"'\xe1\xcc\xe0\xd9' 'k'\n")
        d = self.dir_arg()
        r = run([d], cwd=self.root, lc_all="he_IL.CP1255", env={"LOCPATH": self.locales})
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout, banner(d) + (d + "a.pas\n").encode() +
                         b"*    1:  1 - '\xe1\xcc\xe0?'\n*    1:  8 - 'k'\n\n")


class SingleBytePageTest(TreeTestCase):
    """The single-byte code pages a file declares are read one byte to a character by both
    programs on every system, as each page's published mapping gives them: a letter and the
    combining mark after it stay two characters, and an unassigned byte stands in its own
    place."""

    # A letter and its point in 1255, a byte it leaves unassigned after a letter; letters and
    # combining marks in 1258; the five bytes 1252 leaves unassigned and the euro sign.
    SMALL = [("cp1255", b"\xe1\xcc\xe0\xd9"), ("cp1258", b"A\xec\xd2a\xf2"),
             ("cp1252", b"\x81\x8d\x8f\x90\x9d\x80")]

    def write_page(self, name, literal):
        self.write(name + "/" + name + ".pas", b"{$codepage " + name.encode() + b"}\nx := '" +
                   literal + b"' + 'k';\n")

    def test_quarrin_reads_each_byte_as_one_character(self):
        nl = eol().encode()
        for name, literal in self.SMALL:
            with self.subTest(page=name):
                self.write_page(name, literal)
                d = self.dir_arg(name)
                r = run([d], cwd=self.root)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertEqual(r.stdout, banner(d) + lines(d + name + ".pas") +
                                 b"*    2:  6 - '" + report_text(page_text(name, literal)) +
                                 b"'" + nl + b"*    2:%3d - 'k'" % (6 + len(literal) + 5) +
                                 nl + nl)

    def test_export_reads_every_byte_of_every_page_as_its_published_character(self):
        if not os.path.exists(EXPORT):
            self.skipTest("quarrin-export is not built")
        high = bytes(range(0x80, 0x100))
        for name, _ in SINGLE_BYTE_PAGES:
            self.write_page(name, high)
        r = run([self.dir_arg()], cwd=self.root, program=EXPORT)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        found = {}
        # Split at line feeds alone: a text may hold U+0085 or U+2028.
        for line in r.stdout.decode("utf-8").split("\n")[:-1]:
            record = json.loads(line)
            found.setdefault(re.split(r"[\\/]", record["path"])[-1], []).append(
                (record["column"], record["text"]))
        for name, codec in SINGLE_BYTE_PAGES:
            with self.subTest(page=name):
                self.assertEqual(found.get(name + ".pas"),
                                 [(6, page_text(codec, high)), (6 + len(high) + 5, "k")])


def add_arguments(parser):
    parser.add_argument("--export")


def use_arguments(args):
    global EXPORT
    EXPORT = args.export
    if EXPORT is None:
        built = os.path.join(os.path.dirname(suite.BINARY), "export", "quarrin-export")
        EXPORT = built + ".exe" if suite.BINARY.endswith(".exe") else built
    EXPORT = os.path.abspath(EXPORT)


if __name__ == "__main__":
    suite.main(add_arguments, use_arguments)
