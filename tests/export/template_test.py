#!/usr/bin/env python3
"""The gettext templates of the export's units, checked on the host with GNU gettext and polib.

The writer (template_writer, through the launcher of a cross build) and, with --export,
quarrin-export -f po make each template; every
one must pass `msgfmt --check` and read back to the texts, references and flags it was given:
with polib, and, for the texts themselves, through gettext's own reading (msgen fills in each
translation, msgfmt compiles the catalogue, and polib reads the compiled texts). Needs Debian's
gettext and python3-polib (which belongs to /usr/bin/python3); without them the suite exits 77,
which CTest counts as skipped.
"""

import glob
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import suite  # noqa: E402

try:
    import polib
except ImportError:
    polib = None

# quarrin-export, when it is built (--export): its -f po is checked as the units are.
EXPORT = None

# A directive of Object Pascal's Format, as GNU gettext reads them.
DIRECTIVE = re.compile(r"%(%|(\d*:|\*:)?-?(\d+|\*)?(\.(\d+|\*))?[duxefgnmspDUXEFGNMSP])")
# What msgfmt --check may say of a template: that a header field a translation has is missing.
HEADER_WARNING = re.compile(r".*: warning: header field '[^']*' missing in header$")


def catalogue_text(text):
    """text as a catalogue holds it: a lone surrogate as U+FFFD, every line break a LF."""
    text = text.encode("utf-16-le", "surrogatepass").decode("utf-16-le", "replace")
    return re.sub(r"\r\n|\r", "\n", text)


def expected_entries(occurrences):
    """The entries of the template of occurrences (text, reference), in order: (text,
    references, flagged); the empty text and texts with a NUL or an EOT make none."""
    entries = {}
    for text, reference in occurrences:
        if text and "\0" not in text and "\x04" not in text:
            reference = re.sub(r"[\x00-\x1f\x7f]", "\ufffd", reference)
            entries.setdefault(catalogue_text(text), []).append(reference)
    return [(text, refs, bool(DIRECTIVE.search(text))) for text, refs in entries.items()]


def as_polib_reads(text):
    """text as polib gives it: polib resolves \\n, \\t and the quotes, and leaves the octal
    escapes of the other control characters as they stand."""
    return re.sub(r"[\x00-\x08\x0b-\x1f\x7f]", lambda m: "\\%03o" % ord(m.group()), text)


class TemplateTestCase(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="quarrin-template-")
        self.addCleanup(shutil.rmtree, self.dir)

    def write_template(self, args):
        """Runs the writer with args in the scratch directory; returns the template's path."""
        result = suite.run(args, cwd=self.dir)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        return os.path.join(self.dir, "out.pot")

    def check_template(self, path, entries):
        """The template at path passes msgfmt --check and holds entries, in order."""
        check = subprocess.run(["msgfmt", "--check", "-o", os.devnull, path],
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stderr)
        for line in check.stderr.splitlines():
            self.assertRegex(line, HEADER_WARNING)
        po = polib.pofile(path)
        self.assertEqual(po.metadata.get("Content-Type"), "text/plain; charset=UTF-8")
        read = [(e.msgctxt, e.msgid, [f"{f}:{n}" if n else f for f, n in e.occurrences],
                 "object-pascal-format" in e.flags) for e in po]
        # An entry is (text, references, flagged), or (context, text, references, flagged).
        entries = [e if len(e) == 4 else (None,) + tuple(e) for e in entries]
        self.assertEqual(read, [(c, as_polib_reads(t), r, f) for c, t, r, f in entries])
        if entries:  # msgfmt compiles no catalogue without a message
            self.assertEqual(self.compiled_texts(path), sorted(t for _, t, _, _ in entries))

    def compiled_texts(self, path):
        """The texts of the template at path as gettext itself reads them, sorted."""
        translated = os.path.join(self.dir, "translated.po")
        compiled = os.path.join(self.dir, "translated.mo")
        # Both warn of the control characters that some texts hold, and go on.
        subprocess.run(["msgen", "-o", translated, path], check=True, capture_output=True)
        subprocess.run(["msgfmt", "-o", compiled, translated], check=True, capture_output=True)
        return sorted(e.msgid for e in polib.mofile(compiled) if e.msgid)


class RecordsTest(TemplateTestCase):
    def write_records(self, occurrences):
        data = b""
        for text, reference in occurrences:
            units = text.encode("utf-16-le", "surrogatepass")
            ref = reference.encode("utf-8")
            data += struct.pack("<I", len(units) // 2) + units + struct.pack("<I", len(ref)) + ref
        with open(os.path.join(self.dir, "in.bin"), "wb") as f:
            f.write(data)
        return self.write_template(["records", "in.bin", "out.pot"])

    def test_texts_read_back_as_written(self):
        occurrences = [
            ("plain", "a.pas:1"),
            ('quote " and backslash \\ and \\n as text', "a.pas:2"),
            ("tab\tand\\001 as text", "a.pas:3"),
            ("Line 1\r\nLine 2\rLine 3\nLine 4", "lclstrconsts.rslines"),
            ("\nstarts and ends with breaks\n\n", "a.pas:5"),
            ("\r\n", "a.pas:6"),
            ("bell\a escape\x1b1 delete\x7f", "a.pas:7"),
            ("caf\u00e9 \u20ac \U0001f600 lone \ud800 half", "a.pas:8"),
            ("File %s of %0:d, %-10.2f, 100%%", "a.pas:9"),
            ("50% off", "a.pas:10"),
            ("plain", "b.pas:4"),
            ("Line 1\nLine 2\nLine 3\nLine 4", "b.pas:5"),
            ("", "a.pas:11"),
            ("cut\0here", "a.pas:12"),
            ("context\x04separator", "a.pas:12"),
            ("reference with a break", "new\nline.pas:13"),
            ('"', "a.pas:14"),
        ]
        self.check_template(self.write_records(occurrences), expected_entries(occurrences))

    def test_no_texts_is_the_header_alone(self):
        self.check_template(self.write_records([("", "a.pas:1")]), [])


# A unit with resourcestrings, constants of its own and texts in its code.
DEMO_UNIT = """unit Demo.Strings;
{$mode objfpc}
interface
const
  CRLF = #13#10;
resourcestring
  rsHello = 'Hello, %s!';
  rsLines = 'Line 1' + LineEnding + 'Line 2'#13#10'Line 3';
  rsCopy = 'Hello, ' + '%s!';
  rsQuote = 'It''s "quoted" \\ here';
implementation
procedure Show(const Name: string);
const
  Local = 'local';
begin
  WriteLn('Hello, ' + Name + '!' + CRLF);
  WriteLn(Format(rsHello, [Name]), 'Tab'#9'bed');
end;
end.
"""


class PascalTest(TemplateTestCase):
    def write_pascal(self, mode):
        with open(os.path.join(self.dir, "demo.pas"), "w", encoding="utf-8", newline="") as f:
            f.write(DEMO_UNIT.replace("\n", "\r\n"))
        return self.write_template(["pascal", mode, "out.pot", "demo.pas"])

    # A text that two resourcestrings share is an entry for each, told apart by its key.
    RESOURCES = [
        ("demo.strings.rshello", "Hello, %s!", ["demo.strings.rshello"], True),
        ("Line 1\nLine 2\nLine 3", ["demo.strings.rslines"], False),
        ("demo.strings.rscopy", "Hello, %s!", ["demo.strings.rscopy"], True),
        ('It\'s "quoted" \\ here', ["demo.strings.rsquote"], False),
    ]
    IN_CODE = [
        ("local", ["demo.pas:14"], False),
        ("Hello, ", ["demo.pas:16"], False),
        ("!\n", ["demo.pas:16"], False),
        ("Tab\tbed", ["demo.pas:17"], False),
    ]

    def test_every_text(self):
        self.check_template(self.write_pascal("all"), self.RESOURCES + self.IN_CODE)

    def test_only_resourcestrings(self):
        self.check_template(self.write_pascal("only"), self.RESOURCES)

    def test_only_texts_in_the_code(self):
        self.check_template(self.write_pascal("exclude"), self.IN_CODE)


class ExportTest(TemplateTestCase):
    """quarrin-export -f po over two files: the units' template of each, merged across the
    files in the order of the run, in each --resourcestrings mode."""

    OTHER = "unit Other;\nresourcestring\n  rsHi = 'Hello, %s!';\nbegin\n  x := 'Hello, ';\nend.\n"

    def setUp(self):
        super().setUp()
        if not EXPORT:
            self.skipTest("quarrin-export is not built")
        with open(os.path.join(self.dir, "demo.pas"), "w", encoding="utf-8", newline="") as f:
            f.write(DEMO_UNIT.replace("\n", "\r\n"))
        with open(os.path.join(self.dir, "other.pas"), "w", encoding="utf-8", newline="") as f:
            f.write(self.OTHER)

    def write_export(self, mode):
        result = suite.run(["-f", "po", "--resourcestrings", mode, "demo.pas", "other.pas"],
                           cwd=self.dir, program=EXPORT)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        path = os.path.join(self.dir, "export.pot")
        with open(path, "wb") as f:
            f.write(result.stdout)
        return path

    def test_every_mode_merges_the_files_in_order(self):
        local, hi, bang, tab = PascalTest.IN_CODE
        other = [("other.rshi", "Hello, %s!", ["other.rshi"], True)]
        in_code = [local, (hi[0], hi[1] + ["other.pas:5"], False), bang, tab]
        cases = {"all": PascalTest.RESOURCES + in_code + other,
                 "only": PascalTest.RESOURCES + other, "exclude": in_code}
        for mode, entries in cases.items():
            with self.subTest(mode=mode):
                self.check_template(self.write_export(mode), entries)


def lazarus_unit(name):
    """The source and the shipped template of the Lazarus unit name, if installed."""
    for source in glob.glob(f"/usr/lib/lazarus/*/**/{name}.pas", recursive=True):
        pots = glob.glob(os.path.join(os.path.dirname(source), "languages", f"{name}.pot"))
        if pots:
            return source, pots[0]
    return None


class LazarusTest(TemplateTestCase):
    """The resourcestrings of units of the LCL and its packages (Debian's lazarus-src-2.2)
    against the templates Lazarus ships for them. Made anew, a template has an entry for every
    shipped key, with its text and flag, and a context where a text is shared; made with
    --update of a copy of the shipped one and --sort key, it is the shipped template entry for
    entry, and every translation merged against it keeps what it kept against the shipped one."""

    def unit(self, name):
        found = lazarus_unit(name)
        if not found:
            self.skipTest(f"{name}.pas and its template are not installed (lazarus-src-2.2)")
        source, shipped = found
        shutil.copy(source, self.dir)
        return os.path.basename(source), shipped

    def export(self, *args):
        if not EXPORT:
            self.skipTest("quarrin-export is not built")
        result = suite.run(["-f", "po", "--resourcestrings", "only", *args], cwd=self.dir,
                           program=EXPORT)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        return result

    @staticmethod
    def entries(path):
        return [(e.msgctxt, e.msgid, e.occurrences, e.flags) for e in polib.pofile(path)]

    def check_made_anew(self, name, export=False):
        source, shipped = self.unit(name)
        path = os.path.join(self.dir, "out.pot")
        if export:
            with open(path, "wb") as f:
                f.write(self.export(source).stdout)
        else:
            path = self.write_template(["pascal", "only", "out.pot", source])
        po = polib.pofile(path)
        self.check_template(path, [(e.msgctxt, e.msgid, [f for f, _ in e.occurrences],
                                    "object-pascal-format" in e.flags) for e in po])
        ours = {e.occurrences[0][0]: e for e in po}
        theirs = polib.pofile(shipped)
        self.assertEqual(set(ours), {e.occurrences[0][0] for e in theirs})
        texts = [e.msgid for e in po]
        for entry in theirs:
            mine = ours[entry.occurrences[0][0]]
            self.assertEqual((mine.msgid, mine.flags), (entry.msgid, entry.flags))
            self.assertEqual(mine.msgctxt is not None, texts.count(mine.msgid) > 1, mine.msgid)

    def test_lclstrconsts(self):
        self.check_made_anew("lclstrconsts")

    def test_lclstrconsts_through_the_export(self):
        self.check_made_anew("lclstrconsts", export=True)

    def test_objinspstrconsts(self):
        self.check_made_anew("objinspstrconsts")

    def test_lr_const(self):
        self.check_made_anew("lr_const")

    def test_updating_a_shipped_template_gives_it_back_and_loses_no_translation(self):
        source, shipped = self.unit("lclstrconsts")
        copy = os.path.join(self.dir, "copy.pot")
        shutil.copy(shipped, copy)
        self.export("--sort", "key", "--update", "copy.pot", source)
        self.assertEqual(self.entries(copy), self.entries(shipped))
        check = subprocess.run(["msgfmt", "--check", "-o", os.devnull, copy],
                               capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stderr)
        for lang in ("de", "fr", "ru"):
            translation = os.path.join(os.path.dirname(shipped), f"lclstrconsts.{lang}.po")
            with self.subTest(lang=lang):
                self.assertEqual(self.merged(translation, copy), self.merged(translation, shipped))
                self.assertGreater(self.merged(translation, copy)[0], 200)

    def merged(self, translation, template):
        """How many messages of translation merged against template are translated, and fuzzy."""
        out = os.path.join(self.dir, "merged.po")
        subprocess.run(["msgmerge", "-q", "-o", out, translation, template], check=True,
                       capture_output=True)
        po = polib.pofile(out)
        return len(po.translated_entries()), len(po.fuzzy_entries())


if __name__ == "__main__":
    if polib is None or shutil.which("msgfmt") is None or shutil.which("msgen") is None:
        print("template: needs gettext and python3-polib (apt-get install gettext "
              "python3-polib) and to run under the Python polib belongs to")
        sys.exit(77)

    def add_arguments(parser):
        parser.add_argument("--export", default=None)

    def use_arguments(args):
        global EXPORT
        EXPORT = os.path.abspath(args.export) if args.export else None

    suite.main(add_arguments, use_arguments)
