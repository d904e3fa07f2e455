"""POSIX locales whose codeset is not UTF-8, end to end: files, names, arguments and output
in a single-byte codeset, a multi-byte one, and one the system's converter does not know.

    python3 codeset_test.py --binary build/quarrin [--launcher qemu-aarch64]

The CI set-up makes the installed locales; each class skips, saying so, where its locale is
missing, and all of them under the Windows build, which has code pages instead.
"""

import gzip
import os
import re
import shutil
import subprocess
import tempfile

import suite
from fixtures import REPORT_HEAD, TreeTestCase, banner, locale_installed, split_blocks
from suite import run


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


class UnknownCodesetLocaleTest(TreeTestCase):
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

    @classmethod
    def tearDownClass(cls):
        if cls.locales:
            shutil.rmtree(cls.locales, True)

    def setUp(self):
        if suite.WINDOWS:
            self.skipTest("POSIX locales")
        if not self.locales or not os.path.isdir(os.path.join(self.locales, "xx_UNKNOWN")):
            self.skipTest("needs localedef and the ISO-8859-1 character map")
        super().setUp()

    def test_names_contents_and_output_are_utf8(self):
        os.mkdir(os.path.join(self.root.encode(), b"r\xc3\xa9p"))
        with open(os.path.join(self.root.encode(), b"r\xc3\xa9p/\xc3\xa9t\xc3\xa9.pas"), "wb") as f:
            f.write(b"x := 'caf\xc3\xa9 \xe2\x82\xac';")
        d = self.dir_arg().encode() + b"r\xc3\xa9p/"
        r = run([d], cwd=self.root, lc_all="xx_UNKNOWN", env={"LOCPATH": self.locales})
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout, b"* Path: " + d + b"\n* Ext: .pas\n* Recursive: FALSE\n\n" +
                         d + b"\xc3\xa9t\xc3\xa9.pas\n*    1:  6 - 'caf\xc3\xa9 \xe2\x82\xac'\n\n")


if __name__ == "__main__":
    suite.main()
