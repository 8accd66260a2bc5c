"""The one rule of every comparison, the timed run, and the tables the figures are printed in.

Two contenders run in turn, in rounds, the order turned round every other round, so that a burst
of the machine's load falls on both alike; each round gives one ratio, and the figure judged is
the median of those ratios, shown with the smallest and largest beside the target. A figure with
nothing to compare with (a time against a bound of its own) is the median of its rounds, shown
with their smallest and largest in the same way.
"""

import contextlib
import os
import statistics
import subprocess
import sys
import time


def die(message):
    print(f"bench: {message}", file=sys.stderr)
    sys.exit(1)


def note(message):
    print(f"== {message}", file=sys.stderr, flush=True)


def warn(message):
    print(f"bench: warning: {message}", file=sys.stderr)


def wait_until(done, seconds):
    """Checks `done` every few milliseconds until it holds, for up to `seconds`; whether it did."""
    deadline = time.monotonic() + seconds
    while not done():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.002)  # the poll's interval
    return True


def reps(default):
    """Rounds of a part: BENCH_REPS when set, else the part's own default."""
    return int(os.environ.get("BENCH_REPS", str(default)))


class Run:
    """One timed run of a command: wall seconds, CPU seconds (user + system) and user seconds of
    it and its waited-for descendants, as wait4 gives them. With `peak_file`, the command runs
    under GNU time, which writes its peak resident set there, and `kib` holds it: wait4's figure
    for a child of this program would count this program's own image until the child's exec.
    A status outside `accept` ends the benchmark."""

    def __init__(self, argv, stdout=subprocess.DEVNULL, stderr=None, pass_fds=(), stdin=subprocess.DEVNULL,
                 accept=(0,), peak_file=None, cwd=None):
        if peak_file is not None:
            argv = ["/usr/bin/time", "-f", "%M", "-o", peak_file] + list(argv)
        start = time.perf_counter()
        child = subprocess.Popen(argv, stdin=stdin, stdout=stdout, stderr=stderr, pass_fds=pass_fds, cwd=cwd)
        _, status, usage = os.wait4(child.pid, 0)
        self.wall = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode not in accept:
            die(f"{' '.join(argv)} failed (status {child.returncode})")
        self.user = usage.ru_utime
        self.cpu = usage.ru_utime + usage.ru_stime
        # GNU time puts a line about a non-zero status before the figure.
        self.kib = int(open(peak_file).read().split()[-1]) if peak_file is not None else None


@contextlib.contextmanager
def c_locale():
    """LC_ALL=C for the commands run inside: sort's order, and the texts' bytes as they are."""
    before = os.environ.get("LC_ALL")
    os.environ["LC_ALL"] = "C"
    try:
        yield
    finally:
        if before is None:
            del os.environ["LC_ALL"]
        else:
            os.environ["LC_ALL"] = before


def shell(command):
    """The argument vector that runs one shell command line."""
    return ["sh", "-c", command]


def rounds(contenders, count, measure):
    """Runs every contender once a round, `count` rounds, the order turned round every other one:
    {name: [figure of each round]}."""
    samples = {name: [] for name in contenders}
    names = list(contenders)
    for round_number in range(count):
        for name in names if round_number % 2 == 0 else reversed(names):
            samples[name].append(measure(contenders[name]))
    return samples


class Comparison:
    """One figure: the median of the pairwise ratios (or differences) of `tool` against
    `reference`, round by round, with their smallest and largest."""

    def __init__(self, title, tool, reference, target=None, at_least=False, difference=False, scale=1.0):
        pairs = list(zip(tool, reference))
        if difference:
            figures = [t - r for t, r in pairs]
        elif at_least:
            figures = [r * scale / t for t, r in pairs]  # a speed-up: how many times faster
        else:
            figures = [t / (r * scale) for t, r in pairs]
        self.title = title
        self.tool = statistics.median(tool)
        self.reference = statistics.median(reference) * scale
        self.median = statistics.median(figures)
        self.low = min(figures)
        self.high = max(figures)
        self.target = target
        self.at_least = at_least
        self.pairs = len(pairs)

    def verdict(self):
        if self.target is None:
            return "info"
        ok = self.median >= self.target if self.at_least else self.median <= self.target
        return "PASS" if ok else "FAIL"

    def target_text(self):
        if self.target is None:
            return "-"
        return (">= " if self.at_least else "<= ") + f"{self.target:g}"


class Bound:
    """One figure against a bound of its own (a time, a size): the median of its rounds with their
    smallest and largest, judged at most `limit` (below it when `strict`). `ok` is a further
    condition the row needs to pass, `remark` what it says beside the verdict."""

    def __init__(self, title, samples, limit=None, strict=False, ok=True, remark=""):
        self.title = title
        self.median = statistics.median(samples)
        self.low = min(samples)
        self.high = max(samples)
        self.limit = limit
        self.strict = strict
        self.ok = ok
        self.remark = remark

    def verdict(self):
        if self.limit is None:
            return "info" if self.ok else "FAIL"
        within = self.median < self.limit if self.strict else self.median <= self.limit
        return "PASS" if within and self.ok else "FAIL"

    def target_text(self, unit):
        if self.limit is None:
            return "-"
        return ("< " if self.strict else "<= ") + unit(self.limit)


def print_table(heading, comparisons, unit, figure_format="{:.2f}"):
    print()
    print(heading)
    print(f"{'comparison':<40} {'tool':>10} {'reference':>10} {'median':>8} {'min':>8} {'max':>8} "
          f"{'target':>8}  result")
    for c in comparisons:
        fig = [figure_format.format(v) for v in (c.median, c.low, c.high)]
        print(f"{c.title:<40} {unit(c.tool):>10} {unit(c.reference):>10} {fig[0]:>8} {fig[1]:>8} {fig[2]:>8} "
              f"{c.target_text():>8}  {c.verdict()}", flush=True)


def print_bounds(heading, bounds, unit):
    print()
    print(heading)
    print(f"{'figure':<40} {'median':>10} {'min':>10} {'max':>10} {'target':>10}  result")
    for b in bounds:
        remark = f"  ({b.remark})" if b.remark else ""
        print(f"{b.title:<40} {unit(b.median):>10} {unit(b.low):>10} {unit(b.high):>10} {b.target_text(unit):>10}  "
              f"{b.verdict()}{remark}", flush=True)


def print_memory(heading, rows, limit, strict=False):
    """Peak resident sets, one figure a row: [(title, KiB)] against `limit` KiB, or
    (title, KiB, False) for a row shown beside them, not judged."""
    print()
    print(heading)
    print(f"{'peak resident memory':<40} {'KiB':>10} {'target':>10}  result")
    target = ("< " if strict else "<= ") + str(limit)
    for title, kib, *judged in rows:
        if judged and not judged[0]:
            print(f"{title:<40} {kib:>10} {'-':>10}  info", flush=True)
            continue
        ok = kib < limit if strict else kib <= limit
        print(f"{title:<40} {kib:>10} {target:>10}  {'PASS' if ok else 'FAIL'}", flush=True)


def ms(seconds):
    return f"{seconds * 1000:.1f}ms"


def sec(seconds):
    return f"{seconds:.3f}s"
