"""The directory walk, end to end: links, mounts and deep trees, natively and under Wine.

    python3 walk_test.py --binary build/quarrin [--launcher wine] [--peer walk_peer.exe]

Under Wine a Linux symbolic link to a directory, and a mount point, show as reparse
points, as a directory link and a mounted folder do on Windows; Wine cannot make
Windows links of its own. --peer names a Windows program that lists every
directory of a tree once and nothing more, the least any walk must ask of the
system: under Wine the deep-tree test times the tool against it.
"""

import os
import subprocess
import time

import suite
from fixtures import TreeTestCase, banner, block, sep
from suite import run

PEER = None


class LinkTest(TreeTestCase):
    """Links that lead back up the tree stop the walk there; others are walked."""

    def setUp(self):
        if suite.WINDOWS and not suite.WINE:
            self.skipTest("making links on Windows needs privileges")
        super().setUp()

    def d(self, *parts):
        return self.dir_arg() + "".join(p + sep() for p in parts)

    def test_link_back_to_an_ancestor_above_the_parent_is_not_entered(self):
        self.write("a/1.pas", "'1'")
        self.write("a/b/2.pas", "'2'")
        self.write("a/b/c/3.pas", "'3'")
        os.symlink(self.path("a"), self.path("a", "b", "c", "up"))
        r = self.run_tree("-R")
        self.assertBlocks(r.stdout, banner(self.dir_arg(), ".pas", True), [
            block(self.d("a") + "1.pas", "*    1:  1 - '1'"),
            block(self.d("a", "b") + "2.pas", "*    1:  1 - '2'"),
            block(self.d("a", "b", "c") + "3.pas", "*    1:  1 - '3'")])

    def test_walk_goes_on_after_a_link_to_a_directory_elsewhere(self):
        # The link's target has another parent: coming back from it, the walk must find
        # the directory it was in again, and walk the subdirectory listed after the link.
        self.write("away/there/g.pas", "'g'")
        self.write("away/there/sub/h.pas", "'h'")
        self.write("top/t.pas", "'t'")
        self.write("top/z/z.pas", "'z'")
        link = self.path("top", "link0")
        os.symlink(self.path("away", "there"), link)
        for attempt in range(1, 100):
            listing = os.listdir(self.path("top"))
            if listing.index(os.path.basename(link)) < listing.index("z"):
                break
            os.rename(link, self.path("top", "link%d" % attempt))
            link = self.path("top", "link%d" % attempt)
        name = os.path.basename(link)
        top = self.d("top")
        r = run([top, "-R"], cwd=self.root)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertBlocks(r.stdout, banner(top, ".pas", True), [
            block(top + "t.pas", "*    1:  1 - 't'"),
            block(top + "z" + sep() + "z.pas", "*    1:  1 - 'z'"),
            block(top + name + sep() + "g.pas", "*    1:  1 - 'g'"),
            block(top + name + sep() + "sub" + sep() + "h.pas", "*    1:  1 - 'h'")])


class MountTest(TreeTestCase):
    """File systems mounted inside the tree. Mounting needs root's privileges."""

    def mount_tmpfs(self, path):
        os.makedirs(path, exist_ok=True)
        try:
            r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=1m", "quarrin-test", path],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
        except OSError as e:
            self.skipTest("cannot run mount: %s" % e)
        if r.returncode != 0:
            self.skipTest("cannot mount a tmpfs here: %s" % r.stderr.decode(errors="replace"))
        self.addCleanup(subprocess.run, ["umount", "-l", path], stdout=subprocess.DEVNULL,
                        stderr=subprocess.DEVNULL)

    def test_memory_file_system_mounted_inside_another_is_walked(self):
        # Under Wine both roots have the same volume serial number (0) and file number (1);
        # they are still two directories. A link back to the outer one still stops.
        outer = self.path("outer")
        self.mount_tmpfs(outer)
        self.mount_tmpfs(os.path.join(outer, "inner"))
        self.write("outer/a.pas", "'a'")
        self.write("outer/inner/b.pas", "'b'")
        self.write("outer/inner/deeper/c.pas", "'c'")
        os.symlink(outer, self.path("outer", "inner", "up"))
        top = self.dir_arg("outer")
        r = run([top, "-R"], cwd=self.root)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        inner = top + "inner" + sep()
        self.assertBlocks(r.stdout, banner(top, ".pas", True), [
            block(top + "a.pas", "*    1:  1 - 'a'"),
            block(inner + "b.pas", "*    1:  1 - 'b'"),
            block(inner + "deeper" + sep() + "c.pas", "*    1:  1 - 'c'")])


class DeepTreeTest(TreeTestCase):
    DEPTH = 1000

    def test_thousand_levels_cost_no_more_than_listing_each_directory_once(self):
        # Under Wine every directory opened costs time that grows with its depth, so a deep
        # tree is slow for any program; the tool may take little more than the peer, which
        # only lists each directory once.
        if not suite.WINE or PEER is None:
            self.skipTest("timed against the peer under Wine; natively the scaling suite "
                          "times 30,000 levels")
        _, deepest = self.deep_tree(["d"] * self.DEPTH, {self.DEPTH})
        top = self.dir_arg()
        expected = banner(top, ".pas", True) + block("...." + (deepest + "f.pas")[-61:],
                                                     "*    1:  6 - '%d'" % self.DEPTH)

        def timed(args, program=None):
            started = time.monotonic()
            r = run(args, program=program, timeout=600)
            self.assertEqual(r.returncode, 0, r.stderr)
            return time.monotonic() - started, r.stdout

        # The least of two rounds, as a busy machine only ever adds time.
        tool, peer = float("inf"), float("inf")
        for _ in range(2):
            seconds, out = timed([top], PEER)
            self.assertEqual(out.split(), [b"%d" % (self.DEPTH + 1), b"1"])
            peer = min(peer, seconds)
            seconds, out = timed([top, "-R"])
            self.assertEqual(out, expected)
            tool = min(tool, seconds)
            if tool < 2 * peer + 1:
                break
        self.assertLess(tool, 2 * peer + 1, "seconds: tool %.1f, peer %.1f" % (tool, peer))


def main():
    def use_arguments(args):
        global PEER
        PEER = os.path.abspath(args.peer) if args.peer else None

    suite.main(lambda parser: parser.add_argument("--peer", default=""), use_arguments)


if __name__ == "__main__":
    main()
