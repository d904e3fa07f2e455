"""Command-line tests: run the built quarrin binary as a user would.

Each test builds a small tree in a temporary directory, runs the binary on it and
compares standard output and standard error byte for byte, and the exit status.

    python3 cli_test.py --binary build/quarrin [--launcher wine]

With a launcher such as wine the binary is a Windows build: the expectations then
use CR LF line ends and Windows paths (Wine maps the Linux tree to drive Z:).
Under Wine the locale C.UTF-8 gives the ANSI code page 1252 and the OEM code page 437.
"""

import os
import shutil
import subprocess
import tempfile
import unittest

import suite
from fixtures import (REPORT_HEAD, CSI, TreeTestCase, banner, block, eol, lines,
                      make_utf8_code_page_locale, name_line, native, sep, system_text)
from suite import run


class BannerTest(TreeTestCase):
    def test_no_arguments_show_executable_directory_pas_and_false(self):
        r = run([], cwd=self.root)
        exe_dir = native(os.path.dirname(os.path.realpath(suite.BINARY))) + sep()
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(banner(exe_dir)), r.stdout)
        self.assertEqual(r.stderr, b"")

    def test_settings_are_resolved_from_parameters_and_switches(self):
        d = self.dir_arg()
        cases = [
            ([d, "PAS", "-r"], banner(d, ".pas", True)),
            (["-RECURSIVE=0", d, "*.Inc"], banner(d, ".inc", True)),
            ([d, "x.tar.gz", "-Rec"], banner(d, ".tar.gz", False)),
            ([d[:-1] + sep() + "nothing-here"], banner(d, ".pas", False)),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                r = run(args, cwd=self.root)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, expected)
                self.assertEqual(r.stderr, b"")

    def test_dot_slash_means_the_executable_directory(self):
        exe_dir = native(os.path.dirname(os.path.realpath(suite.BINARY))) + sep()
        r = run(["./"], cwd=self.root)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertTrue(r.stdout.startswith(banner(exe_dir)))


class OutputFailureTest(TreeTestCase):
    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_full_device_ends_run_with_disk_full_report(self):
        with open("/dev/full", "wb") as full:
            r = run([self.dir_arg()], stdout=full)
        self.assertEqual(r.returncode, 1)
        self.assertReport(r.stderr, "EInOutError", "Disk full.")

    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_report_of_the_error_that_ended_the_run_survives_a_failing_flush(self):
        # The banner is still in the buffer when the missing directory ends the run; writing
        # it out then fails too, and the report names the first error, not the flush.
        d = self.dir_arg("missing")
        with open("/dev/full", "wb") as full:
            r = run([d], cwd=self.root, stdout=full)
        self.assertEqual(r.returncode, 1)
        m = REPORT_HEAD.match(r.stderr)
        self.assertIsNotNone(m, r.stderr)
        self.assertEqual(m.group(1).decode(), "EDirOpenError")

    def test_closed_standard_output_is_io_error_105(self):
        if suite.WINDOWS and not suite.WINE:
            self.skipTest("a closed descriptor is a POSIX notion")
        # Under Wine the process then has a standard output handle that is not valid.
        r = run([self.dir_arg()], preexec_fn=lambda: os.close(1))
        self.assertEqual(r.returncode, 1)
        self.assertReport(r.stderr, "EInOutError", "I/O error 105.")


class FileProcessingTest(TreeTestCase):
    def test_matching_files_each_get_a_block_and_others_nothing(self):
        self.write("one.pas", "x := 'Hi';\nWriteLn('It''s', 'a'); { 'no' }\n")
        self.write("Unit1.PAS", "s := 'upper case extension';")
        self.write("empty.pas", "begin end.")
        self.write(".pas", "'dot file'")
        self.write("readme", "'no extension'")
        self.write("other.txt", "'other extension'")
        r = self.run_tree()
        d = self.dir_arg()
        self.assertBlocks(r.stdout, banner(d), [
            block(d + "one.pas", "*    1:  6 - 'Hi'", "*    2:  9 - 'It's'",
                  "*    2: 18 - 'a'"),
            block(d + "Unit1.PAS", "*    1:  6 - 'upper case extension'"),
            block(d + "empty.pas"),
            block(d + ".pas", "*    1:  1 - 'dot file'"),
        ])

    def test_blocks_follow_the_system_enumeration_order(self):
        if suite.WINDOWS:
            self.skipTest("the order of Wine's enumeration is its own")
        for i in range(8):
            self.write("f%d.pas" % i, "'%d'" % i)
        r = self.run_tree()
        d = self.dir_arg()
        expected = banner(d) + b"".join(
            block(d + n, "*    1:  1 - '%s'" % n[1]) for n in os.listdir(self.root))
        self.assertEqual(r.stdout, expected)

    def test_extension_with_two_dots_matches_nothing(self):
        self.write("a.tar.gz", "'x'")
        self.write("b.gz", "'y'")
        r = self.run_tree("x.tar.gz")
        self.assertEqual(r.stdout, banner(self.dir_arg(), ".tar.gz"))

    def test_long_names_are_shortened_beyond_sixty_one_characters(self):
        d = self.dir_arg()
        fits = "a" * (61 - len(d) - 4) + ".pas"
        too_long = "b" * (62 - len(d) - 4) + ".pas"
        self.write(fits, "")
        self.write(too_long, "")
        r = self.run_tree()
        self.assertEqual(len(d + fits), 61)
        self.assertBlocks(r.stdout, banner(d), [
            block(d + fits), block("...." + (d + too_long)[-61:])])

    def test_shortened_name_keeps_whole_characters_where_the_cut_splits_a_pair(self):
        # The name's last 61 units begin with the second half of U+1F600's surrogate pair.
        self.write("p" * 10 + "\U0001F600" + "q" * 56 + ".pas", "")
        r = self.run_tree()
        self.assertEqual(r.stdout, banner(self.dir_arg()) + block("...." + "q" * 56 + ".pas"))

    def test_recursion_reaches_files_two_levels_down_only_when_asked(self):
        self.write("top.pas", "'top'")
        self.write("a/b/deep.pas", "'deep'")
        d = self.dir_arg()
        flat = self.run_tree()
        self.assertBlocks(flat.stdout, banner(d), [block(d + "top.pas", "*    1:  1 - 'top'")])
        deep = self.run_tree("-R")
        self.assertBlocks(deep.stdout, banner(d, ".pas", True), [
            block(d + "top.pas", "*    1:  1 - 'top'"),
            block(d + "a" + sep() + "b" + sep() + "deep.pas", "*    1:  1 - 'deep'")])

    def test_empty_directory_is_a_normal_run(self):
        r = self.run_tree("-R")
        self.assertEqual(r.stdout, banner(self.dir_arg(), ".pas", True))

    def test_missing_directory_ends_the_run_after_the_banner(self):
        d = self.dir_arg("missing")
        r = run([d], cwd=self.root)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, banner(d))
        self.assertReport(r.stderr, "EDirOpenError",
                          'Cannot open directory "%s". %s.' % (d, self.missing_text()))

    def missing_text(self):
        return system_text("path not found") if suite.WINDOWS else os.strerror(2)

    def test_string_lines_keep_wide_numbers_and_line_breaks(self):
        text = "\n" * 12344 + " " * 1000 + "'spans\r\nlines'"
        self.write("wide.pas", text)
        r = self.run_tree()
        d = self.dir_arg()
        self.assertEqual(r.stdout, banner(d) + lines(d + "wide.pas") +
                         b"* 12345:1001 - 'spans\r\nlines'" + eol().encode() + eol().encode())


class DirectoryLinkTest(TreeTestCase):
    """Links to directories. Wine shows a Linux symbolic link to a directory as a
    directory link, which is what a junction is on Windows."""

    def setUp(self):
        if suite.WINDOWS and not suite.WINE:
            self.skipTest("making links on Windows needs privileges")
        super().setUp()

    def test_link_back_to_parent_does_not_loop(self):
        self.write("a.pas", "'a'")
        self.write("sub/b.pas", "'b'")
        os.symlink(self.root, self.path("sub", "up"))
        r = self.run_tree("-R", )
        d = self.dir_arg()
        self.assertBlocks(r.stdout, banner(d, ".pas", True), [
            block(d + "a.pas", "*    1:  1 - 'a'"),
            block(d + "sub" + sep() + "b.pas", "*    1:  1 - 'b'")])

    def test_link_back_is_caught_after_a_sibling_was_walked_through_a_link(self):
        # a/x leads out of the tree and is walked; leaving it must not leave a record behind
        # that hides b from the check of b/up, the link back to b.
        elsewhere = tempfile.mkdtemp(prefix="quarrin-elsewhere-")
        self.addCleanup(shutil.rmtree, elsewhere)
        with open(os.path.join(elsewhere, "e.pas"), "w") as f:
            f.write("'e'")
        os.mkdir(self.path("a"))
        os.symlink(elsewhere, self.path("a", "x"))
        self.write("b/f.pas", "'f'")
        os.symlink(self.path("b"), self.path("b", "up"))
        r = self.run_tree("-R")
        d = self.dir_arg()
        self.assertBlocks(r.stdout, banner(d, ".pas", True), [
            block(d + "a" + sep() + "x" + sep() + "e.pas", "*    1:  1 - 'e'"),
            block(d + "b" + sep() + "f.pas", "*    1:  1 - 'f'")])

    def test_link_to_a_directory_is_walked_like_one(self):
        self.write("real/r.pas", "'r'")
        os.symlink(self.path("real"), self.path("alias"))
        r = self.run_tree("-R")
        d = self.dir_arg()
        self.assertBlocks(r.stdout, banner(d, ".pas", True), [
            block(d + "real" + sep() + "r.pas", "*    1:  1 - 'r'"),
            block(d + "alias" + sep() + "r.pas", "*    1:  1 - 'r'")])


class PosixTreeTest(TreeTestCase):
    """Trees that only POSIX can make: FIFOs, names that are bytes, locks."""

    def setUp(self):
        if suite.WINDOWS:
            self.skipTest("POSIX file-system features")
        super().setUp()

    def test_fifo_named_like_a_source_does_not_hang(self):
        os.mkfifo(self.path("pipe.pas"))
        r = self.run_tree()
        self.assertEqual(r.stdout, banner(self.dir_arg()) + block(self.dir_arg() + "pipe.pas"))

    def test_name_that_is_not_utf8_still_opens(self):
        with open(os.path.join(self.root.encode(), b"bad\xff.pas"), "wb") as f:
            f.write(b"'found'")
        r = self.run_tree()
        d = self.dir_arg()
        self.assertEqual(r.stdout, banner(d) + block(d + "bad\ufffd.pas", "*    1:  1 - 'found'"))

    def test_unopenable_file_ends_the_run_after_its_name_line(self):
        for i in range(6):
            self.write("f%d.pas" % i, "'%d'" % i)
        os.symlink(self.path("nowhere"), self.path("dead.pas"))
        r = run([self.dir_arg()], cwd=self.root)
        d = self.dir_arg()
        self.assertEqual(r.returncode, 1)
        expected = banner(d)
        for name in os.listdir(self.root):
            if name == "dead.pas":
                expected += lines(d + name)
                break
            expected += block(d + name, "*    1:  1 - '%s'" % name[1])
        self.assertEqual(r.stdout, expected)
        self.assertReport(r.stderr, "EFOpenError",
                          'Cannot open file "%sdead.pas". %s.' % (d, os.strerror(2)))

    def test_file_locked_by_another_process_cannot_be_opened(self):
        import fcntl
        held = open(self.write("held.pas", "'x'"), "rb")
        self.addCleanup(held.close)
        fcntl.flock(held, fcntl.LOCK_EX)
        r = run([self.dir_arg()], cwd=self.root)
        d = self.dir_arg()
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, banner(d) + lines(d + "held.pas"))
        self.assertReport(r.stderr, "EFOpenError", 'Cannot open file "%sheld.pas". %s.'
                          % (d, os.strerror(11)))


class Utf8EdgeTest(TreeTestCase):
    """The first and last character of each UTF-8 sequence length, from file to output."""

    def setUp(self):
        if suite.WINDOWS:
            self.skipTest("output is in the ANSI code page there, not UTF-8")
        super().setUp()

    def test_first_and_last_character_of_each_length_come_out_as_they_went_in(self):
        self.write("edges.pas", b"'\xc2\x80' '\xdf\xbf' '\xe0\xa0\x80' '\xef\xbf\xbf'"
                                b" '\xf0\x90\x80\x80' '\xf4\x8f\xbf\xbf' 'x'")
        r = self.run_tree()
        d = self.dir_arg()
        # A character outside the BMP is two units, and columns count units.
        self.assertEqual(r.stdout, banner(d) + (d + "edges.pas\n").encode() +
                         b"*    1:  1 - '\xc2\x80'\n"
                         b"*    1:  5 - '\xdf\xbf'\n"
                         b"*    1:  9 - '\xe0\xa0\x80'\n"
                         b"*    1: 13 - '\xef\xbf\xbf'\n"
                         b"*    1: 17 - '\xf0\x90\x80\x80'\n"
                         b"*    1: 22 - '\xf4\x8f\xbf\xbf'\n"
                         b"*    1: 27 - 'x'\n\n")


def wine_prefix():
    """The Wine prefix the launcher runs in (the build tells it in WINEPREFIX)."""
    return os.environ.get("WINEPREFIX", os.path.expanduser("~/.wine"))


def map_free_drive(test, target):
    """Makes a free drive letter of Wine's prefix lead to the Linux directory target until
    test ends; returns the drive, such as Q:, or skips test when no letter is free."""
    devices = os.path.join(wine_prefix(), "dosdevices")
    free = [c for c in "qrstuvwxy" if not os.path.lexists(os.path.join(devices, c + ":"))]
    if not free:
        test.skipTest("no free drive letter")
    link = os.path.join(devices, free[0] + ":")
    os.symlink(target, link)
    test.addCleanup(os.remove, link)
    return free[0].upper() + ":"


class WineTest(TreeTestCase):
    """The Windows build's own conventions, under Wine: code pages, consoles, share
    modes, drives and the raw command line."""

    def setUp(self):
        if not suite.WINE:
            self.skipTest("needs the Windows build under Wine")
        super().setUp()

    def test_redirected_output_is_in_the_ansi_code_page(self):
        self.write("\u00e9.pas", b"'caf\xe9'")  # é, and a file in code page 1252
        # Neither has a character of its own in the code page; ā has a look-alike, a,
        # but it too becomes the default character.
        self.write("\u0436.pas", b"")
        self.write("\u0101.pas", b"")
        r = self.run_tree()
        d = self.dir_arg()
        self.assertBlocks(r.stdout, banner(d), [
            block(d + "\u00e9.pas", "*    1:  1 - 'caf\u00e9'"),
            block(d + "?.pas"), block(d + "?.pas")])

    def test_error_report_is_in_the_oem_code_page(self):
        d = self.dir_arg("\u00e9")
        r = run([d], cwd=self.root)
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, banner(d))  # é is E9 in code page 1252 ...
        m = REPORT_HEAD.match(r.stderr)
        self.assertIsNotNone(m, r.stderr)
        self.assertEqual(r.stderr[m.end():],  # ... and 82 in code page 437
                         ('Cannot open directory "%s". %s.\r\n\r\n'
                          % (d, system_text("path not found"))).encode("cp437"))

    def test_console_output_is_in_the_console_code_page(self):
        import fcntl
        import pty
        import struct
        import termios
        import tty
        self.write("\u00e9.pas", b"'caf\xe9'")
        master, slave = pty.openpty()
        tty.setraw(slave)  # no line-end translation by the terminal
        fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 50, 250, 0, 0))
        try:
            r = run([self.dir_arg()], stdout=slave)
        finally:
            os.close(slave)
        screen = suite.read_terminal(master)
        self.assertEqual(r.returncode, 0, r.stderr)
        # Wine's console decodes what it is given with the console's code page (437, where
        # é is 82) and shows it in the terminal's UTF-8, adding cursor controls of its own.
        d = self.dir_arg()
        text = ("* Path: %s\r\n* Ext: .pas\r\n* Recursive: FALSE\r\n\r\n"
                "%s\u00e9.pas\r\n*    1:  1 - 'caf\u00e9'\r\n\r\n" % (d, d))
        self.assertEqual(CSI.sub(b"", screen).decode("utf-8"), text)

    def test_file_held_open_by_another_process_cannot_be_opened(self):
        held = self.write("held.pas", "'x'")
        filler = self.write("filler.txt", "x" * (1 << 20))
        # cmd keeps the input redirection open while type runs, and type stops once the
        # pipe that nobody reads is full: the file is held open, for reading only.
        holder = suite.start(["/c", "type %s <%s" % (native(filler), native(held))],
                             program="cmd", stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.addCleanup(holder.wait, 60)
        self.addCleanup(holder.stdout.close)
        self.assertEqual(holder.stdout.read(1), b"x")  # type runs: the file is open
        r = run([self.dir_arg()], cwd=self.root)
        holder.stdout.read()
        d = self.dir_arg()
        self.assertEqual(r.returncode, 1)
        self.assertEqual(r.stdout, banner(d) + lines(d + "held.pas"))
        self.assertReport(r.stderr, "EFOpenError", 'Cannot open file "%sheld.pas". %s.'
                          % (d, system_text("sharing violation")))

    def test_command_line_is_split_by_the_programs_own_rules(self):
        # A batch file hands the command line to the program exactly as written.
        os.mkdir(self.path("My Sources"))
        spaced = self.dir_arg("My Sources")
        cases = [
            # A backslash before a closing quote is an ordinary character.
            ('"%s" pas -R' % spaced, banner(spaced, ".pas", True)),
            # An empty pair of quotes gives no argument at all.
            ('"" "%s" "" inc' % spaced, banner(spaced, ".inc")),
        ]
        for arguments, expected in cases:
            with self.subTest(arguments=arguments):
                with open(self.path("run.bat"), "w", newline="") as f:
                    f.write('@"%s" %s\r\n' % (native(suite.BINARY), arguments))
                r = run(["/c", native(self.path("run.bat"))], program="cmd")
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stdout, expected)

    def test_drive_root_lists_every_file_it_holds(self):
        # Unlike other directories, a drive root has no navigation entries: an empty one
        # finds no file at all, and the first entry listed is a file like the others.
        for names in ([], ["one.pas", "two.pas"]):
            with self.subTest(names=names):
                drive = "drive%d" % len(names)
                os.mkdir(self.path(drive))
                for name in names:
                    self.write(drive + "/" + name, "'%s'" % name)
                root = map_free_drive(self, self.path(drive)) + "\\"
                r = run([root, "-R"], cwd=self.root)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"")
                self.assertBlocks(r.stdout, banner(root, ".pas", True),
                                  [block(root + n, "*    1:  1 - '%s'" % n) for n in names])


class WineNameTest(TreeTestCase):
    """Names that the file system holds but that Win32 rewrites in an ordinary path: trailing
    dots dropped, and device names (with an extension too) taken as devices. Such names come
    with archives, shares and checkouts from other systems; here they are made from Linux.
    Each file's literal is its own name, so a file read under another's name shows."""

    NAMES = ["d/a.pas", "d./a.pas", ".../c.pas", "..../b.pas", "e./f.pas", "aux.pas", "nul.pas",
             "com1.pas", "con.pas", "conin$.pas", "conout$.pas", "prn.pas", "lpt1.pas"]

    def setUp(self):
        if not suite.WINE:
            self.skipTest("needs the Windows build under Wine")
        super().setUp()

    def share(self):
        """The scratch directory as a UNC share, \\\\quarrin-test\\<its name>\\, which Wine
        finds through a link in its prefix."""
        host = os.path.join(wine_prefix(), "dosdevices", "unc", "quarrin-test")
        os.makedirs(host, exist_ok=True)
        self.addCleanup(os.removedirs, host)  # and unc, when nothing else is in it
        name = os.path.basename(self.root)
        os.symlink(self.root, os.path.join(host, name))
        self.addCleanup(os.remove, os.path.join(host, name))
        return "\\\\quarrin-test\\%s\\" % name

    def test_every_file_is_read_under_the_name_the_walk_found(self):
        for name in self.NAMES:
            self.write(name, "'%s'" % name.replace("/", "\\"))
        for top in (self.dir_arg(), self.share()):
            with self.subTest(top=top):
                r = run([top, "-R"], cwd=self.root)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertBlocks(r.stdout, banner(top, ".pas", True), [
                    block(top + n.replace("/", "\\"), "*    1:  1 - '%s'" % n.replace("/", "\\"))
                    for n in self.NAMES])

    def test_typed_path_means_what_the_system_makes_of_it(self):
        # Relative to the current directory, or to the current directory of a drive; a
        # trailing dot that the user typed is dropped, as the system drops it.
        self.write("sub/a.pas", "'sub'")
        self.write("sub./a.pas", "'sub.'")
        for top in ("sub\\", "Z:sub\\", "sub.\\", "sub\\..\\sub\\", self.share() + "sub\\"):
            with self.subTest(top=top):
                r = run([top], cwd=self.root)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertEqual(r.stdout, banner(top) + block(top + "a.pas", "*    1:  1 - 'sub'"))
        # A bare name leaves no directory: the walk starts at the root of the current drive.
        self.write("top.pas", "'top'")
        map_free_drive(self, self.root)
        r = run(["bare"], cwd=self.path("sub"))
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout, banner("") + block("\\top.pas", "*    1:  1 - 'top'"))

    def test_drive_alone_is_the_drives_current_directory(self):
        # A batch file makes R:\cur the current directory of the drive, and the drive the
        # current one. The root of the drive holds a file that none of these forms reaches.
        self.write("drive/root.pas", "'root'")
        self.write("drive/cur/a.pas", "'cur'")
        self.write("drive/cur/sub/b.pas", "'sub'")
        drive = map_free_drive(self, self.path("drive"))
        a = "*    1:  1 - 'cur'"
        cases = [
            (drive, banner(drive) + block(drive + "a.pas", a)),
            (drive + "x.pas", banner(drive) + block(drive + "a.pas", a)),
            (drive + "/src/", banner(drive) + block(drive + "a.pas", a)),
            (drive + ".\\", banner(drive + ".\\") + block(drive + ".\\a.pas", a)),
            (drive + "sub\\", banner(drive + "sub\\") + block(drive + "sub\\b.pas", "*    1:  1 - 'sub'")),
        ]
        for top, expected in cases:
            with self.subTest(top=top):
                with open(self.path("run.bat"), "w", newline="") as f:
                    f.write('@cd /d %s\\cur\r\n@"%s" %s\r\n' % (drive, native(suite.BINARY), top))
                r = run(["/c", native(self.path("run.bat"))], program="cmd")
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertEqual(r.stdout, expected)

    def test_device_path_is_walked_as_the_directory_it_names(self):
        # \\.\ is the system's other prefix for a path it takes as it is.
        self.write("a.pas", "'a'")
        top = "\\\\.\\" + self.dir_arg()
        r = run([top], cwd=self.root)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout, banner(top) + block(name_line(top + "a.pas"), "*    1:  1 - 'a'"))

    def test_no_arguments_from_a_directory_longer_than_260_characters(self):
        # The executable's path does not fit the first buffer it is read into, which it then
        # fills exactly: a path cut there would name another directory.
        home = self.path("x" * 150, "y" * 150)
        os.makedirs(home)
        shutil.copy(suite.BINARY, home)
        with open(os.path.join(home, "a.pas"), "w") as f:
            f.write("'a'")
        d = native(home) + "\\"
        self.assertGreater(len(d), 260)
        r = run([], program=os.path.join(home, os.path.basename(suite.BINARY)), cwd=self.root)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        self.assertEqual(r.stdout, banner(d) + block(name_line(d + "a.pas"), "*    1:  1 - 'a'"))

    def test_character_beyond_the_bmp_is_one_default_character_where_the_code_page_lacks_it(self):
        # In a name, in a literal and in the error report. The file holds the character in
        # UTF-8, which code page 1252 reads as four characters of its own. Python's encoders
        # replace each character they lack with one question mark: what the tool must do.
        grin = "\U0001F600"
        self.write(grin + ".pas", "'%s'" % grin)
        d = self.dir_arg()
        missing = self.dir_arg(grin)
        locales = tempfile.mkdtemp(prefix="quarrin-locale-")
        self.addCleanup(shutil.rmtree, locales, True)
        utf8 = make_utf8_code_page_locale(locales)
        if utf8 is None:
            self.skipTest("cannot make the locale hi_IN.UTF-8")
        # The settings of the run, the ANSI code page and the OEM code page.
        for env, ansi, oem in (({}, "cp1252", "cp437"), (utf8, "utf-8", "utf-8")):
            with self.subTest(code_page=ansi):
                r = run([d], cwd=self.root, env=env)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                literal = grin.encode("utf-8").decode(ansi)
                text = "%s%s.pas\r\n*    1:  1 - '%s'\r\n\r\n" % (d, grin, literal)
                self.assertEqual(r.stdout, banner(d) + text.encode(ansi, "replace"))
                r = run([missing], cwd=self.root, env=env)
                self.assertEqual(r.returncode, 1)
                m = REPORT_HEAD.match(r.stderr)
                self.assertIsNotNone(m, r.stderr)
                report = 'Cannot open directory "%s". %s.\r\n\r\n' % (
                    missing, system_text("path not found"))
                self.assertEqual(r.stderr[m.end():], report.encode(oem, "replace"))


if __name__ == "__main__":
    suite.main()
