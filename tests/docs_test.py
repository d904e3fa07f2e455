"""The documents against the tool: the README's commands and sample, and the manual page.

    python3 docs_test.py --binary build/quarrin [--export build/export/quarrin-export]
                         [--launcher wine]

The README marks its code by the fence's tag:

- `sh`: commands for users, run here in order in one scratch directory that holds a copy
  of examples/, under bash with -e and -o pipefail, with `quarrin` (and `quarrin-export`,
  where --export names it) on the PATH standing for the binaries under test. Each must exit
  0 and write nothing to standard error; a fence that runs quarrin-export skips when it is
  not built. A `text`
  fence that follows an `sh` fence with nothing but blank lines between is its exact
  standard output.
- `console`: shown and never run: builds, installs, and commands that reach outside the
  sample tree, such as a directory without its trailing slash, which walks the whole file
  system. The `quarrin` of the `sh` fences refuses any directory outside examples/, so such
  a command fails here at once instead of running for minutes.

The quick start's tool command (after the last && of its first command) is run with the
binary under test, and its output must be the README's sample output, compared as a set
of file blocks because files come in the file system's order.
"""

import os
import re
import shlex
import shutil
import subprocess
import tempfile
import unittest

import suite

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
README = os.path.join(ROOT, "README.md")
MANUALS = [os.path.join(ROOT, "doc", name) for name in ("quarrin.1", "quarrin-export.1")]

# quarrin-export, when it is built (--export).
EXPORT = None

# A fenced block: its tag, its body and where it ends.
FENCE = re.compile(r"^```([\w-]*)\n(.*?)^```[ \t]*$", re.M | re.S)

# The `quarrin` of the sh fences: the binary under test, on the sample tree only.
WRAPPER = """#!/bin/sh
for arg in "$@"; do
  case $arg in
    -*) ;;
    examples/*) exec %s "$@" ;;
    *) break ;;
  esac
done
echo "quarrin $*: the README's sh fences run on examples/ only; show this in a console fence" >&2
exit 2
"""

# The `quarrin-export` of the sh fences: the export under test, on the scratch directory only.
EXPORT_WRAPPER = """#!/bin/sh
for arg in "$@"; do
  case $arg in
    /* | ..*) echo "quarrin-export $*: the README's sh fences stay in their directory" >&2
              exit 2 ;;
  esac
done
exec %s "$@"
"""


def readme_fences():
    """The README's fences as (tag, body, text between this fence and the next)."""
    with open(README, encoding="utf-8") as f:
        text = f.read()
    found = list(FENCE.finditer(text))
    fences = []
    for i, m in enumerate(found):
        gap = text[m.end():found[i + 1].start()] if i + 1 < len(found) else text[m.end():]
        fences.append((m.group(1), m.group(2), gap))
    return fences


def file_blocks(report):
    """The banner and the file blocks, sorted, of a report given as text with LF line ends.
    Blocks are cut at empty lines, which no literal of the sample tree holds."""
    chunks = report.split("\n\n")
    if chunks and chunks[-1] == "":
        chunks.pop()
    return chunks[0], sorted(chunks[1:])


class ReadmeTest(unittest.TestCase):
    def test_quick_start_prints_the_sample_output(self):
        fences = readme_fences()
        starts = [i for i, (tag, body, _) in enumerate(fences)
                  if tag == "console" and "./build/quarrin" in body]
        self.assertTrue(starts, "no quick-start command that runs ./build/quarrin")
        first = fences[starts[0]][1].splitlines()[0]
        tool = shlex.split(first.rsplit("&&", 1)[1])
        self.assertEqual(tool[0], "./build/quarrin", first)
        samples = [body for tag, body, _ in fences[starts[0] + 1:] if tag == "text"]
        self.assertTrue(samples, "no sample output after the quick start")
        sample = samples[0]

        args = tool[1:]
        if suite.WINDOWS:  # the same directory, written as Windows writes it
            args = [a.replace("/", "\\") if not a.startswith("-") else a for a in args]
        r = suite.run(args, cwd=ROOT)
        self.assertEqual(r.returncode, 0, r.stderr)
        self.assertEqual(r.stderr, b"")
        out = r.stdout.decode("cp1252" if suite.WINDOWS else "utf-8").replace("\r\n", "\n")
        banner, blocks = file_blocks(out)
        if suite.WINDOWS:  # paths back to the README's separators: the banner's and the names
            banner = banner.replace("\\", "/")
            blocks = sorted(name.replace("\\", "/") + nl + rest
                            for name, nl, rest in (b.partition("\n") for b in blocks))
        self.assertEqual((banner, blocks), file_blocks(sample.replace("\r\n", "\n")),
                         "the README's sample output is not what the tool prints:\n" + out)

    def test_every_sh_fence_runs_on_the_sample_tree_as_shown(self):
        fences = readme_fences()
        commands = [(i, body) for i, (tag, body, _) in enumerate(fences) if tag == "sh"]
        self.assertTrue(commands, "the README shows no command for users")
        if suite.WINDOWS:
            self.skipTest("the README's commands are POSIX shell; the Windows build runs the "
                          "quick start's sample only")
        work = tempfile.mkdtemp(prefix="quarrin-readme-")
        self.addCleanup(shutil.rmtree, work, True)
        shutil.copytree(os.path.join(ROOT, "examples"), os.path.join(work, "examples"))
        bindir = os.path.join(work, "bin")
        os.mkdir(bindir)
        wrapper = os.path.join(bindir, "quarrin")
        with open(wrapper, "w") as f:
            f.write(WRAPPER % " ".join(shlex.quote(a) for a in suite.command([])))
        os.chmod(wrapper, 0o755)
        if EXPORT:
            export_wrapper = os.path.join(bindir, "quarrin-export")
            with open(export_wrapper, "w") as f:
                f.write(EXPORT_WRAPPER % " ".join(shlex.quote(a)
                                                  for a in suite.command([], program=EXPORT)))
            os.chmod(export_wrapper, 0o755)
        env = suite.environment()
        env["PATH"] = bindir + os.pathsep + env.get("PATH", "")

        for i, body in commands:
            with self.subTest(command=body.splitlines()[0]):
                if "quarrin-export" in body and not EXPORT:
                    self.skipTest("quarrin-export is not built")
                r = subprocess.run(["bash", "-e", "-o", "pipefail", "-c", body], cwd=work,
                                   env=env, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=60)
                self.assertEqual((r.returncode, r.stderr.decode(errors="replace")), (0, ""),
                                 body)
                tag, expected, _ = fences[i + 1] if i + 1 < len(fences) else ("", "", "")
                if tag == "text" and fences[i][2].strip() == "":
                    self.assertEqual(r.stdout.decode(errors="replace"), expected, body)


class ManualPageTest(unittest.TestCase):
    def lint(self, command):
        for manual in MANUALS:
            try:
                r = subprocess.run(command + [manual], stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, stdin=subprocess.DEVNULL, timeout=60)
            except FileNotFoundError:
                return False
            self.assertEqual((r.returncode, r.stdout + r.stderr), (0, b""),
                             " ".join(command + [manual]))
        return True

    def test_manual_pages_render_without_warnings(self):
        linted = [self.lint(["mandoc", "-T", "lint", "-W", "warning"]),
                  self.lint(["groff", "-ww", "-man", "-z"])]
        if not any(linted):
            self.skipTest("neither mandoc nor groff is installed")


def add_arguments(parser):
    parser.add_argument("--export", default=None)


def use_arguments(args):
    global EXPORT
    EXPORT = os.path.abspath(args.export) if args.export else None


if __name__ == "__main__":
    suite.main(add_arguments, use_arguments)
