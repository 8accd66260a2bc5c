"""stream-chronicle and task-chronicle, whole processes.

1. Throughput: 5,000,000 lines of 80 bytes written by `cat FILE` and relayed to /dev/null, against
   `cat | cat`, `cat | tee FILE`, `s6-tai64n` and moreutils' `ts` (on a file ten times smaller).
2. Peak resident memory of each tool on that file, on very long lines and on no line end at all.
3. Start-up, against `timeout 10 true` and `env true`.
4. The relay: both outputs one pipe against two pipes, and the CPU time of the relay itself.
5. The relay's own CPU time against that of the least a stamping relay can do (best_stamper, a
   small C program built with the tests) at lines of 80 B, 1000 B and 10 kB.

A figure that is a difference (the relay's own CPU time) follows the one rule with differences.
Knobs (environment): BENCH_REPS (rounds of throughput and of the relay, default 5), BENCH_TS_REPS
(rounds that include ts, default 3), BENCH_STARTUP_RUNS (rounds of start-up, default 300).
"""

import os
import shutil
import subprocess
import time

from .measure import Comparison, Run, die, note, print_table, ms, reps, rounds, sec, warn
from .workloads import make_file, read_through, repeated

LINES_FULL = 5_000_000
LINE_BYTES = 80
TS_DIVISOR = 10
LONG_LINES = 100
LONG_LINE_BYTES = 1 << 20
NOLF_BYTES = 64 << 20
STAMP_BYTES = 30
RSS_LIMIT_KIB = 3072
RELAY_LINES = 2_000_000
SHARED_LIMIT = 1.3
BEST_CASE_LIMIT = 1.1
BEST_CASE_BYTES = 200 << 20
BEST_CASE_LINES = (80, 1000, 10_000)
STARTUP_LIMIT = 1.05
STARTUP_WARMUP = 20

REPS = reps(5)
TS_REPS = int(os.environ.get("BENCH_TS_REPS", "3"))
STARTUP_RUNS = int(os.environ.get("BENCH_STARTUP_RUNS", "300"))


class Tools:
    def __init__(self, build_dir, scratch):
        self.sc = os.path.join(build_dir, "bin", "stream-chronicle")
        self.tc = os.path.join(build_dir, "bin", "task-chronicle")
        self.best = os.path.join(build_dir, "bin", "best_stamper")
        self.out_dir = os.path.join(scratch, "out")
        os.makedirs(self.out_dir)
        # task-chronicle's PID report: /dev/null as descriptor 3.
        report = os.open("/dev/null", os.O_WRONLY)
        if report != 3:
            os.dup2(report, 3)
            os.close(report)
        os.set_inheritable(3, True)

    def drop_job_files(self):
        for name in ("job.stdout", "job.stderr", "tee.out"):
            try:
                os.unlink(os.path.join(self.out_dir, name))
            except FileNotFoundError:
                pass


def check(build_dir):
    """Ends the benchmark, before any figure, when a contender or a tool is missing."""
    missing = [cmd for cmd in ("s6-tai64n", "ts", "cat", "tee", "timeout", "env", "sh") if shutil.which(cmd) is None]
    if not os.access("/usr/bin/time", os.X_OK):
        missing.append("/usr/bin/time")
    if missing:
        die(f"missing: {' '.join(missing)} (install with: scripts/install-deps.sh --bench; packages s6, moreutils, time)")
    for name in ("stream-chronicle", "task-chronicle", "best_stamper"):
        tool = os.path.join(build_dir, "bin", name)
        if not os.access(tool, os.X_OK):
            die(f"{tool} not found or not executable: build first (make bench builds it)")


def sanity_check(tools):
    """A tool that dropped data would look very fast: a quick look that they stamp and relay."""
    got = len(subprocess.run([tools.sc, "printf", "x\n"], capture_output=True, check=True).stdout)
    if got != STAMP_BYTES + 2:
        warn(f"'stream-chronicle printf x' wrote {got} bytes, expected {STAMP_BYTES + 2}")
    read, write = os.pipe()
    subprocess.run([tools.tc, tools.out_dir, "true"], stdout=subprocess.DEVNULL, pass_fds=(3,), check=True,
                   preexec_fn=lambda: os.dup2(write, 3))
    os.close(write)
    got = len(os.read(read, 64))
    os.close(read)
    if got != 16:
        warn(f"task-chronicle wrote {got} bytes to descriptor 3, expected 16")
    tools.drop_job_files()


def prepare_workloads(data_dir):
    os.makedirs(data_dir, exist_ok=True)
    line = b"0" * (LINE_BYTES - 1) + b"\n"
    files = {
        "full": (os.path.join(data_dir, "lines-5M-80B.txt"), LINES_FULL * LINE_BYTES, repeated(line, LINES_FULL)),
        "small": (os.path.join(data_dir, "lines-500k-80B.txt"), LINES_FULL * LINE_BYTES // TS_DIVISOR,
                  repeated(line, LINES_FULL // TS_DIVISOR)),
        "long": (os.path.join(data_dir, "lines-100-1MiB.txt"), LONG_LINES * LONG_LINE_BYTES,
                 repeated(b"y" * (LONG_LINE_BYTES - 1) + b"\n", LONG_LINES)),
        "nolf": (os.path.join(data_dir, "no-newline-64MiB.txt"), NOLF_BYTES, repeated(b"z" * (1 << 20), 64)),
        "relay": (os.path.join(data_dir, "lines-2M-80B.txt"), RELAY_LINES * LINE_BYTES, repeated(line, RELAY_LINES)),
    }
    for length in BEST_CASE_LINES:
        count = BEST_CASE_BYTES // length
        files[f"best-{length}"] = (os.path.join(data_dir, f"lines-{count}-{length}B.txt"), count * length,
                                   repeated(b"0" * (length - 1) + b"\n", count))
    for path, size, write in files.values():
        make_file(path, write, size)
    read_through(path for path, _, _ in files.values())
    return {name: path for name, (path, _, _) in files.items()}


# ---------------------------------------------------------------------------------------------
# 1. Throughput


def bench_throughput(tools, files):
    full, small, out = files["full"], files["small"], tools.out_dir
    # Every contender is one shell command line, its input from a writer process through a pipe,
    # as the tools get theirs from their child.
    contenders = {
        "plain": f'cat "{full}" | cat >/dev/null',
        "stream": f'exec "{tools.sc}" cat "{full}" >/dev/null',
        "task": f'exec "{tools.tc}" "{out}" cat "{full}" >/dev/null 3>/dev/null',
        "tee": f'cat "{full}" | tee "{out}/tee.out" >/dev/null',
        "s6": f'cat "{full}" | s6-tai64n >/dev/null',
    }

    def measure(command):
        wall = Run(["sh", "-c", command]).wall
        # Dropped outside the timing, so that the next run's truncation does not pay for it.
        tools.drop_job_files()
        return wall

    note(f"throughput: {REPS} rounds")
    samples = rounds(contenders, REPS, measure)
    note(f"throughput with ts: {TS_REPS} rounds")
    with_ts = rounds({"stream": contenders["stream"], "ts": f'cat "{small}" | ts >/dev/null'}, TS_REPS, measure)
    comparisons = [
        Comparison("stream-chronicle vs cat | cat", samples["stream"], samples["plain"], 2.0),
        Comparison("task-chronicle vs cat | cat", samples["task"], samples["plain"]),
        Comparison("task-chronicle vs cat | tee FILE", samples["task"], samples["tee"], 2.0),
        Comparison("task-chronicle vs stream-chronicle", samples["task"], samples["stream"]),
        Comparison("speed-up over cat | s6-tai64n", samples["stream"], samples["s6"], 3.0, at_least=True),
        Comparison(f"speed-up over cat | ts (scaled x{TS_DIVISOR})", with_ts["stream"], with_ts["ts"],
                   at_least=True, scale=TS_DIVISOR),
    ]
    print_table(f"Throughput: {LINES_FULL} lines of {LINE_BYTES} bytes from 'cat FILE' to /dev/null; wall time; "
                f"ratios of {REPS} rounds (ts: {TS_REPS} rounds on {LINES_FULL // TS_DIVISOR} lines, times "
                f"{TS_DIVISOR}).", comparisons, ms)


# ---------------------------------------------------------------------------------------------
# 2. Peak resident memory
#
# GNU time's %M (wait4's figure) covers the tool and its waited-for descendants (here `cat`, which
# may well be larger than the tool), so it is only an upper bound, shown as a cross-check; GNU time
# takes it, and not this program, whose own image a child would count until its exec. The figure judged
# is VmHWM of the tool's own /proc/PID/status, read by its child while the tool waits for it,
# once the tool is asleep, having drained the pipe (TOOL_WAITS). The child also notes its parent's name, so
# that a tool that ran the program through another process is noticed, not measured wrongly.


# In the job, once it has written its input: waits (30 s at most) until the tool, its parent, is
# asleep, waiting for more: it has taken in what was written.
TOOL_WAITS = ('n=0; until grep -q "^State:[[:space:]]*S" "/proc/$PPID/status"; do '
              '[ $n -lt 3000 ] || break; sleep 0.01; n=$((n + 1)); done;')


def hwm_kib(tools, task, path, scratch):
    report = os.path.join(scratch, "status")
    argv = [tools.tc, tools.out_dir] if task else [tools.sc]
    argv += ["sh", "-c", 'cat -- "$1"; ' + TOOL_WAITS + ' cat "/proc/$PPID/status" >"$2"', "sh", path, report]
    Run(argv, pass_fds=(3,))
    tools.drop_job_files()
    status = dict(line.split(":", 1) for line in open(report).read().splitlines() if ":" in line)
    expect = os.path.basename(argv[0])[:15]  # the kernel keeps 15 bytes of a command name
    if status.get("Name", "").strip() != expect:
        warn(f"the child's parent is '{status.get('Name', '').strip()}', not {expect}: no figure")
        return None
    return int(status["VmHWM"].split()[0])


def time_kib(argv, scratch):
    """GNU time's %M for `argv`: the larger of its peak resident set and its children's."""
    out = os.path.join(scratch, "time")
    Run(["/usr/bin/time", "-o", out, "-f", "%M"] + argv, pass_fds=(3,))
    return int(open(out).read().split()[-1])


def bench_memory(tools, files, scratch):
    workloads = [("full", f"{LINES_FULL} x {LINE_BYTES} B"), ("long", f"{LONG_LINES} x 1 MiB"),
                 ("nolf", "64 MiB, no LF")]
    print()
    print("Peak resident memory, KiB: the tool's own VmHWM (the figure judged), then GNU time %M of a")
    print("plain run (the larger of the tool and its child) and %M of 'cat FILE' alone.")
    print(f"{'tool, workload':<40} {'VmHWM':>10} {'time %M':>10} {'cat %M':>10} {'target':>8}  result")
    cat_kib = {label: time_kib(["cat", files[label]], scratch) for label, _ in workloads}
    for task, name in ((False, "stream-chronicle"), (True, "task-chronicle")):
        for label, desc in workloads:
            note(f"memory: {name}, {label}")
            hwm = hwm_kib(tools, task, files[label], scratch)
            argv = ([tools.tc, tools.out_dir] if task else [tools.sc]) + ["cat", files[label]]
            bound = time_kib(argv, scratch)
            tools.drop_job_files()
            result = "FAIL" if hwm is None or hwm > RSS_LIMIT_KIB else "PASS"
            print(f"{name + ', ' + desc:<40} {hwm if hwm is not None else 'n/a':>10} {bound:>10} "
                  f"{cat_kib[label]:>10} {'<= ' + str(RSS_LIMIT_KIB):>8}  {result}")


# ---------------------------------------------------------------------------------------------
# 3. Start-up


def spawn_wall(argv):
    """The wall time of fork, exec and wait of `argv`, without a shell."""
    start = time.perf_counter()
    pid = os.posix_spawn(argv[0], argv, os.environ)
    _, status = os.waitpid(pid, 0)
    wall = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) != 0:
        die(f"{' '.join(argv)} failed")
    return wall


def bench_startup(tools):
    contenders = {
        "env": [shutil.which("env"), "true"],
        "timeout": [shutil.which("timeout"), "10", "true"],
        "stream": [tools.sc, "true"],
        "task": [tools.tc, tools.out_dir, "true"],
    }
    note(f"start-up: {STARTUP_WARMUP} warm-up rounds, {STARTUP_RUNS} rounds")
    rounds(contenders, STARTUP_WARMUP, spawn_wall)
    samples = rounds(contenders, STARTUP_RUNS, spawn_wall)
    tools.drop_job_files()
    comparisons = []
    for name in ("stream", "task"):
        comparisons.append(Comparison(f"{name}-chronicle true vs timeout 10 true", samples[name], samples["timeout"],
                                      1.0))
        comparisons.append(Comparison(f"{name}-chronicle true vs env true", samples[name], samples["env"],
                                      STARTUP_LIMIT if name == "stream" else 1.2))
    print_table(f"Start-up: fork, exec and wait without a shell; ratios of {STARTUP_RUNS} rounds.", comparisons, ms)


# ---------------------------------------------------------------------------------------------
# 4. The relay


def both_streams(tools, path, shared):
    """stream-chronicle relaying a child that writes `path` on both streams at once to
    `cat >/dev/null` readers: one pipe for both outputs (`shared`), or a pipe each. The wall time
    is the tool's."""
    readers = [subprocess.Popen(["cat"], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL)
               for _ in range(1 if shared else 2)]
    argv = [tools.sc, "sh", "-c", 'cat "$1" >&2 & cat "$1"; wait', "sh", path]
    start = time.perf_counter()
    child = subprocess.Popen(argv, stdin=subprocess.DEVNULL, stdout=readers[0].stdin, stderr=readers[-1].stdin)
    for reader in readers:
        reader.stdin.close()
    _, status, _ = os.wait4(child.pid, 0)
    wall = time.perf_counter() - start
    child.returncode = os.waitstatus_to_exitcode(status)
    for reader in readers:
        reader.wait()
    if os.waitstatus_to_exitcode(status) != 0:
        die("stream-chronicle failed on both streams")
    return wall


def bench_relay(tools, files):
    note(f"relay: {REPS} rounds")
    walls = rounds({"one": True, "two": False}, REPS, lambda shared: both_streams(tools, files["relay"], shared))
    shared = Comparison("one pipe (2>&1) vs two pipes, wall", walls["one"], walls["two"], SHARED_LIMIT)
    print_table(f"Both outputs one pipe against two pipes: 2 x {RELAY_LINES} lines of {LINE_BYTES} bytes; ratios "
                f"of {REPS} rounds.", [shared], sec)
    runs = rounds({"relay": [tools.sc, "cat", files["full"]], "cat": ["cat", files["full"]]}, REPS, Run)
    cpu = Comparison("the relay's own CPU (tool - cat alone)", [r.cpu for r in runs["relay"]],
                     [r.cpu for r in runs["cat"]], difference=True)
    user = Comparison("the relay's own user CPU", [r.user for r in runs["relay"]], [r.user for r in runs["cat"]],
                      difference=True)
    print_table(f"CPU of the relay: stream-chronicle cat FILE ({LINES_FULL} lines of {LINE_BYTES} bytes) to "
                f"/dev/null against cat FILE alone; differences of {REPS} rounds, in seconds.", [cpu, user], sec,
                "{:.3f}")


def bench_best_case(tools, files):
    """The relay's own CPU time (stream-chronicle cat FILE, less cat FILE alone) against the same
    figure of best_stamper, round by round."""
    comparisons = []
    for length in BEST_CASE_LINES:
        path = files[f"best-{length}"]
        note(f"best case, {length} B lines: {REPS} rounds")
        runs = rounds({"relay": [tools.sc, "cat", path], "best": [tools.best, "cat", path], "cat": ["cat", path]},
                      REPS, Run)
        own = [r.cpu - c.cpu for r, c in zip(runs["relay"], runs["cat"])]
        best = [b.cpu - c.cpu for b, c in zip(runs["best"], runs["cat"])]
        comparisons.append(Comparison(f"relay vs best case, {length} B lines", own, best, BEST_CASE_LIMIT))
    print_table(f"The relay's own CPU (the tool less cat FILE alone) against the best-case C stamper's, "
                f"{BEST_CASE_BYTES >> 20} MiB of lines each; ratios of {REPS} rounds.", comparisons, sec)


def relayed_bytes(tools, path):
    """How many bytes stream-chronicle relays of `path`: each line with its stamp, all of them."""
    relay = subprocess.Popen([tools.sc, "cat", path], stdout=subprocess.PIPE)
    total = 0
    while chunk := relay.stdout.read(1 << 20):
        total += len(chunk)
    relay.wait()
    return total


def run(build_dir, data_dir, scratch):
    tools = Tools(build_dir, scratch)
    sanity_check(tools)
    files = prepare_workloads(data_dir)
    volume = relayed_bytes(tools, files["full"])
    if volume != LINES_FULL * (LINE_BYTES + STAMP_BYTES):
        warn(f"stream-chronicle relayed {volume} bytes of the throughput file, expected "
             f"{LINES_FULL * (LINE_BYTES + STAMP_BYTES)}")
    bench_throughput(tools, files)
    bench_memory(tools, files, scratch)
    bench_startup(tools)
    bench_relay(tools, files)
    bench_best_case(tools, files)
