"""chronicle-view, whole processes.

1. Merging a record of two 2,500,000-line files of 80-byte lines to /dev/null, with marks,
   against `LC_ALL=C sort -m -s -k1,2` on the same files (target: at least 3x faster), and the
   same two into a pipe that cat reads (target: at least 3x faster).
2. --time=local and --time=elapsed against --time=utc on that record (within 1.3x); --json and
   --output=otlp against the text view (within 1.5x); a literal -e pattern that every line
   matches, and one that none does, against the unfiltered view (within 1.5x); -n 20 on a 1 GiB
   record file (under 20 ms).
3. Peak resident memory on a 1 GiB record and on a 64 MiB line without LF, and on the 1 GiB
   record with context, -B 10000, -n, --json, --output=otlp and colour (at most 3 MiB each).
4. 10,000 one-line inputs merged: wall time and peak resident memory (under 1 s and 64 MiB).
5. --follow: the processor time used while idle (none), and the latency from a line's write to
   its display (median, 99th percentile, largest) over FOLLOW_LINES lines written 20 ms apart,
   first to job.stdout alone while job.stderr is quiet (median at most 2 ms, p99 at most 10 ms),
   then alternating between the two files, then to job.stdout alone beside one busy loop per core
   (median at most 5 ms); each beside `tail -f` given the same lines, the two written in turn,
   the order turned round every other line.

Knob: BENCH_REPS (rounds of the merges, of -n 20 and of the many inputs, default 10).
"""

import os
import shlex
import shutil
import statistics
import subprocess
import threading
import time

from .measure import (Bound, Comparison, Run, c_locale, die, ms, note, print_bounds, print_memory, print_table, reps,
                      rounds, sec, shell, wait_until)
from .workloads import cut_at, make_file, read_through, written_lines

LINES = 2_500_000
RSS_LIMIT_KIB = 3072
TAIL_LIMIT_S = 0.020
FOLLOW_LINES = 200
FOLLOW_GAP_S = 0.02
FOLLOW_MEDIAN_LIMIT_MS = 2
FOLLOW_P99_LIMIT_MS = 10
FOLLOW_LOADED_MEDIAN_LIMIT_MS = 5
FOLLOW_WAIT_S = 10  # the longest wait for a line to be shown
MANY_INPUTS = 10_000
MANY_LIMIT_S = 1
MANY_LIMIT_KIB = 65536
GIB = 1 << 30
LONG_LINE_BYTES = 64 << 20
STAMP = b"2026/12/16 09:30:00.123456789 "
MEMORY_MODES = ("-e 00000 -C 5", "-e xyz -B 10000", "-n 10000", "--json", "--output=otlp", "--color=always -e 0")

REPS = reps(10)


def check(build_dir):
    view = os.path.join(build_dir, "bin", "chronicle-view")
    if not os.access(view, os.X_OK):
        die(f"{view} not found or not executable: build first (make bench builds it)")
    missing = [cmd for cmd in ("sort", "cat", "tail", "sh") if shutil.which(cmd) is None]
    if missing:
        die(f"missing: {' '.join(missing)}")


def record_lines(side):
    """One file of the record: stamps 100 µs apart, interleaved between the two files (`side` 0
    for job.stdout, 1 for job.stderr), each line 80 bytes."""
    text = "0" * 49
    for i in range(side, 2 * LINES, 2):
        us = i * 100
        s = us // 1_000_000
        yield f"2026/12/16 09:{s // 60:02d}:{s % 60:02d}.{us % 1_000_000:06d}{i % 1000:03d} {text}\n".encode()


def line_without_end(out):
    """A stamp, then LONG_LINE_BYTES of text and no line end."""
    out.write(STAMP)
    cut_at(b"x" * (1 << 20), LONG_LINE_BYTES)(out)


def many_inputs(folder):
    """MANY_INPUTS one-line files, each its own input, stamps in reverse order of the names."""
    if os.path.isfile(os.path.join(folder, str(MANY_INPUTS - 1))):
        return
    note(f"generating {folder}")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for i in range(MANY_INPUTS):
        with open(os.path.join(folder, str(i)), "w") as out:
            out.write(f"2026/12/16 09:30:00.{MANY_INPUTS - i:09d} line {i}\n")


def prepare(data):
    os.makedirs(data, exist_ok=True)
    files = {
        "stdout": os.path.join(data, "job.stdout"),
        "stderr": os.path.join(data, "job.stderr"),
        "gib": os.path.join(data, "gib"),
        "long": os.path.join(data, "line-64MiB-no-lf"),
    }
    make_file(files["stdout"], written_lines(record_lines(0)), LINES * 80)
    make_file(files["stderr"], written_lines(record_lines(1)), LINES * 80)
    make_file(files["gib"], cut_at(STAMP + b"0" * 49 + b"\n", GIB), GIB)
    make_file(files["long"], line_without_end, len(STAMP) + LONG_LINE_BYTES)
    many_inputs(os.path.join(data, "many"))
    read_through([files["stdout"], files["stderr"]])
    return files


def bench_merge(view, data, files):
    v, d = shlex.quote(view), shlex.quote(data)
    sort = f"sort -m -s -k1,2 {shlex.quote(files['stdout'])} {shlex.quote(files['stderr'])}"
    contenders = {
        "sort": sort, "utc": f"exec {v} {d}",
        "local": f"exec {v} --time=local {d}", "elapsed": f"exec {v} --time=elapsed {d}",
        "json": f"exec {v} --json {d}", "otlp": f"exec {v} --output=otlp {d}",
        "grep_all": f"exec {v} -e 00000 {d}", "grep_none": f"exec {v} -e xyz {d}",
        "sort_pipe": f"{sort} | cat", "utc_pipe": f"{v} {d} | cat",
    }
    note(f"merging two files of {LINES} lines: {REPS} rounds")
    s = rounds(contenders, REPS, lambda command: Run(shell(command)).wall)
    comparisons = [
        Comparison("chronicle-view (utc, marks) vs sort -m", s["utc"], s["sort"], 3, at_least=True),
        Comparison("chronicle-view | cat vs sort -m | cat", s["utc_pipe"], s["sort_pipe"], 3, at_least=True),
        Comparison("--time=local vs --time=utc", s["local"], s["utc"], 1.3),
        Comparison("--time=elapsed vs --time=utc", s["elapsed"], s["utc"], 1.3),
        Comparison("--json vs text", s["json"], s["utc"], 1.5),
        Comparison("--output=otlp vs text", s["otlp"], s["utc"], 1.5),
        Comparison("-e 00000 (every line) vs no pattern", s["grep_all"], s["utc"], 1.5),
        Comparison("-e xyz (no line) vs no pattern", s["grep_none"], s["utc"], 1.5),
    ]
    print_table(f"chronicle-view: a record of 2 x {LINES} lines of 80 bytes merged to /dev/null (sort -m -s -k1,2 "
                f"with LC_ALL=C; speed-ups and ratios of {REPS} rounds).", comparisons, sec)


def bench_tail_and_many(view, data, files):
    """-n 20 on the 1 GiB file and the many inputs merged, against bounds of their own: the
    median time of the rounds. Gives the many inputs' largest peak resident set."""
    note(f"-n 20 and {MANY_INPUTS} inputs: {REPS} rounds")
    names = [str(i) for i in range(MANY_INPUTS)]
    peak = os.path.join(data, "many.rss")
    s = rounds({"tail": lambda: Run([view, "-n", "20", files["gib"]]),
                "many": lambda: Run([view] + names, cwd=os.path.join(data, "many"), peak_file=peak)},
               REPS, lambda run: run())
    print_bounds(f"chronicle-view: times of {REPS} rounds.", [
        Bound("-n 20 on a 1 GiB record file", [r.wall for r in s["tail"]], TAIL_LIMIT_S, strict=True),
        Bound(f"{MANY_INPUTS} one-line inputs merged", [r.wall for r in s["many"]], MANY_LIMIT_S, strict=True),
    ], ms)
    return max(r.kib for r in s["many"])


def peak_kib(view, source, args, scratch):
    """The peak resident set of chronicle-view reading `source` through a pipe."""
    feed = subprocess.Popen(["cat", source], stdout=subprocess.PIPE)
    run = Run([view] + args + ["-"], stdin=feed.stdout, peak_file=os.path.join(scratch, "view.rss"))
    feed.stdout.close()
    feed.wait()
    return run.kib


def bench_memory(view, files, scratch, many_kib):
    note("chronicle-view memory")
    rows = [("1 GiB record", peak_kib(view, files["gib"], ["--mark"], scratch)),
            ("64 MiB line without LF", peak_kib(view, files["long"], ["--mark"], scratch))]
    for mode in MEMORY_MODES:
        rows.append((f"1 GiB record, {mode}", peak_kib(view, files["gib"], mode.split(), scratch)))
    rows.append(("1 GiB record file, -n 20",
                 Run([view, "-n", "20", files["gib"]], peak_file=os.path.join(scratch, "view.rss")).kib))
    print_memory("chronicle-view: peak resident memory (GNU time %M), the record on standard input.", rows,
                 RSS_LIMIT_KIB)
    print_memory(f"chronicle-view: peak resident memory of the many inputs, the largest of {REPS} rounds.",
                 [(f"{MANY_INPUTS} inputs", many_kib)], MANY_LIMIT_KIB, strict=True)


# ---------------------------------------------------------------------------------------------
# --follow: the view of an empty record is started, left idle, then given lines one by one with
# the stamp of the moment of writing; a reader of its output notes the moment each line reaches
# it. The same lines go through `tail -f` on a file of their own, the two written in turn.


class Watcher:
    """A program whose output lines are noted as they come: {last word of the line: ns}."""

    def __init__(self, argv):
        self.process = subprocess.Popen(argv, stdout=subprocess.PIPE)
        self.shown = {}
        self.reader = threading.Thread(target=self.read)
        self.reader.start()

    def read(self):
        for line in self.process.stdout:
            self.shown[line.split()[-1].decode()] = time.time_ns()

    def asleep(self):
        """Whether the program waits for something (state S in /proc/PID/stat)."""
        with open(f"/proc/{self.process.pid}/stat") as stat:
            return stat.read().rsplit(")", 1)[1].split()[0] == "S"

    def ticks(self):
        """User and system clock ticks the program has used."""
        with open(f"/proc/{self.process.pid}/stat") as stat:
            fields = stat.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])

    def stop(self):
        self.process.terminate()
        self.process.wait()
        self.reader.join()


def stamped(name):
    now = time.time_ns()
    stamp = time.strftime("%Y/%m/%d %H:%M:%S", time.gmtime(now // 10**9)) + ".%09d" % (now % 10**9)
    return f"{stamp} {name}\n".encode()


def follow_round(name, pick, fds, view, tail):
    """FOLLOW_LINES lines, FOLLOW_GAP_S apart, to the view's file `pick(i)` and to tail's: each
    side's delay in ms, counted from its own write, of the lines it showed, and the lines sent."""
    sent = {}
    keys = [f"{name}-{i}" for i in range(FOLLOW_LINES)]
    for i in range(FOLLOW_LINES):
        key = f"{name}-{i}"
        writes = [(key, fds[pick(i)]), ("tail-" + key, fds[2])]
        for shown_as, fd in writes if i % 2 == 0 else reversed(writes):
            line = stamped(shown_as)
            sent[shown_as] = time.time_ns()
            os.write(fd, line)
        time.sleep(FOLLOW_GAP_S)  # the pace of the writes, part of what is measured
    # Every line shown by both, or the bound: a line still not shown counts as missing.
    wait_until(lambda: all(k in view.shown and "tail-" + k in tail.shown for k in keys), FOLLOW_WAIT_S)

    def delays(shown, keys):
        return sorted((shown[k] - sent[k]) / 1e6 for k in keys if k in shown)
    return delays(view.shown, keys), delays(tail.shown, ["tail-" + k for k in keys]), len(keys)


def p99(delays):
    return delays[max(0, -(-len(delays) * 99 // 100) - 1)]


def bench_follow(view_path, data):
    folder = os.path.join(data, "follow")
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    paths = [os.path.join(folder, name) for name in ("job.stdout", "job.stderr", "tail.log")]
    for path in paths:
        open(path, "w").close()
    note(f"--follow: idle 2 s, then 3 x {FOLLOW_LINES} lines")
    view = Watcher([view_path, "--follow", "--time=none", folder])
    tail = Watcher(["tail", "-n", "0", "-f", paths[2]])
    fds = []
    try:
        # Both started and waiting for lines; then the view's clock ticks over 2 s of nothing.
        wait_until(lambda: view.asleep() and tail.asleep(), FOLLOW_WAIT_S)
        before = view.ticks()
        time.sleep(2)  # the idle span measured
        idle = view.ticks() - before
        fds = [os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CLOEXEC) for path in paths]
        results = [("stdout alone", follow_round("alone", lambda i: 0, fds, view, tail),
                    FOLLOW_MEDIAN_LIMIT_MS, FOLLOW_P99_LIMIT_MS),
                   ("alternating", follow_round("alternating", lambda i: i % 2, fds, view, tail),
                    FOLLOW_MEDIAN_LIMIT_MS, FOLLOW_P99_LIMIT_MS)]
        loops = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(os.cpu_count() or 1)]
        try:
            results.append((f"stdout alone, load {len(loops)}", follow_round("loaded", lambda i: 0, fds, view, tail),
                            FOLLOW_LOADED_MEDIAN_LIMIT_MS, None))
        finally:
            for loop in loops:
                loop.kill()
                loop.wait()
    finally:
        for fd in fds:
            os.close(fd)
        view.stop()
        tail.stop()
    print()
    print(f"chronicle-view --follow: {FOLLOW_LINES} lines {FOLLOW_GAP_S * 1000:g} ms apart a round, each beside "
          f"tail -f given the same line; delays in ms.")
    print(f"{'figure':<40} {'median':>10} {'p99':>10} {'max':>10}  target, result")
    print(f"{'clock ticks used while idle for 2 s':<40} {idle:>10} {'':>10} {'':>10}  0, "
          f"{'PASS' if idle == 0 else 'FAIL'}")
    for label, (delays, tail_delays, sent), limit, p99_limit in results:
        if not delays:
            print(f"{'latency, ' + label:<40} no line shown  FAIL")
            continue
        median = statistics.median(delays)
        ok = median <= limit and len(delays) == sent and (p99_limit is None or p99(delays) <= p99_limit)
        target = f"median <= {limit:g}" + ("" if p99_limit is None else f", p99 <= {p99_limit:g}")
        print(f"{'latency, ' + label:<40} {median:>10.2f} {p99(delays):>10.2f} {delays[-1]:>10.2f}  {target}, "
              f"{'PASS' if ok else 'FAIL'} ({len(delays)} of {sent} lines shown)")
        if tail_delays:
            print(f"{'  tail -f, same lines':<40} {statistics.median(tail_delays):>10.2f} {p99(tail_delays):>10.2f} "
                  f"{tail_delays[-1]:>10.2f}  info")


def run(build_dir, data_dir, scratch):
    view = os.path.join(build_dir, "bin", "chronicle-view")
    data = os.path.join(data_dir, "view")
    with c_locale():
        files = prepare(data)
        bench_merge(view, data, files)
        many_kib = bench_tail_and_many(view, data, files)
        bench_memory(view, files, scratch, many_kib)
        bench_follow(view, data)
