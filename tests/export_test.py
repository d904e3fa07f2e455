#!/usr/bin/env python3
"""End-to-end tests of quarrin-export: its records against quarrin's report, both formats as
Python's json and csv read them, every option, and the errors that leave a file out or end the
run.

Run as: export_test.py --binary build/quarrin --export build/export/quarrin-export
[--launcher CMD]. quarrin is the peer the records are held to; every run of the export goes
through the same launcher.
"""

import base64
import csv
import errno
import fcntl
import glob
import io
import json
import os
import random
import re
import resource
import signal
import socket
import subprocess
import sys
import threading
import time
import unittest

import suite
from fixtures import TreeTestCase, as_ordinary_user, banner, name_line, native, sep

# The binary under test here; suite.BINARY is quarrin.
EXPORT = None

FIELDS = ["path", "line", "column", "end_line", "end_column", "closed", "encoding", "text",
          "group", "value", "resourcestring"]

# Code page 1252 leaves five bytes without a character; Windows decodes each to the C1
# control of the same number.
ANSI_UNDEFINED = (0x81, 0x8D, 0x8F, 0x90, 0x9D)


def export(args, **options):
    return suite.run(args, program=EXPORT, **options)


def records(out):
    """The records of JSON Lines output, each line checked to be one object with its fields in
    order."""
    text = out.decode("utf-8")
    assert text == "" or text.endswith("\n"), text[-100:]
    result = []
    for line in text.split("\n")[:-1]:
        record = json.loads(line)
        keys = [k for k in record if k != "path_bytes"]
        assert keys == FIELDS, keys
        result.append(record)
    return result


def csv_records(out):
    """The rows of CSV output after its header row, as dictionaries."""
    rows = list(csv.reader(io.StringIO(out.decode("utf-8"), newline="")))
    assert rows[0] == FIELDS, rows[0]
    return [dict(zip(FIELDS, row)) for row in rows[1:]]


def report_bytes(text):
    """text as quarrin writes it: UTF-8 natively, code page 1252 on Windows (with the bytes it
    leaves undefined as the C1 controls of the same number)."""
    if not suite.WINDOWS:
        return text.encode("utf-8")
    return bytes(ord(c) if ord(c) in ANSI_UNDEFINED else c.encode("cp1252")[0] for c in text)


def as_report(path, file_records):
    """The block quarrin prints for a file whose closed literals are file_records."""
    nl = "\r\n" if suite.WINDOWS else "\n"
    text = name_line(path) + nl
    for r in file_records:
        if r["closed"]:
            text += "* %4d:%3d - '%s'%s" % (r["line"], r["column"], r["text"], nl)
    return report_bytes(text + nl)


def await_signal_taken(proc, signum):
    """Waits until the running proc has taken the signal signum sent to it: none of its threads
    still has it pending (as /proc tells; up to 10 s). Where /proc does not tell, or the signal
    is still pending then, waits a fifth of a second more."""
    bit = 1 << (signum - 1)
    deadline = time.monotonic() + 10
    while time.monotonic() < deadline:
        try:
            with open("/proc/%d/status" % proc.pid) as status:
                fields = dict(line.split(":", 1) for line in status if ":" in line)
            pending = int(fields["ShdPnd"], 16) | int(fields["SigPnd"], 16)
        except (OSError, KeyError, ValueError):
            break
        if not pending & bit:
            return
        time.sleep(0.001)
    time.sleep(0.2)


class ExportTestCase(TreeTestCase):
    def run_export(self, *args, expect_rc=0, cwd=None):
        r = export(list(args), cwd=cwd or self.root)
        self.assertEqual(r.returncode, expect_rc, r.stderr)
        if expect_rc == 0:
            self.assertEqual(r.stderr, b"")
        return r

    def top(self, *parts):
        """A directory of the scratch tree as a PATH, without a separator at the end."""
        return native(os.path.join(self.root, *parts))

    def write_big_tree(self, files):
        """big/: files of eighty literals in ten directories, far more records than a pipe
        holds, so that a run is still going once its output begins."""
        for i in range(files):
            self.write("big/d%02d/f%04d.pas" % (i % 10, i), "'%s'\n" % ("x" * 60) * 80)

    def signalled_run(self, threads, signum):
        """A run over big/ sent signum once its first output is read, after the handler has
        taken it: its status, standard output and standard error."""
        with suite.start(threads + [self.top("big")], cwd=self.root, program=EXPORT,
                         stdout=subprocess.PIPE, stderr=subprocess.PIPE) as proc:
            # The reader takes a first piece and then nothing, so the run waits on a full
            # pipe, far from its end, when the signal comes. On a loaded machine the thread
            # that is to run the handler may wait a long while for a processor, and a reader
            # that read on meanwhile would let the run write most of its records first.
            first = proc.stdout.read1(65536)
            proc.send_signal(signum)
            await_signal_taken(proc, signum)
            out = first + proc.stdout.read()
            err = proc.stderr.read()
            return proc.wait(timeout=120), out, err


class AgainstQuarrinTest(ExportTestCase):
    """For every file both read, the export's closed literals are quarrin's report. Each file
    lies in a directory of its own, so that quarrin's output for that directory is its banner
    and the file's one block, compared whole."""

    def assertSameAsQuarrin(self, top):
        # Natively both read UTF-8 here; quarrin for Windows reads code page 1252.
        forced = ["--encoding", "1252"] if suite.WINDOWS else []
        r = self.run_export("-e", "pas", *forced, top)
        by_file = {}
        for record in records(r.stdout):
            by_file.setdefault(record["path"], []).append(record)
        for base, _, names in os.walk(self.root):
            pas = [n for n in names if n.endswith(".pas")]
            if not pas:
                continue
            self.assertEqual(len(pas), 1, base)
            directory = native(base) + sep()
            q = suite.run([directory, ".pas"], cwd=self.root)
            self.assertEqual(q.returncode, 0, q.stderr)
            path = directory + pas[0]
            self.assertEqual(q.stdout, banner(directory) + as_report(path, by_file.get(path, [])))
        return by_file

    def copy_examples(self):
        examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
        for i, (base, _, names) in enumerate(os.walk(examples)):
            for j, name in enumerate(names):
                with open(os.path.join(base, name), "rb") as f:
                    self.write("e%d%d/%s" % (i, j, name), f.read())

    def test_the_examples_tree(self):
        self.copy_examples()
        self.assertTrue(self.assertSameAsQuarrin(self.top()))

    def test_generated_trees(self):
        rnd = random.Random(25)
        pieces = ["'a\r\nb'", "'x\n\n\ny'", "'\r\r'", "'it''s'", "''", "'\x00\x01\x1f\x7f'",
                  "{ 'not' }", "(* 'not' *)", "// 'not'\n", "'tab\there'", "x", ":=", ";",
                  "'\u00e9\u20ac\U0001F600'" if not suite.WINDOWS else "'\u00e9'", "\r\n",
                  "\n", " ", "12.5", "'{'", "'}'", "(", "/"]
        for i in range(12):
            text = "".join(rnd.choice(pieces) for _ in range(300)) + " 'last'"
            # Names of 61 characters and more, shortened in quarrin's report.
            self.write("%s/%s%02d/f.pas" % ("d" * 40, "e" * (i * 3), i), text.encode("utf-8"))
        self.write("open/o.pas", "x := 'left open\nto the end")
        by_file = self.assertSameAsQuarrin(self.top())
        self.assertEqual(len(by_file), 13)
        [left_open] = by_file[self.top("open", "o.pas")]
        self.assertEqual((left_open["line"], left_open["column"], left_open["end_line"],
                          left_open["end_column"], left_open["closed"], left_open["text"]),
                         (1, 6, 2, 11, False, "left open\nto the end"))


class FormatTest(ExportTestCase):
    """Both formats, read back by Python's own readers, carry every text as it is."""

    TEXTS = ["plain", 'a "quoted", comma', "line\r\nbreak", "\x00nul\x1fcontrol\x7f", "",
             "back\\slash", "it's", "\u2028sep\u2029"]

    def setUp(self):
        super().setUp()
        body = "\n".join("s := '%s';" % t.replace("'", "''") for t in self.TEXTS)
        self.write("a.pas", body.encode("utf-8"))

    def test_json_lines_and_csv_carry_the_same_records(self):
        top = self.top("a.pas")
        jsonl = records(self.run_export(top).stdout)
        rows = csv_records(self.run_export("-f", "csv", top).stdout)
        self.assertEqual([r["text"] for r in jsonl], self.TEXTS)
        self.assertEqual([r["text"] for r in rows], self.TEXTS)
        for record, row in zip(jsonl, rows):
            self.assertEqual({k: str(v).lower() if isinstance(v, bool) else str(v)
                              for k, v in record.items()}, row)
        self.assertEqual(jsonl[0], {"path": top, "line": 1, "column": 6, "end_line": 1,
                                    "end_column": 12, "closed": True, "encoding": "utf-8",
                                    "text": "plain", "group": 1, "value": "plain",
                                    "resourcestring": ""})

    def test_every_record_is_one_line_and_csv_rows_end_in_cr_lf(self):
        out = self.run_export(self.top("a.pas")).stdout
        self.assertEqual(out.count(b"\n"), len(self.TEXTS))
        self.assertNotIn(b"\r", out)
        self.assertNotIn("\u2028".encode(), out)
        csv_out = self.run_export("-f", "csv", self.top("a.pas")).stdout
        self.assertTrue(csv_out.startswith(b"path,line,column,end_line,end_column,closed,"
                                           b"encoding,text,group,value,resourcestring\r\n"))
        self.assertTrue(csv_out.endswith(b"\r\n"))


# A unit whose constants are made of pieces, with resourcestrings, and a second file.
CONSTANTS_UNIT = """unit Demo;
interface
resourcestring
  rsLines = 'Line 1'#13#10'Line 2';
  rsPlain = 'plain';
implementation
begin
  s := 'Hello, ' + Name + '!' + LineEnding;
  t := 'a' 'b';
end.
"""


class ConstantTest(ExportTestCase):
    """Records name the string constant each literal is a piece of: one group for its pieces,
    numbered across the run, its whole text on the first piece, its resourcestring key; and
    --resourcestrings leaves out the records of the constants it does not keep."""

    # (text, group in the file, value, resourcestring) of every record of CONSTANTS_UNIT.
    PIECES = [
        ("Line 1", 1, "Line 1\r\nLine 2", "demo.rslines"),
        ("Line 2", 1, None, "demo.rslines"),
        ("plain", 2, "plain", "demo.rsplain"),
        ("Hello, ", 3, "Hello, ", ""),
        ("!", 4, "!\n", ""),
        ("a", 5, "ab", ""),
        ("b", 5, None, ""),
    ]

    def setUp(self):
        super().setUp()
        self.write("a.pas", CONSTANTS_UNIT)
        self.write("b.pas", "x := 'one' + 'two'; y := 'left open")

    def pieces(self, choice, fmt="jsonl"):
        out = self.run_export("-f", fmt, "--resourcestrings", choice, self.top()).stdout
        if fmt == "jsonl":
            rows = records(out)
        else:
            rows = [dict(r, group=int(r["group"]), value=r["value"] or None)
                    for r in csv_records(out)]
        return [(r["path"][-5:], r["text"], r["group"], r["value"], r["resourcestring"])
                for r in rows]

    def test_groups_values_and_keys_in_every_mode_and_format(self):
        a = [("a.pas",) + piece for piece in self.PIECES]
        b = [("b.pas", "one", 0, "onetwo", ""), ("b.pas", "two", 0, None, ""),
             ("b.pas", "left open", 1, "left open", "")]

        def numbered(rows, base):
            """rows with each group renumbered from base + 1 in order."""
            groups = {}
            return [r[:2] + (groups.setdefault(r[2], base + len(groups) + 1),) + r[3:]
                    for r in rows]

        resources = [r for r in a if r[4]]
        in_code = [r for r in a if not r[4]]
        cases = {
            "all": numbered(a, 0) + numbered(b, 5),
            "only": numbered(resources, 0),
            "exclude": numbered(in_code, 0) + numbered(b, 3),
        }
        for choice, expected in cases.items():
            for fmt in ("jsonl", "csv"):
                with self.subTest(choice=choice, format=fmt):
                    self.assertEqual(self.pieces(choice, fmt), expected)
        self.assertEqual(self.pieces("all"), self.pieces("all", "csv"))
        self.assertEqual(self.texts_of_default(), [r[1] for r in cases["all"]])

    def texts_of_default(self):
        return [r["text"] for r in records(self.run_export(self.top()).stdout)]


class JoinTest(ExportTestCase):
    """Conditional directives end a constant and caret characters are pieces, alike in every
    format."""

    UNIT = ("unit Joins;\n"
            "resourcestring\n"
            "  rsLines = 'a'^M^J'b';\n"
            "  rsBranch = {$IFDEF WINDOWS}'win'{$ELSE}'unix'{$ENDIF};\n"
            "const\n"
            "  Lower = 'x'^m(*$ifdef X*)'y'{$EndIf};\n"
            "var p: ^Char;\n"
            "begin\n"
            "  q := p^;\n"
            "  s := 'kept' {$H+} 'joined';\n"
            "end.\n")
    # (value, resourcestring) of each constant, in order.
    CONSTANTS = [("a\r\nb", "joins.rslines"), ("win", ""), ("unix", ""), ("x\r", ""), ("y", ""),
                 ("keptjoined", "")]

    def test_every_format_joins_alike(self):
        self.write("j/joins.pas", self.UNIT)
        rows = records(self.run_export(self.top("j")).stdout)
        self.assertEqual([(r["value"], r["resourcestring"]) for r in rows if r["value"] is not None],
                         self.CONSTANTS)
        csv_rows = csv_records(self.run_export("-f", "csv", self.top("j")).stdout)
        self.assertEqual([(r["text"], r["group"], r["resourcestring"]) for r in csv_rows],
                         [(r["text"], str(r["group"]), r["resourcestring"]) for r in rows])
        po = self.run_export("-f", "po", self.top("j")).stdout.decode()
        self.assertEqual(re.findall(r'^msgid "(.+)"$', po, re.M),
                         ["win", "unix", "y", "keptjoined"])
        self.assertIn('#: joins.rslines\nmsgid ""\n"a\\n"\n"b"\n', po)
        self.assertIn('msgid ""\n"x\\n"\nmsgstr', po)


FPC_SOURCES = "/usr/share/fpcsrc"
FPC_TABLES = glob.glob("/usr/lib/*/fpc/*/units/*/**/*.rsj", recursive=True)


class CompilerTablesTest(ExportTestCase):
    """The resourcestrings of Debian's Free Pascal sources against the resource string tables
    its compiler wrote for its units: every key the export gives that a table has, with the
    table's value, and nearly every key of the tables (those of include files found only on
    the compiler's include path of a build are not)."""

    @unittest.skipUnless(os.path.isdir(FPC_SOURCES) and FPC_TABLES,
                         "needs fpc-source and the compiler's units (fpc)")
    def test_the_compilers_tables_are_among_the_resourcestrings(self):
        if suite.WINDOWS:
            self.skipTest("the tree is read natively")
        for attempt in range(5):
            r = export(["--resourcestrings", "only", FPC_SOURCES], cwd=self.root)
            # Another program holding a source locked (a test beside this one) fails its file.
            if r.returncode != 1 or b"Resource temporarily unavailable" not in r.stderr:
                break
            time.sleep(1)
        self.assertEqual(r.returncode, 0, r.stderr[-2000:])
        ours = {}
        for record in records(r.stdout):
            if record["value"] is not None:
                ours.setdefault(record["resourcestring"], set()).add(
                    record["value"].replace("\r\n", "\n"))
        total, found = 0, 0
        for table in FPC_TABLES:
            with open(table, encoding="utf-8") as f:
                strings = json.load(f)["strings"]
            for string in strings:
                total += 1
                if string["name"] in ours:
                    self.assertIn(string["value"].replace("\r\n", "\n"), ours[string["name"]],
                                  string["name"])
                    found += 1
        self.assertGreater(total, 1000)
        self.assertGreaterEqual(found / total, 0.98, (found, total))


class NameTest(ExportTestCase):
    """Names as records show them: never shortened, and never lying."""

    def setUp(self):
        if suite.WINDOWS:
            self.skipTest("Windows names are UTF-16 and hold no line break")
        super().setUp()

    def test_a_name_that_is_not_utf8_comes_with_its_bytes(self):
        raw = os.fsencode(self.root) + b"/caf\xe9.pas"
        with open(raw, "wb") as f:
            f.write(b"'x'")
        [record] = records(self.run_export(self.root).stdout)
        self.assertEqual(record["path"], self.root + "/caf\ufffd.pas")
        self.assertEqual(base64.b64decode(record["path_bytes"]), raw)
        self.assertEqual(list(record)[:2], ["path", "path_bytes"])

    def test_a_name_with_a_line_break(self):
        self.write("two\nlines.pas", "'x'")
        [record] = records(self.run_export(self.root).stdout)
        self.assertEqual(record["path"], self.root + "/two\nlines.pas")
        self.assertNotIn("path_bytes", record)
        [row] = csv_records(self.run_export("-f", "csv", self.root).stdout)
        self.assertEqual(row["path"], self.root + "/two\nlines.pas")


class OptionTest(ExportTestCase):
    """Every option, each row a command line and the files whose records it gives."""

    def setUp(self):
        super().setUp()
        for relative in ("a.pas", "b.PP", "c.inc", "d.lpr", "e.dpr", "f.txt", "g.Pas",
                         "tests/t.pas", "src/tests/u.pas", "packages/fcl/tests/v.pas",
                         "packages/fcl/src/w.pas", "packages/x.inc"):
            self.write(relative, "'%s'" % relative)

    def texts(self, *args, cwd=None):
        return [r["text"] for r in records(self.run_export(*args, cwd=cwd).stdout)]

    def test_option_table(self):
        d = self.top()
        s = sep()
        cases = [
            ([d], ["a.pas", "b.PP", "c.inc", "d.lpr", "e.dpr", "g.Pas", "packages/fcl/src/w.pas",
                   "packages/fcl/tests/v.pas", "packages/x.inc", "src/tests/u.pas",
                   "tests/t.pas"]),
            (["-e", "pas", d + s + "tests", d + s + "f.txt", d + s + "a.pas"],
             ["tests/t.pas", "f.txt", "a.pas"]),
            (["-e", "PP", "-e", ".inc,lpr", d], ["b.PP", "c.inc", "d.lpr", "packages/x.inc"]),
            (["--ext=dpr", d], ["e.dpr"]),
            (["-e", "pas", "-g", "tests", d], ["a.pas", "g.Pas", "packages/fcl/src/w.pas"]),
            (["-e", "pas,inc", "-g", "*.inc", "-g", "[a-f].*", d],
             ["g.Pas", "packages/fcl/src/w.pas", "packages/fcl/tests/v.pas",
              "src/tests/u.pas", "tests/t.pas"]),
            (["-e", "pas", "-g", "packages/*/tests", d],
             ["a.pas", "g.Pas", "packages/fcl/src/w.pas", "src/tests/u.pas", "tests/t.pas"]),
            (["-e", "pas", "--exclude", "**/tests/?.pas", d],
             ["a.pas", "g.Pas", "packages/fcl/src/w.pas"]),
            (["-e", "pas", "-g", "packages/", d],
             ["a.pas", "g.Pas", "src/tests/u.pas", "tests/t.pas"]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.texts(*args), expected)

    def test_entries_are_sorted_by_bytes_on_posix_and_by_utf16_units_on_windows(self):
        names = ["a.pas", "B.pas", "\u00e9.pas", "Z.pas", "\uff21.pas", "\U0001F600.pas"]
        for name in names:
            self.write("order/" + name, "'%s'" % name)
        # U+FF21 comes before U+1F600 in UTF-8 bytes, after its surrogates in UTF-16 units.
        key = (lambda n: n.encode("utf-16-be")) if suite.WINDOWS else (lambda n: n.encode())
        self.assertEqual(self.texts(self.top("order")), sorted(names, key=key))
        self.assertNotEqual(sorted(names, key=lambda n: n.encode("utf-16-be")),
                            sorted(names, key=lambda n: n.encode()))

    def test_no_path_is_the_current_directory(self):
        self.assertEqual(self.texts("-e", "inc", cwd=self.path("packages")), ["packages/x.inc"])

    def test_links_to_directories_are_followed_only_when_asked_and_never_round_a_loop(self):
        if suite.WINDOWS:
            self.skipTest("made with Linux links, which Wine shows as links")
        os.symlink("..", self.path("tests", "up"))
        os.symlink("/", self.path("tests", "root"))
        os.symlink(self.path("packages"), self.path("src", "pk"))
        plain = self.texts("-e", "inc", self.top())
        followed = self.texts("-L", "-e", "inc", self.top())
        self.assertEqual(plain, ["c.inc", "packages/x.inc"])
        # Through src/pk the packages are read a second time; tests/up leads back to the
        # top, which is on the path, and tests/root to a directory that holds the top: neither
        # is entered.
        self.assertEqual(followed, ["c.inc", "packages/x.inc", "packages/x.inc"])

    def test_encoding_auto_and_forced(self):
        self.write("enc/latin1.pas", b"'caf\xe9'")
        self.write("enc/utf8.pas", "'caf\u00e9'".encode("utf-8"))
        self.write("enc/bom.pas", b"\xef\xbb\xbf'caf\xc3\xa9'")
        self.write("enc/cyrillic.pas", b"{$codepage cp1251} '\xc4\xe0'")
        self.write("enc/wide.pas", "\ufeff'caf\u00e9'".encode("utf-16-le"))
        auto = records(self.run_export(self.top("enc")).stdout)
        self.assertEqual([(r["path"].split(sep())[-1], r["encoding"], r["text"], r["column"])
                          for r in auto],
                         [("bom.pas", "utf-8", "caf\u00e9", 2),
                          ("cyrillic.pas", "cp1251", "\u0414\u0430", 20),
                          ("latin1.pas", "cp1252", "caf\u00e9", 1),
                          ("utf8.pas", "utf-8", "caf\u00e9", 1),
                          ("wide.pas", "utf-16le", "caf\u00e9", 2)])
        self.write("enc/wide.pas", "")
        self.write("enc/cyrillic.pas", "")
        latin = records(self.run_export("--fallback-encoding", "ISO-8859-1",
                                        self.top("enc", "latin1.pas")).stdout)
        self.assertEqual([(r["encoding"], r["text"]) for r in latin],
                         [("iso-8859-1", "caf\u00e9")])
        forced = records(self.run_export("--encoding", "cp1252", self.top("enc")).stdout)
        # The three bytes of the BOM are three characters in code page 1252.
        self.assertEqual([(r["encoding"], r["text"], r["column"]) for r in forced],
                         [("cp1252", "caf\u00c3\u00a9", 4), ("cp1252", "caf\u00e9", 1),
                          ("cp1252", "caf\u00c3\u00a9", 1)])

    def test_stats_sum_up_the_run_on_standard_error(self):
        r = export(["--stats", "-e", "pas", "-g", "tests", self.top()], cwd=self.root)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(len(records(r.stdout)), 3)
        err = r.stderr.decode()
        for part in ("3 files read", "5 directories read", "0 files and 3 directories excluded",
                     "6 files of other extensions", "3 literals, 0 of them left open"):
            self.assertIn(part, err)
        self.assertEqual(err.count("\n"), 1, err)

    def test_help_and_version(self):
        r = self.run_export("--help")
        for option in ("--ext", "--exclude", "--follow", "--format", "--resourcestrings",
                       "--encoding", "--fallback-encoding", "--stats", "--threads", "--help",
                       "--version"):
            self.assertIn(option.encode(), r.stdout)
        self.assertEqual(self.run_export("-h").stdout, r.stdout)
        self.assertEqual(self.run_export("-V").stdout.strip(), b"quarrin-export 1.0")
        self.assertEqual(self.run_export("--version").stdout.strip(), b"quarrin-export 1.0")

    def test_usage_errors_are_one_line_and_status_2(self):
        cases = [(["--bogus"], "--bogus"), (["-e"], "--ext"), (["-f", "xml"], "xml"),
                 (["--resourcestrings", "some"], "some"), (["--resourcestrings"], "--resourcestrings"),
                 (["--encoding", "no-such-codeset"], "no-such-codeset"),
                 (["-g", "[ab"], "[ab"), (["-e", "pas,"], "--ext"), (["-j", "0"], "--threads"),
                 (["--threads", "two"], "--threads"), (["-j"], "--threads"),
                 (["-j", "100000"], "1024"), (["--encoding", "utf-16"], "utf-16"),
                 (["--fallback-encoding", "UTF-16LE"], "UTF-16LE"),
                 (["--encoding", "utf-32"], "utf-32"), (["--encoding", "utf-7"], "utf-7"),
                 (["--null"], "--files-from"), (["--update", "x.pot"], "-f po"),
                 (["--files-from", "-", "-"], "standard input")]
        for args, named in cases:
            with self.subTest(args=args):
                r = export([self.top()] + args, cwd=self.root)
                self.assertEqual(r.returncode, 2)
                self.assertEqual(r.stdout, b"")
                err = r.stderr.decode()
                self.assertTrue(err.startswith("quarrin-export: "), err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertIn(named, err)


class ErrorTest(ExportTestCase):
    """What cannot be read is reported and left out; the rest is exported."""

    def setUp(self):
        super().setUp()
        for name in ("a.pas", "m.pas", "z.pas"):
            self.write("dir/" + name, "'%s'" % name)

    def test_a_missing_path_is_named_in_its_place_and_the_others_are_exported(self):
        missing = self.top("nowhere")
        r = export([self.top("dir", "a.pas"), missing, self.top("dir", "z.pas")], cwd=self.root)
        self.assertEqual(r.returncode, 2)
        self.assertEqual([x["text"] for x in records(r.stdout)], ["a.pas", "z.pas"])
        self.assertEqual(r.stderr.decode().replace("\r\n", "\n"),
                         "quarrin-export: %s: no such file or directory\n" % missing)

    def test_a_name_with_a_line_break_stays_on_its_error_line(self):
        missing = self.top("no\nwhere\tat\x01all")
        r = export([missing], cwd=self.root)
        self.assertEqual(r.returncode, 2)
        self.assertEqual(r.stderr.decode().replace("\r\n", "\n"),
                         "quarrin-export: %s: no such file or directory\n" % missing.replace("\n", "\\n").replace("\t", "\\t")
                         .replace("\x01", "\\u0001"))

    def test_a_file_that_cannot_be_opened_is_reported_and_the_others_exported(self):
        if suite.WINDOWS:
            self.skipTest("the permissions of a Linux file do not reach Wine's root")
        os.chmod(self.root, 0o755)
        os.chmod(self.path("dir"), 0o755)
        os.chmod(self.path("dir", "m.pas"), 0)
        # Root opens every file; the run then drops to an ordinary user.
        as_user = as_ordinary_user(self, EXPORT)
        r = export([self.top("dir")], cwd=self.root, preexec_fn=as_user)
        self.assertEqual(r.returncode, 1)
        self.assertEqual([x["text"] for x in records(r.stdout)], ["a.pas", "z.pas"])
        self.assertEqual(r.stderr.decode(), "quarrin-export: %s: %s\n"
                         % (self.top("dir", "m.pas"), os.strerror(errno.EACCES)))

    def test_an_unreadable_directory_is_reported_and_the_others_exported(self):
        if suite.WINDOWS:
            self.skipTest("the permissions of a Linux directory do not reach Wine's root")
        self.write("dir/n/x.pas", "'x'")
        os.chmod(self.root, 0o755)
        os.chmod(self.path("dir"), 0o755)
        os.chmod(self.path("dir", "n"), 0)
        self.addCleanup(os.chmod, self.path("dir", "n"), 0o755)
        # Root reads every directory; the run then drops to an ordinary user.
        as_user = as_ordinary_user(self, EXPORT)
        r = export([self.top("dir")], cwd=self.root, preexec_fn=as_user)
        self.assertEqual(r.returncode, 1)
        self.assertEqual([x["text"] for x in records(r.stdout)], ["a.pas", "m.pas", "z.pas"])
        self.assertEqual(r.stderr.decode(), "quarrin-export: %s: %s\n"
                         % (self.top("dir", "n"), os.strerror(errno.EACCES)))

    SHORT_FILE = "/sys/devices/system/cpu/online"

    @unittest.skipUnless(os.path.exists(SHORT_FILE), "needs a file that yields less than its size")
    def test_a_file_that_shrinks_while_it_is_read_gives_no_records(self):
        # Its size is a page, its content a few bytes: as a file cut short while it is read.
        if suite.WINDOWS:
            self.skipTest("Wine reads the size of such a file as it reads its bytes")
        os.symlink(self.SHORT_FILE, self.path("dir", "short.pas"))
        r = export([self.top("dir")], cwd=self.root)
        self.assertEqual(r.returncode, 1)
        self.assertEqual([x["text"] for x in records(r.stdout)], ["a.pas", "m.pas", "z.pas"])
        self.assertIn(b"short.pas: the file ended before its size", r.stderr)

    def test_output_that_cannot_be_written_is_status_2_with_a_message(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("needs /dev/full")
        with open("/dev/full", "wb") as full:
            r = export([self.top("dir")], cwd=self.root, stdout=full)
        self.assertEqual(r.returncode, 2)
        self.assertTrue(r.stderr.startswith(b"quarrin-export: standard output: "), r.stderr)
        self.assertEqual(r.stderr.count(b"\n"), 1)


class OutputFileTest(ExportTestCase):
    """-o and --update replace their FILE only when the run ends with status 0."""

    UNIT = "unit u;\nresourcestring\n  rsA = 'Cancel';\n  rsB = 'Cancel';\n  rsC = 'Once';\nend.\n"

    def setUp(self):
        super().setUp()
        self.write("src/u.pas", self.UNIT)
        self.write("out/kept.pot", "")

    def leftovers(self):
        return sorted(os.listdir(self.path("out")))

    def test_o_writes_what_standard_output_would_in_every_format(self):
        for fmt in ("jsonl", "csv", "po"):
            with self.subTest(fmt=fmt):
                out = self.run_export("-f", fmt, self.top("src")).stdout
                self.assertEqual(self.run_export("-f", fmt, "-o", self.top("out", "kept.pot"),
                                                 self.top("src")).stdout, b"")
                with open(self.path("out", "kept.pot"), "rb") as f:
                    self.assertEqual(f.read(), out)
                self.assertEqual(self.leftovers(), ["kept.pot"])

    def test_update_keeps_the_contexts_of_keys_still_there_and_makes_a_missing_file(self):
        self.write("out/u.pot", 'msgid ""\nmsgstr ""\n\n#: u.rsc\nmsgctxt "U.RSC"\nmsgid "Old"\n'
                   'msgstr ""\n\n#: u.rsgone\nmsgctxt "u.rsgone"\nmsgid "Gone"\nmsgstr ""\n')
        for name in ("u.pot", "new.pot"):
            with self.subTest(name=name):
                self.run_export("-f", "po", "--update", self.top("out", name), self.top("src"))
                with open(self.path("out", name), encoding="utf-8") as f:
                    entries = f.read().split("\n\n")[1:]
                contexts = ['msgctxt "u.rsa"', 'msgctxt "u.rsb"',
                            'msgctxt "U.RSC"' if name == "u.pot" else None]
                self.assertEqual(len(entries), 3)
                for entry, context in zip(entries, contexts):
                    if context:
                        self.assertIn(context + "\n", entry)
                    else:
                        self.assertNotIn("msgctxt", entry)
                self.assertNotIn("Gone", "".join(entries))

    def test_a_run_that_fails_leaves_the_file_as_it_was(self):
        self.write("out/u.pot", "msgid \"\"\nmsgstr \"\"\n")
        self.write("out/kept.pot", "kept")
        # A source that cannot be read, met midway through the walk.
        self.write("bad/a.pas", "'a'")
        with open(self.path("bad", "b.lfm"), "wb") as f:
            f.write(b"TPF0")  # a form in binary form, which is reported and not read
        self.write("bad/c.pas", "'c'")
        cases = [
            (["-f", "po", "--update", self.top("src", "u.pas"), self.top("src")], 2,
             "src/u.pas", b"not a gettext template (line 1"),
            (["-f", "po", "--update", self.top("out", "u.pot"), self.top("bad")], 1,
             "out/u.pot", b"b.lfm"),
            (["-o", self.top("out", "kept.pot"), self.top("bad")], 1, "out/kept.pot", b"b.lfm"),
            (["-f", "csv", "--update", self.top("out", "u.pot"), self.top("src")], 2,
             "out/u.pot", b"--update"),
        ]
        for args, rc, name, said in cases:
            with self.subTest(args=args):
                with open(self.path(*name.split("/")), "rb") as f:
                    before = f.read()
                r = export(args, cwd=self.root)
                self.assertEqual(r.returncode, rc, r.stderr)
                self.assertTrue(r.stderr.startswith(b"quarrin-export: "), r.stderr)
                self.assertIn(said, r.stderr)
                with open(self.path(*name.split("/")), "rb") as f:
                    self.assertEqual(f.read(), before)
                self.assertEqual(self.leftovers(), ["kept.pot", "u.pot"])

    def test_an_interrupted_run_leaves_the_file_as_it_was(self):
        if suite.WINDOWS:
            self.skipTest("a console's Ctrl-C cannot be sent to a program under Wine")
        self.write("out/kept.pot", "kept")
        self.write_big_tree(3000)
        for fmt in ("po", "jsonl"):
            with self.subTest(fmt=fmt):
                with suite.start(["-j1", "-f", fmt, "-o", self.top("out", "kept.pot"),
                                  self.top("big")], cwd=self.root, program=EXPORT,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE) as proc:
                    # The interrupt comes once the run writes its output beside the file.
                    deadline = time.monotonic() + 30
                    while len(self.leftovers()) == 1 and time.monotonic() < deadline:
                        time.sleep(0.001)
                    proc.send_signal(signal.SIGINT)
                    self.assertEqual(proc.stdout.read() + proc.stderr.read(), b"")
                    self.assertEqual(proc.wait(timeout=60), 130)
                with open(self.path("out", "kept.pot"), "rb") as f:
                    self.assertEqual(f.read(), b"kept")
                self.assertEqual(self.leftovers(), ["kept.pot"])


class IncludeTest(ExportTestCase):
    """The resourcestrings of an include file are keyed by each unit of the run that includes
    it, and keep their own file's path, line and column."""

    STRINGS = "resourcestring\n  sFailed = 'Failed: %s';\nconst\n  sPlain = 'not a resourcestring';\n"

    def setUp(self):
        super().setUp()
        self.write("src/conn40.pas", "unit Conn40;\ninterface\n{$I connstr.inc}\nend.\n")
        self.write("src/conn41.pas", "unit Conn41;\ninterface\n{$i connstr}\nend.\n")
        self.write("src/connstr.inc", self.STRINGS)
        self.write("other/viadir.pas", "unit ViaDir;\n{$INCLUDE shared.inc}\nend.\n")
        self.write("inc/shared.inc", "resourcestring sShared = 'Shared';\n")
        self.write("lone/lone.inc", "resourcestring sLone = 'Lone';\n")

    def keys(self, *args):
        r = self.run_export("--resourcestrings", "only", *args)
        return [(x["path"], x["line"], x["column"], x["resourcestring"]) for x in records(r.stdout)]

    def test_each_including_unit_keys_the_files_resourcestrings(self):
        inc = self.top("src", "connstr.inc")
        self.assertEqual(self.keys(self.top("src", "conn40.pas"), self.top("src", "conn41.pas")),
                         [(inc, 2, 13, "conn40.sfailed"), (inc, 2, 13, "conn41.sfailed")])

    def test_an_include_directory_is_searched_after_the_units_own(self):
        unit = self.top("other", "viadir.pas")
        self.assertEqual(self.keys(unit), [])
        self.assertEqual(self.keys("-I", self.top("inc"), unit),
                         [(self.top("inc", "shared.inc"), 1, 26, "viadir.sshared")])

    def test_a_catalogue_keys_an_include_file_by_its_units_or_else_by_the_name_alone(self):
        r = self.run_export("-f", "po", "--resourcestrings", "only", self.top("src"),
                            self.top("lone"))
        keys = [line[3:] for line in r.stdout.decode().splitlines() if line.startswith("#: ")]
        self.assertEqual(keys, ["conn40.sfailed", "conn41.sfailed", "slone"])
        self.assertEqual(r.stdout.count(b'msgctxt "conn40.sfailed"'), 1)


class FormTest(ExportTestCase):
    """A form file's texts are keyed as Lazarus keys them; its other strings stand alone."""

    FORM = ("object MainForm: TMainForm\n"
            "  Caption = 'Main' + \n    ' window'\n"
            "  object Box: TComboBox\n"
            "    Hint = 'Two'#13#10'lines'\n"
            "    Font.Name = 'Sans'\n"
            "    Items.Strings = (\n      'one'\n      'two'\n    )\n"
            "  end\n"
            "  object Sep: TMenuItem\n    Caption = '-'\n  end\n"
            "end\n")

    def test_keys_values_and_lone_strings_in_every_format(self):
        self.write("f/main.lfm", self.FORM)
        rows = [(x["text"], x["value"], x["resourcestring"])
                for x in records(self.run_export(self.top("f")).stdout)]
        self.assertEqual(rows, [
            ("Main", "Main window", "tmainform.caption"), (" window", None, "tmainform.caption"),
            ("Two", "Two\r\nlines", "tmainform.box.hint"), ("lines", None, "tmainform.box.hint"),
            ("Sans", "Sans", ""), ("one", "one", ""), ("two", "two", ""), ("-", "-", "")])
        csv_rows = [(x["text"], x["resourcestring"])
                    for x in csv_records(self.run_export("-f", "csv", self.top("f")).stdout)]
        self.assertEqual(csv_rows, [(t, k) for t, _, k in rows])
        po = self.run_export("-f", "po", "--resourcestrings", "only", self.top("f")).stdout
        self.assertEqual([line for line in po.decode().splitlines() if line.startswith("#: ")],
                         ["#: tmainform.caption", "#: tmainform.box.hint"])

    def test_a_binary_form_is_reported_and_the_rest_exported(self):
        self.write("f/main.lfm", self.FORM)
        with open(self.path("f", "old.lfm"), "wb") as f:
            f.write(b"TPF0\tTMainForm\x08MainForm'")
        r = export([self.top("f")], cwd=self.root)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(len(records(r.stdout)), 8)
        self.assertIn(b"old.lfm: a form file in binary form", r.stderr)


class InputListTest(ExportTestCase):
    """PATHs from a list, each read once, and the names of the codesets and extensions."""

    def setUp(self):
        super().setUp()
        self.write("src/a b.pas", "'ab'")
        self.write("src/line\nbreak.pas" if not suite.WINDOWS else "src/c.pas", "'lb'")
        self.write("src/z.tar.gz", "'gz'")
        self.write("src/y.gz", "'y'")

    def texts(self, *args, stdin=None):
        r = export(list(args), cwd=self.root, input=stdin)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        return [x["text"] for x in records(r.stdout)]

    def test_files_from_a_list_or_standard_input_one_a_line_or_nul_separated(self):
        names = [self.top("src", "a b.pas"), self.top("src", "z.tar.gz")]
        if not suite.WINDOWS:
            names.append(self.top("src", "line\nbreak.pas"))
        with open(self.path("list0"), "wb") as f:
            f.write(b"".join(n.encode() + b"\0" for n in names))
        with open(self.path("list"), "wb") as f:
            f.write(b"".join(n.encode() + b"\n" for n in names[:2]) + b"\n")
        expected = ["ab", "gz", "lb"][:len(names)]
        self.assertEqual(self.texts("--files-from", self.top("list0"), "--null"), expected)
        self.assertEqual(self.texts("--files-from", "-", "--null",
                                    stdin=open(self.path("list0"), "rb").read()), expected)
        self.assertEqual(self.texts("--files-from", self.top("list")), expected[:2])
        # The listed PATHs come after those given.
        self.assertEqual(self.texts(self.top("src", "y.gz"), "--files-from", self.top("list")),
                         ["y", "ab", "gz"])

    def test_standard_input_is_one_file_shown_by_its_name(self):
        r = export(["-", "--stdin-name", "piped.pas"], cwd=self.root, input=b"x := 'in';\r\n")
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual([(x["path"], x["text"]) for x in records(r.stdout)], [("piped.pas", "in")])
        r = export(["-f", "po", "-", "-"], cwd=self.root, input=b"x := 'in';")
        self.assertEqual(r.stdout.decode().count("#: <stdin>:1"), 1)

    def test_a_path_given_twice_is_read_once_at_its_first_place(self):
        a, gz = self.top("src", "a b.pas"), self.top("src", "z.tar.gz")
        self.assertEqual(self.texts(a, gz, a, gz), ["ab", "gz"])
        doubled = self.top("src").replace(sep(), sep() + sep())
        self.assertEqual(self.texts("-e", "pas", self.top("src"), doubled + sep()),
                         self.texts("-e", "pas", self.top("src")))

    def test_an_extension_with_a_dot_matches_names_that_end_in_it(self):
        self.assertEqual(self.texts("-e", "tar.gz", self.top("src")), ["gz"])
        self.assertEqual(sorted(self.texts("-e", "GZ", self.top("src"))), ["gz", "y"])

    def test_a_codeset_has_one_name_however_a_file_declares_it(self):
        self.write("cp/u.pas", "{$codepage utf8}\nx := 'a';")
        self.write("cp/l.pas", "{$CODEPAGE 8859-2}\nx := 'a';")
        self.write("cp/w.pas", "{$codepage CP1251}\nx := 'a';")
        r = self.run_export("-e", "pas", self.top("cp"))
        self.assertEqual([x["encoding"] for x in records(r.stdout)],
                         ["iso-8859-2", "utf-8", "cp1251"])


class SignalTest(ExportTestCase):
    def test_sigterm_and_sighup_end_the_run_between_two_records(self):
        if suite.WINDOWS:
            self.skipTest("POSIX signals")
        self.write_big_tree(1500)
        whole = self.run_export("-j1", self.top("big")).stdout
        for signum, status in ((signal.SIGTERM, 143), (signal.SIGHUP, 129)):
            for threads in (["-j1"], ["-j4"], []):
                with self.subTest(signal=signum, threads=threads):
                    code, out, err = self.signalled_run(threads, signum)
                    self.assertEqual((code, err), (status, b""))
                    self.assertTrue(out.endswith(b"\n") and whole.startswith(out))
                    records(out)


class ThreadCountTest(ExportTestCase):
    """Whatever the number of threads, the output, the messages and the status are those of
    one thread; an interrupt or a closed pipe ends a run with threads between two records."""

    FORMATS = ["jsonl", "csv", "po"]
    THREADS = [["-j2"], ["-j8"], []]  # [] is the default: the processors it may run on

    def generated_tree(self):
        """Thousands of small files in a few hundred directories, a few large ones among them,
        a file in another codeset, a literal left open; on POSIX two files that others hold
        locked, which are read all the same, and two unreadable directories between them.
        Returns how to run the export over it and the messages one thread gives, in order."""
        rnd = random.Random(27)
        for i in range(2400):
            body = "".join("x := '%s%d'#13#10'%s';\n" % ("ab" * rnd.randint(0, 30), i,
                                                        "," * rnd.randint(0, 3))
                           for _ in range(rnd.randint(0, 6)))
            self.write("t/d%02d/s%02d/f%04d.pas" % (i % 24, i % 7, i), body)
        for i in (3, 11, 19):
            self.write("t/d%02d/big%d.pas" % (i, i), "s := 'a \"quoted\" %s';\n" % ("y" * 50)
                       * (20000 * i))
        self.write("t/d05/latin.pas", b"'caf\xe9'")
        self.write("t/d06/open.pas", "x := 'left open\nto the end")
        expected, preexec = [], None
        if not suite.WINDOWS:
            for name, lock in (("t/d04/s01/f0148.pas", fcntl.LOCK_EX),
                               ("t/d17/s03/f0017.pas", fcntl.LOCK_SH)):
                held = open(self.path(*name.split("/")), "rb")
                self.addCleanup(held.close)
                fcntl.flock(held, lock)
            for name in ("t/d09/s02", "t/d21/s00"):
                os.chmod(self.path(*name.split("/")), 0)
                self.addCleanup(os.chmod, self.path(*name.split("/")), 0o755)
            os.chmod(self.root, 0o755)
            # Root reads every directory; the runs then drop to an ordinary user.
            preexec = as_ordinary_user(self, EXPORT)
            expected = [(self.top("t", "d09", "s02"), os.strerror(errno.EACCES)),
                        (self.top("t", "d21", "s00"), os.strerror(errno.EACCES))]
        paths = [self.top("t"), self.top("t", "d03", "big3.pas"), self.top("t", "d05")]
        return (lambda *args: export(list(args) + paths, cwd=self.root, preexec_fn=preexec,
                                     timeout=300),
                ["quarrin-export: %s: %s" % m for m in expected])

    def assertSameAsOneThread(self, run, repeat):
        """Each format's run on one thread, once every other run has given the same."""
        ones = {}
        for form in self.FORMATS:
            one = ones[form] = run("-f", form, "-j1")
            for threads in self.THREADS + [["-j8"]] * repeat:
                with self.subTest(format=form, threads=threads):
                    r = run("-f", form, *threads)
                    self.assertEqual((r.returncode, r.stderr), (one.returncode, one.stderr))
                    self.assertTrue(r.stdout == one.stdout, "the output differs")
        return ones

    def test_the_examples_tree_is_the_same_on_every_number_of_threads(self):
        examples = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "examples")
        ones = self.assertSameAsOneThread(
            lambda *args: export(list(args) + [native(os.path.abspath(examples))]), 3)
        for one in ones.values():
            self.assertEqual(one.returncode, 0, one.stderr)
            self.assertTrue(one.stdout)

    def test_the_installed_trees_are_the_same_on_every_number_of_threads(self):
        # Debian's Free Pascal and Lazarus sources: thousands of real units, include files and
        # forms, large files among them.
        trees = [t for t in (FPC_SOURCES, "/usr/lib/lazarus/2.2.6") if os.path.isdir(t)]
        if not trees or suite.EMULATED or suite.WINE or suite.SANITIZED:
            self.skipTest("needs fpc-source or lazarus-src-2.2, natively")
        for tree in trees:
            with self.subTest(tree=tree):
                self.assertSameAsOneThread(
                    lambda *args: export(list(args) + [tree], timeout=300), 0)

    def test_a_generated_tree_is_the_same_on_every_number_of_threads(self):
        run, messages = self.generated_tree()
        # Many repeats natively; emulated, under Wine or sanitized, where each run takes many
        # times as long, fewer.
        slow = suite.EMULATED or suite.WINE or suite.SANITIZED
        ones = self.assertSameAsOneThread(run, 4 if slow else 12)
        one = ones["csv"]
        self.assertEqual(one.returncode, 1 if messages else 0)
        self.assertEqual(one.stderr.decode().splitlines(), messages)
        # The constants of the tree's files are numbered through the run, and the catalogue
        # gathers the occurrences of each text in the walk's order.
        groups = [int(r["group"]) for r in csv_records(one.stdout)]
        self.assertEqual(groups, sorted(groups))
        self.assertEqual(set(groups), set(range(1, groups[-1] + 1)))
        latin = self.top("t", "d05", "latin.pas").encode() + b":1"
        self.assertEqual(ones["po"].stdout.count(latin), 1)
        # The PATHs after the tree reach none but its files: each is read once, at its place in
        # the tree.
        paths = [r["path"] for r in csv_records(one.stdout)]
        self.assertTrue(paths[-1].startswith(self.top("t", "d23") + sep()), paths[-1])
        self.assertEqual(paths.count(self.top("t", "d03", "big3.pas")), 60000)
        self.assertEqual(paths.count(self.top("t", "d05", "latin.pas")), 1)

    def test_more_directories_than_may_be_open_at_once_are_all_read(self):
        if suite.WINDOWS:
            self.skipTest("Windows holds the walk's directories by their paths")
        for i in range(1500):
            self.write("many/d%04d/f.pas" % i, "s := 'text %d';\n" % i)
            if i % 100 == 0:  # deeper trees too, which the walk holds open level by level
                self.write("many/d%04d/a/b/c/d/e/f/g/h/g.pas" % i, "s := 'deep %d';\n" % i)
        whole = self.run_export("-j1", self.top("many")).stdout
        self.assertEqual(len(records(whole)), 1515)
        hard = resource.getrlimit(resource.RLIMIT_NOFILE)[1]
        # A job keeps the directories of its files open until it is written; with 16 or 128 at
        # most, and the hard limit as low or higher, the run must not hand out more than it may
        # hold, whatever the number of threads.
        for limit in ((16, 16), (128, 128), (128, hard)):
            def run(*args):
                return export(list(args) + [self.top("many")], cwd=self.root,
                              preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_NOFILE, limit))
            one = run("-j1")
            self.assertEqual((one.returncode, one.stderr), (0, b""))
            self.assertTrue(one.stdout == whole, "the output differs")
            for threads in (["-j8"], []):
                with self.subTest(limit=limit, threads=threads):
                    r = run(*threads)
                    self.assertEqual((r.returncode, r.stderr.decode()), (0, ""))
                    self.assertTrue(r.stdout == one.stdout, "the output differs")

    def test_an_interrupt_ends_the_run_between_two_records(self):
        if suite.WINDOWS:
            self.skipTest("a console's Ctrl-C cannot be sent to a program under Wine")
        self.write_big_tree(1500)
        whole = self.run_export("-j1", self.top("big")).stdout
        for threads in (["-j1"], ["-j8"], []):
            with self.subTest(threads=threads):
                status, out, err = self.signalled_run(threads, signal.SIGINT)
                self.assertEqual((status, err), (130, b""))
                self.assertTrue(out.endswith(b"\n") and whole.startswith(out))
                self.assertLess(len(out), len(whole) // 2)
                records(out)

    def test_on_one_processor_the_default_starts_no_thread_and_j_n_starts_n(self):
        if suite.WINDOWS or suite.EMULATED or not hasattr(os, "sched_setaffinity"):
            self.skipTest("counts a native Linux process's threads in /proc")
        one = min(os.sched_getaffinity(0))
        self.write_big_tree(200)

        def threads_of(args):
            """The threads of a run on processor one alone, once its output has begun (its
            workers start before it reads a file); the run is read to its end."""
            with suite.start(args + [self.top("big")], cwd=self.root, program=EXPORT,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             preexec_fn=lambda: os.sched_setaffinity(0, {one})) as proc:
                self.assertTrue(proc.stdout.read1(65536))
                with open("/proc/%d/status" % proc.pid) as status:
                    count = int(next(line for line in status
                                     if line.startswith("Threads:")).split()[1])
                proc.stdout.read()
                self.assertEqual((proc.wait(timeout=120), proc.stderr.read()), (0, b""))
            return count

        # Compared with -j1's count, which leaves out any thread of a sanitizer's own.
        plain = threads_of(["-j1"])
        self.assertEqual(threads_of([]), plain)
        self.assertGreaterEqual(threads_of(["-j4"]), plain + 4)

    def test_a_reader_that_closes_the_pipe_ends_every_thread_quietly(self):
        for i in range(2000):
            self.write("big/f%04d.pas" % i, "'%s'\n" % ("x" * 60) * 50)
        for threads in ([], ["-j1"], ["-j8"]):  # [] is the default number of threads
            with self.subTest(threads=threads):
                with suite.start(threads + [self.top("big")], cwd=self.root, program=EXPORT,
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE) as proc:
                    first = proc.stdout.readline()
                    proc.stdout.close()
                    err = proc.stderr.read()
                    self.assertEqual(proc.wait(timeout=120), 0)
                self.assertTrue(first.startswith(b'{"path":'))
                self.assertEqual(err, b"")


class MemoryTest(ExportTestCase):
    """The memory a run takes is bounded by its largest file, whatever the file holds, and a
    file that memory cannot hold is named and left out, the same way at every thread count."""

    # Runs its command with standard output to a file; prints its status and peak memory.
    HELPER = ("import resource, subprocess, sys\n"
              "with open(sys.argv[1], 'wb') as out:\n"
              "    rc = subprocess.run(sys.argv[2:], stdout=out).returncode\n"
              "print(rc, resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss)\n")

    def generate(self, name, head, line, tail, size):
        """A file of head, copies of line (numbered by %d) up to size bytes, and tail."""
        path = self.path(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(head)
            written = 0
            for start in range(0, 1 << 62, 100_000):
                chunk = b"".join(line % i for i in range(start, start + 100_000))
                f.write(chunk)
                written += len(chunk)
                if written >= size:
                    break
            f.write(tail)
        return path

    def peak(self, args, out):
        r = subprocess.run([sys.executable, "-c", self.HELPER, out, EXPORT] + args,
                           capture_output=True, timeout=600)
        rc, kib = map(int, r.stdout.split())
        self.assertEqual(rc, 0, r.stderr)
        return kib * 1024

    def test_the_peak_is_bounded_by_the_file_in_every_format_on_one_thread_or_several(self):
        if suite.WINDOWS or suite.EMULATED or suite.SANITIZED:
            self.skipTest("peak memory is measured natively, without a sanitizer")
        size = 30_000_000
        # Each case and how many times its text a run may take, beside its output's blocks and
        # the program: three, and for a file of nothing but one-line resourcestrings, where a
        # constant's entry (64 bytes) and key stand for 17 bytes of source, four and a half.
        cases = [
            # Literals that stand alone, whose records are four times the bytes of their lines.
            ("alone", 3, self.generate("alone.pas", b"", b"s := '%07d';\n", b"", size)),
            # Small constants joined, and keyed resourcestrings: an entry for each few bytes.
            ("joined", 3, self.generate("joined.pas", b"begin\n", b"  T := 'a%d' + 'b';\n",
                                     b"end.\n", size)),
            ("keyed", 4.5, self.generate("keyed.pas", b"unit keyed;\ninterface\nresourcestring\n",
                                    b"  r%d = 'text';\n", b"implementation\nend.\n", size)),
            # A literal left open from the start to the end: one record of the whole file.
            ("open", 3, self.generate("open.pas", b"const x = '", b"%09d abcdefghijklmnop\n",
                                   b"", size)),
        ]
        for name, times, path in cases:
            text = 2 * os.path.getsize(path)  # the text takes two bytes a character
            for fmt in ("jsonl", "csv", "po"):
                for threads in ("-j1", "-j4"):
                    with self.subTest(file=name, format=fmt, threads=threads):
                        out = self.path("out." + fmt)
                        peak = self.peak([threads, "-f", fmt, path], out)
                        # A catalogue holds its entries too, about twice the template.
                        bound = times * text + (64 << 20)
                        if fmt == "po":
                            bound += 3 * os.path.getsize(out)
                        self.assertLess(peak, bound, "peak %d bytes for a file of %d, output %d"
                                        % (peak, text // 2, os.path.getsize(out)))

    def test_a_file_memory_cannot_hold_is_named_and_the_rest_exported_at_every_thread_count(self):
        if suite.WINDOWS or suite.EMULATED or suite.SANITIZED:
            self.skipTest("an address-space limit is set natively, without a sanitizer")
        self.generate("tree/big.pas", b"unit big;\ninterface\nresourcestring\n",
                      b"  r%d = 'text';\n", b"implementation\nend.\n", 40_000_000)
        for i in range(40):
            self.write("tree/u%02d.pas" % i, "unit u%d;\nconst s = 'x%d' + 'y';\nend.\n" % (i, i))
        whole = self.run_export("-j1", self.top("tree"))
        self.assertIn(b"big.pas", whole.stdout)
        # Far less than the large file needs (several hundred MB), far more than the others
        # need at any thread count.
        limit = 160 << 20
        outcomes = {}
        for threads in ("-j1", "-j4", "-j64"):
            with self.subTest(threads=threads):
                r = subprocess.run(
                    [EXPORT, threads, self.top("tree")], capture_output=True, timeout=300,
                    preexec_fn=lambda: resource.setrlimit(resource.RLIMIT_AS, (limit, limit)))
                self.assertEqual(r.returncode, 1, r.stderr)
                lines = r.stderr.decode().splitlines()
                self.assertEqual(len(lines), 1, lines)
                self.assertTrue(lines[0].startswith("quarrin-export: %s: there is not enough "
                                                    "memory to " % self.top("tree", "big.pas")),
                                lines)
                self.assertNotIn(b"big.pas", r.stdout)
                self.assertEqual(len(records(r.stdout)), 80)
                outcomes[threads] = (r.returncode, r.stderr, r.stdout)
        self.assertEqual(len(set(outcomes.values())), 1, "the same outcome at every count")


class ReusedScannerTest(ExportTestCase):
    """One reader reads file after file with the same scanner: nothing a file leaves open or
    switches carries over to the next."""

    def test_a_nested_comment_left_open_hides_nothing_of_the_next_file(self):
        for first, second in (("{$mode objfpc} { {", "{ c } x := 'b';"),
                              ("{$mode objfpc} (* (*", "(* c *) x := 'b';")):
            with self.subTest(first=first):
                self.write("a.pas", first)
                self.write("b.pas", second)
                r = self.run_export("-j1", self.top("a.pas"), self.top("b.pas"))
                self.assertEqual([(x["path"], x["text"]) for x in records(r.stdout)],
                                 [(self.top("b.pas"), "b")])


class SharedReadTest(ExportTestCase):
    """The export reads a file as other readers do: it keeps no one out of it, and no lock that
    another holds keeps it out; a file that grows while it is read is read as far as it reached
    when it was opened."""

    def setUp(self):
        super().setUp()
        for i in range(800):
            self.write("t/d%02d/f%03d.pas" % (i % 16, i), "s := 'text %d';\nt := 'more %d';\n"
                       % (i, i))

    def test_runs_at_once_each_read_every_file(self):
        alone = self.run_export("-j1", self.top("t")).stdout
        runs = [["-j1"], ["-j4"], []]  # [] is the default number of threads
        for turn in range(3):
            outs, procs = [], []
            for i, threads in enumerate(runs):
                outs.append(open(self.path("out%d" % i), "w+b"))
                self.addCleanup(outs[-1].close)
                procs.append(suite.start(threads + [self.top("t")], cwd=self.root, program=EXPORT,
                                         stdout=outs[-1], stderr=subprocess.PIPE))
            if not suite.WINDOWS:
                # quarrin locks each file while it reads it; a Windows program that keeps
                # everyone out of a file keeps the export out too.
                procs.append(suite.start([self.dir_arg("t"), ".pas", "-R"], cwd=self.root,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE))
            for proc in procs:
                err = proc.communicate(timeout=120)[1]
                self.assertEqual((proc.returncode, err), (0, b""))
            for threads, out in zip(runs, outs):
                with self.subTest(turn=turn, threads=threads):
                    out.seek(0)
                    self.assertTrue(out.read() == alone, "the output differs")

    def test_a_file_another_process_holds_locked_is_read(self):
        if suite.WINDOWS:
            self.skipTest("a Linux lock does not hold a file against Windows programs")
        for lock in (fcntl.LOCK_SH, fcntl.LOCK_EX):
            for threads in (["-j1"], []):
                with self.subTest(lock=lock, threads=threads):
                    # One held file is a PATH of its own, the other met in the walk.
                    with open(self.path("t", "d03", "f003.pas"), "rb") as path, \
                            open(self.path("t", "d04", "f004.pas"), "rb") as walked:
                        fcntl.flock(path, lock)
                        fcntl.flock(walked, lock)
                        r = self.run_export(*threads, self.top("t", "d03", "f003.pas"),
                                            self.top("t", "d04"))
                    texts = [x["text"] for x in records(r.stdout)]
                    self.assertEqual(texts[:4], ["text 3", "more 3", "text 4", "more 4"])
                    self.assertEqual(len(texts), 102)

    def test_a_file_that_grows_while_it_is_read_gives_what_it_held_when_opened(self):
        grow = self.path("grow.pas")
        open(grow, "wb").close()
        stop = threading.Event()

        # The file grows a few bytes a write, up to a megabyte, however slowly the export
        # reads (under an emulator, say): past that it would fill the disk and the records
        # the memory.
        def append():
            with open(grow, "ab", buffering=0) as f:
                n = size = 0
                while not stop.is_set() and size < 1 << 20:
                    size += f.write(b"'g%d'\n" % n)
                    n += 1
            stop.wait()

        writer = threading.Thread(target=append)
        writer.start()
        try:
            for _ in range(5):
                r = self.run_export("-j2", self.top("grow.pas"), self.top("t", "d00"))
                grown = [x for x in records(r.stdout) if x["path"] == self.top("grow.pas")]
                self.assertEqual([x["text"] for x in grown], ["g%d" % n for n in range(len(grown))])
                # Only where the file ended when it was opened may cut a literal short.
                self.assertTrue(all(x["closed"] for x in grown[:-1]))
                self.assertEqual(len(records(r.stdout)) - len(grown), 100)
        finally:
            stop.set()
            writer.join()


class StreamPathTest(ExportTestCase):
    """A FIFO, a pipe or a device given as a PATH is read to its end and decoded as a file is,
    in another codeset from the same bytes when it is not UTF-8."""

    # Larger than a pipe holds and than a piece of a file read at once.
    BYTES = b"x := 'caf\xe9';\n" + b"".join(b"s := 'line %06d';\n" % i for i in range(100000))

    def setUp(self):
        super().setUp()
        if suite.WINDOWS:
            self.skipTest("POSIX FIFOs and /dev/stdin")

    def assertReadWhole(self, r, path):
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        got = records(r.stdout)
        self.assertEqual(len(got), 100001)
        self.assertEqual({(x["path"], x["encoding"]) for x in got}, {(path, "cp1252")})
        self.assertEqual((got[0]["text"], got[-1]["text"]), ("caf\u00e9", "line 099999"))

    def test_a_fifo_fed_by_a_writer_is_read_to_its_end(self):
        fifo = self.path("in.pas")
        os.mkfifo(fifo)

        def feed():
            with open(fifo, "wb") as f:  # waits for the export to open it
                f.write(self.BYTES)

        for threads in (["-j1"], []):
            with self.subTest(threads=threads):
                writer = threading.Thread(target=feed)
                writer.start()
                try:
                    r = export(threads + [self.top("in.pas")], cwd=self.root, timeout=60)
                finally:
                    writer.join(timeout=60)
                self.assertReadWhole(r, self.top("in.pas"))

    def test_dev_stdin_fed_by_a_pipe_is_read_to_its_end(self):
        for threads in (["-j1"], []):
            with self.subTest(threads=threads):
                r = export(threads + ["/dev/stdin"], cwd=self.root, input=self.BYTES, timeout=60)
                self.assertReadWhole(r, "/dev/stdin")


class SpecialFileTest(ExportTestCase):
    def test_fifos_sockets_and_devices_met_in_the_walk_are_passed_over_and_counted(self):
        if suite.WINDOWS:
            self.skipTest("Windows lists no FIFOs, sockets or devices")
        self.write("w/a.pas", "'a'")
        os.mkfifo(self.path("w", "f.pas"))
        os.mkfifo(self.path("w", "f.txt"))
        os.symlink("/dev/zero", self.path("w", "z.pas"))
        listening = socket.socket(socket.AF_UNIX)
        self.addCleanup(listening.close)
        listening.bind(self.path("w", "s.pas"))
        for threads in (["-j1"], []):
            with self.subTest(threads=threads):
                # Opened, the FIFO would wait for a writer and /dev/zero never end.
                r = export(["--stats"] + threads + [self.top("w")], cwd=self.root, timeout=30)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual([x["text"] for x in records(r.stdout)], ["a"])
                err = r.stderr.decode()
                for part in ("1 file read", "1 file of other extensions", "3 special files"):
                    self.assertIn(part, err)


class ReachedTwiceTest(ExportTestCase):
    """A file that two PATHs reach is read once, at its first place; with one PATH alone,
    nothing changes."""

    def setUp(self):
        super().setUp()
        for name in ("d/a.pas", "d/b.pas", "d/sub/s.pas"):
            self.write(name, "'%s'" % name)

    def test_a_file_two_paths_reach_is_read_once_at_its_first_place(self):
        d, a = self.top("d"), self.top("d", "a.pas")
        walked = [(a, "d/a.pas"), (self.top("d", "b.pas"), "d/b.pas"),
                  (self.top("d", "sub", "s.pas"), "d/sub/s.pas")]
        cases = [([d, a], walked), ([a, d], walked), ([d, d + sep()], walked),
                 ([self.top("d", "sub"), d], walked[2:] + walked[:2])]
        if not suite.WINDOWS:
            os.symlink(self.path("d"), self.path("link"))
            cases.append(([d, self.top("link")], walked))
        for paths, expected in cases:
            for threads in (["-j1"], []):
                with self.subTest(paths=paths, threads=threads):
                    r = self.run_export(*threads, *paths)
                    self.assertEqual([(x["path"], x["text"]) for x in records(r.stdout)],
                                     expected)

def add_arguments(parser):
    parser.add_argument("--export", required=True)


def use_arguments(args):
    global EXPORT
    EXPORT = os.path.abspath(args.export)


if __name__ == "__main__":
    suite.main(add_arguments, use_arguments)
