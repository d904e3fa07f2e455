#!/usr/bin/env python3
"""Benchmark: quarrin against ripgrep (one thread) and cat, on the same files.

    bench/run.py [--quarrin build/quarrin] [--tree /usr/share/fpcsrc ...] [--runs 7]
                 [--subset N] [--big-mb 200] [--micro build/bench/quarrin_scanner_bench]
                 [--baseline OTHER/quarrin [--baseline-micro OTHER/bench/quarrin_scanner_bench]]
                 [--export build/export/quarrin-export]

Every case runs its commands in turns (quarrin, rg, cat, quarrin, rg, cat, ...)
after one untimed round that warms the page cache, each with its standard
output redirected to a file. For each case it prints the median wall time of
every command, the ratios quarrin/rg and quarrin/cat, quarrin's throughput in
MB of source per second and quarrin's peak resident memory. Two cases:

- tree: quarrin -R over the directory with the extension .pas; rg -j1 printing
  line, column and text of every apostrophe-quoted run in the same .pas files;
  cat of the same files. With --subset N, a copy of N of its .pas files. Each
  --tree given is a case of its own.
- big: one generated file of --big-mb MB (long lines, many literals, comments,
  identifiers), also for peak memory as a multiple of the file's size, and a
  file of half that size (the first half of the same text) to check that the
  time grows linearly with the size.

With --baseline, another build of quarrin (the one before a change) runs in the
same turns as a fourth command, and every case also gives quarrin/baseline; with
--baseline-micro, that build's microbenchmark runs on the same files after this
one's, and its rates are shown beside them.

With --export, each tree has a case more: quarrin-export -j1 -e pas against quarrin -R and
against rg -j1 --json with the same quote pattern, in turns as above; it prints the ratios
export/quarrin and export/rg-json and the export's peak memory. With --threads LIST as well
(say 1,2,4,8,all), each tree has a case on every CPU allowed, not pinned: quarrin-export -jN
-e pas,pp,inc,lpr,lfm and rg -jN --json over the same extensions for every N of the list (all:
neither is given -j, so each takes its default), all in turns; it prints each median, the
ratio export/rg at every N, and how each scales from its -j1. With --cold as well, the same
case runs again with the page cache dropped before every run (root only).

The generated files live in a temporary directory that is removed at the end.
Nothing here fails on a ratio: the exit status is non-zero only when a command
fails or a tool is missing.
"""

import argparse
import json
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

RG_PATTERN = "'[^'\\n]*'"
GNU_TIME = "/usr/bin/time"


def fail(message):
    print("bench: " + message, file=sys.stderr)
    sys.exit(2)


def errors_path(out_path):
    """Where a command whose standard output goes to out_path writes its standard error."""
    return out_path + ".err"


def run_once(argv, out_path, env):
    """Runs argv with standard output to out_path; returns its wall time in seconds."""
    out_fd = os.open(out_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    err_path = errors_path(out_path)
    err_fd = os.open(err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
    actions = [(os.POSIX_SPAWN_DUP2, out_fd, 1), (os.POSIX_SPAWN_DUP2, err_fd, 2),
               (os.POSIX_SPAWN_CLOSE, out_fd), (os.POSIX_SPAWN_CLOSE, err_fd)]
    try:
        start = time.perf_counter()
        pid = os.posix_spawnp(argv[0], argv, env, file_actions=actions)
        _, status = os.waitpid(pid, 0)
        wall = time.perf_counter() - start
    finally:
        os.close(out_fd)
        os.close(err_fd)
    check_exit(argv, os.waitstatus_to_exitcode(status), err_path)
    return wall


def check_exit(argv, code, err_path):
    # rg exits with 1 when nothing matched; that is not a failure here.
    if code != 0 and not (os.path.basename(argv[0]) == "rg" and code == 1):
        with open(err_path, errors="replace") as f:
            fail("%s exited with %d: %s" % (" ".join(argv[:4]), code, f.read()[:500]))


def peak_rss(argv, out_path, env):
    """Runs argv once under GNU time and returns its peak resident memory in bytes.

    The rusage of a child that this process spawns directly would start from this
    process's own size (the child shares or copies its memory until it executes the
    command), so the command is started by GNU time, a small process, instead."""
    rss_path = out_path + ".rss"
    with open(out_path, "wb") as out, open(errors_path(out_path), "wb") as err:
        code = subprocess.run([GNU_TIME, "-f", "%M", "-o", rss_path] + argv, stdout=out,
                              stderr=err, env=env).returncode
    check_exit(argv, code, errors_path(out_path))
    with open(rss_path) as f:
        return int(f.read().split()[-1]) * 1024  # GNU time reports KiB


def drop_page_cache():
    """Writes back what is dirty and drops the page cache, the dentries and the inodes, so
    that the next command reads every file from the disk."""
    os.sync()
    with open("/proc/sys/vm/drop_caches", "w") as f:
        f.write("3\n")


class Case:
    """One input measured with several commands in turns."""

    def __init__(self, name, source_bytes, commands):
        self.name = name
        self.source_bytes = source_bytes
        self.commands = commands  # list of (label, argv)
        self.walls = {label: [] for label, _ in commands}
        self.rss = {label: 0 for label, _ in commands}
        self.out_bytes = {label: 0 for label, _ in commands}

    def measure(self, runs, out, env, cold=False):
        """Runs every command runs times, each with its standard output to the file out; with
        cold, the page cache is dropped before each timed run."""
        for label, argv in self.commands:  # warms the page cache; not timed
            self.rss[label] = peak_rss(argv, out, env)
            self.out_bytes[label] = os.path.getsize(out)
        for _ in range(runs):
            for label, argv in self.commands:
                if cold:
                    drop_page_cache()
                self.walls[label].append(run_once(argv, out, env))

    def median(self, label):
        return statistics.median(self.walls[label])


def mb(n):
    return n / 1e6


def print_table(case):
    """The case's heading and one row per command: its times, peak memory and output."""
    print("\n== %s: %.1f MB of source" % (case.name, mb(case.source_bytes)))
    print("  %-8s %10s %10s %10s %12s %11s" %
          ("command", "median s", "min s", "max s", "peak RSS MB", "output MB"))
    for label, _ in case.commands:
        w = case.walls[label]
        print("  %-8s %10.3f %10.3f %10.3f %12.1f %11.1f" %
              (label, case.median(label), min(w), max(w), mb(case.rss[label]),
               mb(case.out_bytes[label])))


def report(case):
    q = case.median("quarrin")
    print_table(case)
    print("  quarrin/rg  %.2f" % (q / case.median("rg")))
    if "baseline" in case.walls:
        b = case.median("baseline")
        print("  baseline/rg %.2f" % (b / case.median("rg")))
        print("  quarrin/baseline %.3f" % (q / b))
    print("  quarrin/cat %.2f" % (q / case.median("cat")))
    print("  quarrin     %.0f MB/s of source, peak RSS %.1f MB (%.2f x source)" %
          (mb(case.source_bytes) / q, mb(case.rss["quarrin"]),
           case.rss["quarrin"] / case.source_bytes))


def pas_files(tree):
    """Every file under tree whose extension is .pas in any letter case, in a stable order."""
    found = []
    for root, dirs, files in os.walk(tree, followlinks=True):
        dirs.sort()
        for name in sorted(files):
            if os.path.splitext(name)[1].lower() == ".pas":
                found.append(os.path.join(root, name))
    return found


def copy_subset(files, tree, count, dest):
    """Copies count of the files, spread evenly over the list, below dest; returns the copies."""
    step = max(1, len(files) // count)
    chosen = files[::step][:count]
    copies = []
    for path in chosen:
        target = os.path.join(dest, os.path.relpath(path, tree))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copyfile(path, target)
        copies.append(target)
    return copies


def synthetic_lines(seed):
    """A pool of long Pascal-like lines: literals, comments, identifiers and numbers."""
    rnd = random.Random(seed)
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
    words = ["".join(rnd.choice(letters) for _ in range(rnd.randint(2, 14)))
             for _ in range(500)]
    text_chars = letters + "0123456789 .,;:!?-+=()[]/\\\"#$%&*"

    def literal():
        return "'" + "".join(rnd.choice(text_chars) for _ in range(rnd.randint(0, 40))) + "'"

    def piece():
        kind = rnd.random()
        if kind < 0.30:
            return rnd.choice(words) + rnd.choice(["", "_" + rnd.choice(words), "2"])
        if kind < 0.55:
            return literal()
        if kind < 0.65:
            return str(rnd.randint(0, 99999)) + rnd.choice(["", ".5"])
        if kind < 0.70:
            return "{ " + " ".join(rnd.sample(words, 6)) + " 'not a literal' }"
        if kind < 0.73:
            return "/* " + " ".join(rnd.sample(words, 5)) + " ** */"
        return rnd.choice([":=", ";", ",", "(", ")", "+", "-", "*", "=", "<>", "[", "]", "."])

    pool = []
    for _ in range(2000):
        parts, length, target = [], 0, rnd.randint(200, 3000)
        while length < target:
            p = piece()
            parts.append(p)
            length += len(p) + 1
        line = " ".join(parts)
        if rnd.random() < 0.2:
            line += " // " + " ".join(rnd.sample(words, 8)) + " 'quoted'"
        pool.append(line + "\r\n")
    return pool, rnd


def write_synthetic(path, size, seed=6):
    """Writes about size bytes of synthetic source; the same seed gives the same prefix."""
    pool, rnd = synthetic_lines(seed)
    written = 0
    with open(path, "w", encoding="ascii", newline="") as f:
        chunk = []
        while written < size:
            line = rnd.choice(pool)
            chunk.append(line)
            written += len(line)
            if len(chunk) >= 4096:
                f.write("".join(chunk))
                chunk = []
        f.write("".join(chunk))
    return os.path.getsize(path)


def rg_argv(rg, target):
    # -uu: no ignore files and hidden files too, as quarrin sees every file;
    # --iglob: the extension in any letter case, as quarrin compares it.
    return [rg, "-j1", "--no-config", "-uu", "--no-heading", "-n", "--column", "-o",
            RG_PATTERN, "--iglob", "*.pas", target]


def tree_case(name, quarrin, rg, tree, files, baseline=None):
    tree_arg = os.path.join(os.path.abspath(tree), "")
    size = sum(os.path.getsize(f) for f in files)
    commands = [
        ("quarrin", [quarrin, tree_arg, ".pas", "-R"]),
        ("rg", rg_argv(rg, tree_arg)),
        ("cat", ["cat"] + files),
    ]
    if baseline:
        commands.append(("baseline", [baseline, tree_arg, ".pas", "-R"]))
    return Case(name, size, commands)


def export_case(name, export, quarrin, rg, tree, files):
    tree_arg = os.path.join(os.path.abspath(tree), "")
    size = sum(os.path.getsize(f) for f in files)
    return Case(name, size, [
        ("export", [export, "-j1", "-e", "pas", tree_arg]),
        ("quarrin", [quarrin, tree_arg, ".pas", "-R"]),
        ("rg-json", [rg, "-j1", "--no-config", "-uu", "--json", RG_PATTERN, "--iglob", "*.pas",
                     tree_arg]),
    ])


EXPORT_EXTENSIONS = ("pas", "pp", "inc", "lpr", "lfm")


def threads_case(name, export, rg, tree, counts):
    tree_arg = os.path.join(os.path.abspath(tree), "")
    size = 0
    for root, _, names in os.walk(tree_arg):
        for n in names:
            if os.path.splitext(n)[1].lower()[1:] in EXPORT_EXTENSIONS:
                size += os.path.getsize(os.path.join(root, n))
    globs = []
    for ext in EXPORT_EXTENSIONS:
        globs += ["--iglob", "*." + ext]
    commands = []
    for count in counts:
        jobs = [] if count == "all" else ["-j" + count]
        commands.append(("export-" + count,
                         [export] + jobs + ["-e", ",".join(EXPORT_EXTENSIONS), tree_arg]))
        commands.append(("rg-" + count, [rg] + jobs + ["--no-config", "-uu", "--json",
                                                       RG_PATTERN] + globs + [tree_arg]))
    return Case(name, size, commands)


def report_threads(case, counts):
    print("\n== %s: %.1f MB of source" % (case.name, mb(case.source_bytes)))
    print("  %-7s %10s %10s %10s %13s %13s" %
          ("threads", "export s", "rg s", "export/rg", "export j1/jN", "rg j1/jN"))
    e1, r1 = case.median("export-" + counts[0]), case.median("rg-" + counts[0])
    for count in counts:
        e, r = case.median("export-" + count), case.median("rg-" + count)
        print("  %-7s %10.3f %10.3f %10.2f %13.2f %13.2f" % (count, e, r, e / r, e1 / e, r1 / r))
    print("  (export-%s output %.1f MB, peak RSS %.1f MB)" %
          (counts[-1], mb(case.out_bytes["export-" + counts[-1]]),
           mb(case.rss["export-" + counts[-1]])))


def report_export(case):
    e = case.median("export")
    print_table(case)
    print("  export/quarrin %.2f" % (e / case.median("quarrin")))
    print("  export/rg-json %.2f" % (e / case.median("rg-json")))


# The benchmarks that every other one is compared with: the heading of the column of its
# ratio, its name and the digits the ratio is shown with. One is a plain hand-written
# tokenizer, the other one read of every character.
REFERENCES = (("time / plain tokenizer", "BM_PlainTokenizer", 2),
              ("time / one read", "BM_ReadEveryChar", 1))


def run_micro(micro, source, short, work, baseline=None):
    """Runs the scanner microbenchmark on the same .pas files and sums up its rates: every
    benchmark the binary lists, against the references it has; with baseline, that binary's
    rates of the same benchmarks beside them."""
    listed = subprocess.run([micro, "--benchmark_list_tests"], check=True, capture_output=True,
                            text=True).stdout.split()
    if not listed:
        fail("%s lists no benchmark" % micro)
    def measure(binary):
        json_path = os.path.join(work, "micro.json")
        # Several repetitions, of which the median counts: one slow repetition on a busy
        # machine should not decide the figure.
        argv = [binary, "--source=" + source, "--benchmark_out=" + json_path,
                "--benchmark_out_format=json", "--benchmark_report_aggregates_only=true",
                "--benchmark_repetitions=%d" % (3 if short else 7)]
        if short:
            argv.append("--benchmark_min_time=0.05")
        print("\n== scanner alone, on the same files in memory: " + " ".join(argv[:2]),
              flush=True)
        subprocess.run(argv, check=True)
        with open(json_path) as f:
            return {b["run_name"]: b["chars/s"] for b in json.load(f)["benchmarks"]
                    if b.get("aggregate_name") == "median"}

    rates = measure(micro)
    missing = [name for name in listed if name not in rates]
    if missing:
        fail("no median rate for %s" % ", ".join(missing))
    base_rates = measure(baseline) if baseline else {}
    references = [ref for ref in REFERENCES if ref[1] in rates]
    for heading, name, _ in REFERENCES:
        if name not in rates:
            print("  (%s is not in the list: no column %s)" % (name, heading))
    print("  %-18s %8s" % ("", "M chars/s") +
          "".join(" %*s" % (len(heading) + 2, heading) for heading, _, _ in references) +
          ("  %10s %9s" % ("baseline", "quarrin/baseline") if baseline else ""))
    for name in listed:
        label = name[3:] if name.startswith("BM_") else name
        line = ("  %-18s %8.0f" % (label, rates[name] / 1e6) +
                "".join(" %*.*f" % (len(heading) + 2, digits, rates[ref] / rates[name])
                        for heading, ref, digits in references))
        if name in base_rates:
            # A rate: above 1 when this build is faster.
            line += "  %10.0f %16.3f" % (base_rates[name] / 1e6, rates[name] / base_rates[name])
        print(line)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--quarrin", default=os.path.join(here, "..", "build", "quarrin"))
    parser.add_argument("--rg", default="rg")
    parser.add_argument("--tree", action="append", default=None,
                        help="a source tree; may be given more than once (default: "
                             "/usr/share/fpcsrc)")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--subset", type=int, default=0,
                        help="measure a copy of this many .pas files of the tree")
    parser.add_argument("--big-mb", type=float, default=200,
                        help="size of the generated file; 0 skips the case")
    parser.add_argument("--micro", default=None,
                        help="the scanner microbenchmark binary, run on the same .pas files")
    parser.add_argument("--export", default=None,
                        help="quarrin-export, measured on the tree against quarrin and rg --json")
    parser.add_argument("--threads", default=None,
                        help="with --export, thread counts (say 1,2,4,8,all) to measure the "
                             "export and rg --json at, unpinned")
    parser.add_argument("--cold", action="store_true",
                        help="with --threads, also measure each count with the page cache "
                             "dropped before every run (needs root)")
    parser.add_argument("--baseline", default=None,
                        help="another quarrin binary, measured in the same turns")
    parser.add_argument("--baseline-micro", default=None,
                        help="that build's scanner microbenchmark binary")
    parser.add_argument("--work", default=None, help="directory for temporary files")
    parser.add_argument("--cpu", type=int, default=None,
                        help="CPU that every command runs on (default: the last one allowed); "
                             "-1 leaves them unpinned")
    args = parser.parse_args()

    quarrin = os.path.abspath(args.quarrin)
    if not os.access(quarrin, os.X_OK):
        fail("no quarrin binary at " + quarrin)
    rg = shutil.which(args.rg)
    if not rg:
        fail("ripgrep (rg) is not installed")
    if not os.access(GNU_TIME, os.X_OK):
        fail("GNU time is not installed at " + GNU_TIME)
    trees = args.tree or ["/usr/share/fpcsrc"]
    for tree in trees:
        if not os.path.isdir(tree):
            fail("no source tree at " + tree)
    export = os.path.abspath(args.export) if args.export else None
    if export and not os.access(export, os.X_OK):
        fail("no quarrin-export binary at " + export)
    baseline = os.path.abspath(args.baseline) if args.baseline else None
    if baseline and not os.access(baseline, os.X_OK):
        fail("no baseline binary at " + baseline)
    env = dict(os.environ, LC_ALL="C.UTF-8")
    # All commands run on one CPU, inherited from this process: the tools compared are single
    # threaded, and a fixed CPU takes the scheduler's moves out of the timings.
    allowed = sorted(os.sched_getaffinity(0))
    cpu = allowed[-1] if args.cpu is None else args.cpu
    if cpu >= 0:
        os.sched_setaffinity(0, {cpu})

    work = tempfile.mkdtemp(prefix="quarrin-bench-", dir=args.work)
    out = os.path.join(work, "out.txt")  # every command's output, each run over the last
    try:
        print("quarrin: " + quarrin)
        if baseline:
            print("baseline: " + baseline)
        print(subprocess.run([rg, "--version"], capture_output=True, text=True)
              .stdout.splitlines()[0])
        print("runs per command: %d, in turns after one warm-up round; %s" %
              (args.runs, "all on CPU %d" % cpu if cpu >= 0 else "unpinned"))

        measured = []  # (tree, whether it is a copy)
        for index, source in enumerate(trees):
            files = pas_files(source)
            if not files:
                fail("no .pas files under " + source)
            tree = source
            name = "tree %s (%d .pas files)" % (tree, len(files))
            if args.subset:
                tree = os.path.join(work, "tree%d" % index)
                files = copy_subset(files, source, args.subset, tree)
                name = "subset of %s (%d .pas files)" % (source, len(files))
            case = tree_case(name, quarrin, rg, tree, files, baseline)
            case.measure(args.runs, out, env)
            report(case)
            measured.append(tree)
            if export:
                case = export_case("export, " + name, export, quarrin, rg, tree, files)
                case.measure(args.runs, out, env)
                report_export(case)
            if export and args.threads:
                counts = args.threads.split(",")
                case = threads_case("threads, tree %s" % tree, export, rg, tree, counts)
                os.sched_setaffinity(0, allowed)
                try:
                    case.measure(args.runs, out, env)
                finally:
                    if cpu >= 0:
                        os.sched_setaffinity(0, {cpu})
                report_threads(case, counts)
                if args.cold:
                    case = threads_case("threads, cold cache, tree %s" % tree, export, rg, tree,
                                        counts)
                    os.sched_setaffinity(0, allowed)
                    try:
                        case.measure(args.runs, out, env, cold=True)
                    finally:
                        if cpu >= 0:
                            os.sched_setaffinity(0, {cpu})
                    report_threads(case, counts)

        if args.big_mb > 0:
            size = int(args.big_mb * 1e6)
            cases = []
            for label, target in (("full", size), ("half", size // 2)):
                d = os.path.join(work, label)
                os.makedirs(d)
                path = os.path.join(d, "Synthetic.pas")
                write_synthetic(path, target)
                cases.append(tree_case("synthetic file, %s" % label, quarrin, rg, d, [path],
                                       baseline))
            full, half = cases
            for c in cases:
                c.measure(args.runs, out, env)
                os.remove(out)
            report(full)
            report(half)
            print("\n== linearity: time(full)/time(half), %.1f MB / %.1f MB = %.2f in size" %
                  (mb(full.source_bytes), mb(half.source_bytes),
                   full.source_bytes / half.source_bytes))
            for label, _ in full.commands:
                print("  %-8s %.2f" % (label, full.median(label) / half.median(label)))

        if args.micro:
            base_micro = os.path.abspath(args.baseline_micro) if args.baseline_micro else None
            for tree in measured:
                run_micro(os.path.abspath(args.micro), tree, args.subset != 0, work, base_micro)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
