"""Scaling, end to end: the time of a walk grows linearly with the files of a tree and with
its depth, in a fixed amount of memory.

    python3 scaling_test.py --binary build/quarrin [--launcher wine] [--sanitized]

Each case times a tree and one ten times larger, in CPU seconds, the least of a few runs.
--sanitized says the binary is a sanitizer build: it is slower and holds on to freed
memory, so the time and memory bounds are not checked; each run is still given up when it
takes far too long, and so it is under Wine, where the bound is not checked either.
"""

import os
import resource
import shutil
import tempfile

import suite
from fixtures import (TreeTestCase, banner, block, check_growth, limit, listing, measured_run,
                      native, sep)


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
            if not suite.SANITIZED and not suite.WINDOWS and not suite.EMULATED:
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
                    expected(os.path.join(directory, name), shown + name + sep(), parts)
                else:
                    parts.append(block(shown + name, "*    1:  6 - '%d'" % int(name[1:6])))
            return b"".join(parts)

        one = os.path.join(tree, "part0")
        shown_one = native(one) + sep()
        shown_all = native(tree) + sep()
        all_args = [shown_all, "-R"]
        expected_one = banner(shown_one) + expected(one, shown_one, [])
        expected_all = banner(shown_all, ".pas", True) + expected(tree, shown_all, [])

        def run_checked(args, expected_out, give_up_after):
            rc, err, cpu, wall = self.measured_run(args, self.path("run.out"), give_up_after)
            if cpu is not None:
                self.assertEqual((rc, err), (0, b""))
                with open(self.path("run.out"), "rb") as f:
                    self.assertEqual(f.read(), expected_out)
            return cpu, wall

        # Ten times the files take about ten times as long, in the same fixed memory.
        check_growth(self, lambda give_up: run_checked([shown_one], expected_one, give_up),
                     lambda give_up: run_checked(all_args, expected_all, give_up),
                     "10,000 files", "100,000 files")


class DeepTreeScalingTest(TreeTestCase):
    """A tree 3,000 levels deep against one of 30,000 levels."""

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

        def run_checked(depth, give_up_after):
            expected, top = runs[depth]
            out = self.path("run%d.out" % depth)
            rc, err, cpu, wall = measured_run([top, "-R"], self.root, out,
                                              limit(resource.RLIMIT_NOFILE, 24), give_up_after)
            if cpu is not None:
                self.assertEqual((rc, err), (0, b""))
                with open(out, "rb") as f:
                    self.assertEqual(f.read(), expected.replace(
                        banner(self.dir_arg(), ".pas", True), banner(top, ".pas", True), 1))
            return cpu, wall

        check_growth(self, lambda give_up: run_checked(3000, give_up),
                     lambda give_up: run_checked(30000, give_up), "3,000 levels", "30,000 levels")


if __name__ == "__main__":
    suite.main()
