"""Large files, end to end: a line of 100 MB, a sparse file past 2^31 bytes, a text beyond
the memory limit, and the peak memory of files of hundreds of megabytes.

Large files are read and decoded a piece at a time; these cases put the ends of pieces
inside characters and check that the tool holds little more than one file's text.

    python3 large_test.py --binary build/quarrin [--launcher wine] [--sanitized]

--sanitized says the binary is a sanitizer build: it holds on to freed memory, so the
memory bounds are not checked.
"""

import os
import resource
import sys
import tempfile

import suite
from fixtures import TreeTestCase, banner, block, lines, locale_installed, run_long


def address_bits():
    """How wide the binary's addresses are, 32 or 64 bits, as its ELF or PE header says."""
    with open(suite.BINARY, "rb") as f:
        head = f.read(4096)
    if head.startswith(b"\x7fELF"):
        return 32 if head[4] == 1 else 64
    pe = int.from_bytes(head[0x3C:0x40], "little")  # the PE header; its optional header's
    magic = int.from_bytes(head[pe + 24:pe + 26], "little")  # magic tells PE32 from PE32+
    return 32 if magic == 0x10B else 64


class LargeInputTest(TreeTestCase):
    def test_single_line_of_100_megabytes(self):
        chunk = b"Total := Total + Table[Index] * 12.5; { note } /* more */ "
        count = 100 * 1024 * 1024 // len(chunk)
        data = b"'first'" + chunk * count + b"'last'"
        self.write("big.pas", data)
        r = run_long([self.dir_arg()], cwd=self.root, timeout=600)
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
        r = run_long([self.dir_arg()], cwd=self.root, timeout=900)
        d = self.dir_arg()
        if address_bits() == 32:
            # The text is more than a 32-bit process can hold.
            self.assertOutOfMemory(r, banner(d) + lines(d + "sparse.pas"))
            return
        self.assertEqual(r.stderr, b"")
        self.assertEqual(r.returncode, 0)
        self.assertEqual(r.stdout, banner(d) + block(d + "sparse.pas", *expected))

    def test_text_beyond_the_memory_limit_ends_the_run_as_out_of_memory(self):
        if suite.SANITIZED or suite.WINDOWS or suite.EMULATED:
            self.skipTest("limits the address space, of which the sanitizers, Wine and qemu "
                          "reserve more than the limit for themselves")
        limit = 256 << 20
        with open(self.path("big.pas"), "wb") as f:
            f.truncate(limit)  # a text of twice the limit
        r = run_long([self.dir_arg()], cwd=self.root,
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
        if not locale_installed(name):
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
        r = run_long([self.dir_arg()], cwd=self.root, lc_all=name)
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
        r = suite.run(args, before=[sys.executable, "-c", helper, out_path], cwd=self.root,
                      timeout=600)
        self.assertEqual(r.returncode, 0, r.stderr)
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
        if suite.SANITIZED:
            return
        # The text takes two bytes a character; reading and the rest may add a tenth.
        self.assertLess(peak / size, 2.2, "peak %d bytes for a file of %d" % (peak, size))

    def test_run_over_several_large_files_holds_one_text_at_a_time(self):
        if suite.WINDOWS:
            self.skipTest("peak memory is measured natively")
        if suite.SANITIZED:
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


if __name__ == "__main__":
    suite.main()
