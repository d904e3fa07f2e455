"""Checks a run of `quarrin examples/ -R`, read from standard input, against the README's
sample of that run: the fenced block that starts with "* Path: examples/".

The tool lists files in the order the file system gives them, so the banner must match
exactly and the file blocks as a set. With --windows the run is the Windows build's on
examples\\: its own lines end in CR LF and its paths use backslashes.

    quarrin examples/ -R | python3 .ci/sample.py README.md [--windows]
"""

import argparse
import re
import sys


def readme_sample(path):
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for block in re.findall(r"^```[^\n]*\n(.*?)^```", text, re.M | re.S):
        if block.startswith("* Path: examples/"):
            return block
    sys.exit("%s has no fenced block that starts with '* Path: examples/'" % path)


def blocks(run):
    """The banner and the sorted file blocks of a run (each block ends in an empty line)."""
    head, _, rest = run.partition("\n\n")
    return head, sorted(b for b in rest.split("\n\n") if b)


def windows_paths(block):
    """block with the path in its first line (the banner's path, or a file's name) written
    with backslashes."""
    first, _, rest = block.partition("\n")
    return first.replace("/", "\\") + ("\n" + rest if rest else "")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("readme")
    parser.add_argument("--windows", action="store_true")
    args = parser.parse_args()
    expected = readme_sample(args.readme)
    run = sys.stdin.buffer.read().decode("utf-8")
    if args.windows:
        # A literal keeps the line ends of its file; the tool's own lines end in CR LF.
        if not all(line.endswith("\r") for line in run.split("\n")[:4]):
            sys.exit("the banner of the Windows run does not end its lines in CR LF")
        run = run.replace("\r\n", "\n")
    head, files = blocks(expected)
    if args.windows:
        head, files = windows_paths(head), sorted(windows_paths(b) for b in files)
    if blocks(run) != (head, files):
        sys.exit("the run differs from the README's sample:\n--- README\n%s--- run\n%s"
                 % (expected, run))
    print("the run matches the README's sample: %d files" % len(blocks(run)[1]))


if __name__ == "__main__":
    main()
