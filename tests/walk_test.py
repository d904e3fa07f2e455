"""The directory walk, end to end: links, mounts and deep trees, natively and under Wine.

    python3 walk_test.py --binary build/quarrin [--launcher wine] [--peer walk_peer.exe]

Under Wine a Linux symbolic link to a directory, and a mount point, show as reparse
points, as a directory link and a mounted folder do on Windows; Wine cannot make
Windows links of its own. --peer names a Windows program that lists every
directory of a tree once and nothing more, the least any walk must ask of the
system: under Wine the deep-tree test times the tool against it.
"""

import glob
import os
import shutil
import subprocess
import tempfile
import time

import suite
from fixtures import TreeTestCase, banner, block, name_line, native, sep, split_blocks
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


class LinkTableTest(TreeTestCase):
    """Links in a tree that lies ten directories down in the scratch directory, each of which
    holds a file of its own: what the walk may reach of it, and what it must not."""

    ABOVE = 10

    # One row per tree: the links (name below the top: target, "{root}" the scratch directory,
    # "{top}" the top), the files below the top besides x.pas (each file's literal is its path
    # below the top, or below the scratch directory outside it), and the whole listing: each
    # file's path below the top as the walk shows it, and the literal read there.
    ROWS = [
        ("up to the parent", {"up": ".."}, [], [("x.pas", "x.pas")]),
        ("ten links to successive ancestors",
         {"up%d" % k: "/".join([".."] * k) for k in range(1, 11)}, [], [("x.pas", "x.pas")]),
        ("a link to the root", {"root": "/"}, [], [("x.pas", "x.pas")]),
        ("a link to the top itself", {"self": "{top}"}, [], [("x.pas", "x.pas")]),
        ("a Wine prefix's drive that leads to the root",
         {"home/.wine/dosdevices/z:": "/"}, [], [("x.pas", "x.pas")]),
        ("a link to a tree outside the top", {"sibling": "{root}/sibling"}, [],
         [("x.pas", "x.pas"), ("sibling/s.pas", "sibling/s.pas")]),
        ("links between two subdirectories",
         {"a/to-b": "{top}/b", "b/to-a": "{top}/a"}, ["a/a.pas", "b/b.pas"],
         [("x.pas", "x.pas"), ("a/a.pas", "a/a.pas"), ("a/to-b/b.pas", "b/b.pas"),
          ("b/b.pas", "b/b.pas"), ("b/to-a/a.pas", "a/a.pas")]),
    ]

    def setUp(self):
        if suite.WINDOWS and not suite.WINE:
            self.skipTest("making links on Windows needs privileges")
        super().setUp()

    def test_links_lead_the_walk_neither_back_into_the_tree_nor_out_of_it(self):
        for row, links, files, expected in self.ROWS:
            with self.subTest(row=row):
                root = tempfile.mkdtemp(prefix="quarrin-links-")
                self.addCleanup(shutil.rmtree, root, True)
                above = os.path.join(root, *["above%d" % i for i in range(self.ABOVE)])
                top = os.path.join(above, "top")
                for level in range(self.ABOVE):
                    here = os.path.join(root, *["above%d" % i for i in range(level + 1)])
                    os.makedirs(here, exist_ok=True)
                    with open(os.path.join(here, "outside%d.pas" % level), "w") as f:
                        f.write("'outside'")
                os.makedirs(os.path.join(root, "sibling"))
                with open(os.path.join(root, "sibling", "s.pas"), "w") as f:
                    f.write("'sibling/s.pas'")
                for name in ["x.pas"] + files:
                    full = os.path.join(top, *name.split("/"))
                    os.makedirs(os.path.dirname(full), exist_ok=True)
                    with open(full, "w") as f:
                        f.write("'%s'" % name)
                for name, target in links.items():
                    full = os.path.join(top, *name.split("/"))
                    os.makedirs(os.path.dirname(full), exist_ok=True)
                    os.symlink(target.format(root=root, top=top), full)
                shown = native(top) + sep()
                r = run([shown, "-R"], cwd=root, timeout=120)
                self.assertEqual((r.returncode, r.stderr), (0, b""))
                self.assertBlocks(r.stdout, banner(shown, ".pas", True), [
                    block(name_line(shown + name.replace("/", sep())), "*    1:  1 - '%s'" % literal)
                    for name, literal in expected])

    def test_the_projects_own_checkout_lists_only_its_own_files(self):
        # A Windows build leaves a Wine prefix in the checkout whose drive z: leads to the root.
        if suite.WINDOWS:
            self.skipTest("the checkout as the native build sees it")
        checkout = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
        if not any(os.path.realpath(os.path.join(d, "dosdevices", "z:")) == "/"
                   for d in glob.glob(os.path.join(checkout, "build*", "wineprefix"))):
            self.skipTest("no Wine prefix in the checkout leads to the root")
        expected = set()
        for directory, _, names in os.walk(checkout):
            expected.update(name_line(os.path.join(directory, n)) for n in names
                            if n.lower().endswith(".pas"))
        r = run([checkout + "/", "-R"], cwd=self.root, timeout=300)
        self.assertEqual((r.returncode, r.stderr), (0, b""))
        _, blocks = split_blocks(r.stdout)
        self.assertEqual({b.split(b"\n", 1)[0].decode() for b in blocks}, expected)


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
