"""Tree hazards, end to end: trees deeper than the path limit, than the descriptors the
tool may hold open and than a small stack, a top directory whose path is at the path limit,
and paths longer than Windows allows a program without a manifest that takes them.

    python3 tree_test.py --binary build/quarrin [--launcher wine]

The POSIX cases build their trees one level at a time from open directories, as no path
reaches the deepest ones; the Windows build skips them, saying why.
"""

import os
import resource

import suite
from fixtures import TreeTestCase, banner, block, limit, name_line, run_long, sep


class DeepTreeTest(TreeTestCase):
    """Trees deeper than the path limit, the descriptor limit and the stack allow a walk that
    holds each level's path, descriptor or frame."""

    def level_names(self, limits, extra, stop_at_limit=False):
        """Names of levels of 100 characters for a tree whose deepest path is longer than
        limits times PATH_MAX plus extra; with stop_at_limit, the name that would take a path
        past PATH_MAX is cut so that the path with its slash is exactly PATH_MAX long. Skips
        under Wine, which cannot reach such a tree. Returns the names and PATH_MAX."""
        if suite.WINDOWS:
            self.skipTest("Wine reaches no Linux path longer than PATH_MAX, and needs more "
                          "descriptors for itself than the limit leaves")
        path_max = os.pathconf(self.root, "PC_PATH_MAX")
        names, length = [], len(self.dir_arg())
        while length < limits * path_max + extra:
            name = "level-%03d-" % len(names) + "x" * 90
            if stop_at_limit and length < path_max < length + len(name) + 1:
                name = name[:path_max - length - 1]
            names.append(name)
            length += len(name) + 1
        return names, path_max

    def test_tree_deeper_than_the_path_limit_with_few_descriptors(self):
        # The full names grow past PATH_MAX, one directory's path with its slash exactly
        # PATH_MAX long, and there are more levels than the tool may keep descriptors open.
        names, path_max = self.level_names(1, 1000, stop_at_limit=True)
        expected, path = self.deep_tree(names, range(len(names)))
        self.assertIn(path_max, [i + 1 for i, c in enumerate(path) if c == "/"])
        r = run_long([self.dir_arg(), "-R"], cwd=self.root,
                     preexec_fn=limit(resource.RLIMIT_NOFILE, 24))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(r.stdout, expected)

    def test_links_below_a_top_beyond_twice_the_path_limit_with_few_descriptors(self):
        # Back from a directory reached through a link, the walk opens the top again by its
        # path, which here takes three stretches: each one passed must be closed, or a few
        # links use up the descriptors.
        names, _ = self.level_names(2, 500)
        _, top = self.deep_tree(names, ())
        fd = os.open(self.root, os.O_RDONLY | os.O_DIRECTORY)
        for name in names:
            next_fd = os.open(name, os.O_RDONLY | os.O_DIRECTORY, dir_fd=fd)
            os.close(fd)
            fd = next_fd
        blocks = []
        try:
            for i in range(30):
                target = self.write("elsewhere%02d/f.pas" % i, "x := '%d';" % i)
                os.symlink(os.path.dirname(target), "link%02d" % i, dir_fd=fd)
                blocks.append(block(name_line(top + "link%02d/f.pas" % i), "*    1:  6 - '%d'" % i))
        finally:
            os.close(fd)
        r = run_long([top, "-R"], cwd=self.root, preexec_fn=limit(resource.RLIMIT_NOFILE, 24))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertBlocks(r.stdout, banner(top, ".pas", True), blocks)

    def test_tree_thousands_of_levels_deep_on_a_small_stack(self):
        if suite.WINDOWS:
            self.skipTest("the tree's path is longer than the PATH_MAX Wine can reach, and "
                          "a Windows program's stack does not follow the stack limit")
        depth = 3000
        expected, _ = self.deep_tree(["d"] * depth, {0, 1000, 2000, depth - 1})
        r = run_long([self.dir_arg(), "-R"], cwd=self.root,
                preexec_fn=limit(resource.RLIMIT_STACK, 256 * 1024))
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        self.assertEqual(r.stdout, expected)

    def test_directory_whose_path_is_at_the_path_limit_is_walked(self):
        if suite.WINDOWS:
            self.skipTest("Wine reaches no Linux path of PATH_MAX characters or more")
        # The limit counts the terminating null: a path of PATH_MAX characters is the shortest
        # that the system does not take in one call. Each directory is named on the command
        # line, with its slash, and holds a file and a subdirectory with a file.
        path_max = os.pathconf(self.root, "PC_PATH_MAX")
        for length in (path_max - 1, path_max, path_max + 1):
            with self.subTest(length=length):
                names, room = [], length - len(self.dir_arg())
                while room > 0:
                    size = min(200, room - 1)
                    if room - size - 1 == 1:
                        size -= 1  # what is left must hold a name and its slash
                    names.append(("len%d-" % length if not names else "") + "x" * size)
                    names[-1] = names[-1][:size]
                    room -= size + 1
                expected, deepest = self.deep_tree(names + ["sub"], {len(names), len(names) + 1})
                top = deepest[:-len("sub/")]
                self.assertEqual(len(top), length)
                r = run_long([top, "-R"], cwd=self.root)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertEqual(r.stderr, b"")
                self.assertEqual(r.stdout, expected.replace(
                    banner(self.dir_arg(), ".pas", True), banner(top, ".pas", True), 1))


class LongPathTest(TreeTestCase):
    """Paths longer than the 260 characters that Windows allows a program without a manifest
    that says it takes longer ones."""

    def test_tree_deeper_than_260_characters_is_walked_and_read(self):
        # The third and fourth levels, and the files in them, lie beyond 260 characters.
        levels = ["level-%d-" % i + "x" * 92 for i in range(4)]
        relative = ""
        for name in levels:
            relative += name + "/"
            self.write(relative + "f.pas", "x := '%s';" % name[:7])
        d = self.dir_arg()
        self.assertGreater(len(d + sep().join(levels[:3])), 260)
        r = self.run_tree("-R")
        blocks, shown = [], d
        for name in levels:
            shown += name + sep()
            blocks.append(block(name_line(shown + "f.pas"), "*    1:  6 - '%s'" % name[:7]))
        self.assertBlocks(r.stdout, banner(d, ".pas", True), blocks)


if __name__ == "__main__":
    suite.main()
