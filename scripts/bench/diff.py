"""chronicle-view --diff.

Two records of 1,000,000 lines each (about 70 bytes, every line unlike its neighbours) with 1% of
the lines changed, against GNU diff on the same two texts with the stamps cut off: at most 2 s,
at most 64 MiB resident, and no slower than GNU diff. Then 1,000,000 lines against an empty
record, and two records with no line in common, within the same bounds; and --diff-time and
-o json on the first pair.

Knob: BENCH_REPS (rounds, default 5).
"""

import os
import random
import shutil
import subprocess

from .measure import (Bound, Comparison, Run, c_locale, die, note, print_bounds, print_memory, print_table, reps,
                      rounds, sec)
from .workloads import read_through

LINES = 1_000_000
LIMIT_S = 2
LIMIT_KIB = 65536
STAMP_BYTES = 30
VERBS = ("compiling", "linking", "checking", "testing", "caching", "fetching", "packing")
SIDES = ("old", "new", "other", "empty")

REPS = reps(5)


def check():
    if shutil.which("diff") is None:
        die("missing: diff")


def make_records(data):
    """OLD, NEW (1% of the lines changed, the stamps half a second later), OTHER (no line in
    common) and EMPTY, each a directory with job.stdout and an empty job.stderr; and OLD's and
    NEW's texts without their stamps, for GNU diff."""
    if os.path.isdir(data):
        return
    note(f"generating the records of {data} ({LINES} lines each)")
    # Written under a temporary name, renamed once whole: an interrupted run leaves no half.
    final, data = data, data + ".tmp"
    shutil.rmtree(data, ignore_errors=True)
    shuffle = random.Random(26)
    outs = {}
    for side in SIDES:
        os.makedirs(os.path.join(data, side), exist_ok=True)
        open(os.path.join(data, side, "job.stderr"), "wb").close()
        outs[side] = open(os.path.join(data, side, "job.stdout"), "w")
    texts = {side: open(os.path.join(data, side + ".txt"), "w") for side in ("old", "new")}
    for i in range(LINES):
        word = "".join(chr(103 + int(shuffle.random() * 20)) for _ in range(12))
        text = f"{VERBS[i % 7]} src/{word}/unit_{i % 97}.c {word}"
        for side in ("old", "new", "other"):
            t = i * 1000 + (500_000_000 if side == "new" else 0)
            s = t // 1_000_000_000
            shown = text
            if side == "new" and shuffle.random() < 0.01:
                shown = text + " changed"
            if side == "other":
                shown = text + " other"
            line = f"2026/12/17 10:{s // 60:02d}:{s % 60:02d}.{t % 1_000_000_000:09d} {shown}\n"
            outs[side].write(line)
            if side in texts:
                texts[side].write(line[STAMP_BYTES:])
    for out in list(outs.values()) + list(texts.values()):
        out.close()
    # On disk before the first round: else the kernel writes them back during the first rounds.
    os.sync()
    os.replace(data, final)


def run(build_dir, data_dir, scratch):
    view = os.path.join(build_dir, "bin", "chronicle-view")
    data = os.path.join(data_dir, "diff")
    d = {side: os.path.join(data, side) for side in SIDES}
    with c_locale():
        make_records(data)
        read_through([os.path.join(d[side], "job.stdout") for side in SIDES] +
                     [os.path.join(data, "old.txt"), os.path.join(data, "new.txt")])
        contenders = {
            "gnu": ["diff", os.path.join(data, "old.txt"), os.path.join(data, "new.txt")],
            "ours": [view, "--diff", d["old"], d["new"]],
            "exact": [view, "--diff", "--exact", d["old"], d["new"]],
            "empty": [view, "--diff", d["old"], d["empty"]],
            "other": [view, "--diff", d["old"], d["other"]],
            "time": [view, "--diff-time", d["old"], d["new"]],
            "json": [view, "--diff", "-o", "json", d["old"], d["new"]],
        }
        note(f"--diff: {REPS} rounds")
        peak = os.path.join(scratch, "diff.rss")
        # diff and chronicle-view --diff exit 1 when the texts differ.
        s = rounds(contenders, REPS, lambda argv: Run(argv, stderr=subprocess.DEVNULL, accept=(0, 1),
                                                       peak_file=peak))
    walls = {name: [r.wall for r in runs] for name, runs in s.items()}
    titles = {"ours": "1% changed", "exact": "1% changed, --exact", "empty": "against an empty record",
              "other": "nothing in common", "time": "1% changed, --diff-time", "json": "1% changed, -o json"}
    print_table(f"chronicle-view --diff of two records of {LINES} lines against GNU diff on their texts without "
                f"the stamps; ratios of {REPS} rounds.", [
                    Comparison("1% changed vs GNU diff", walls["ours"], walls["gnu"], 1),
                    Comparison("1% changed, --exact vs GNU diff", walls["exact"], walls["gnu"], 1),
                ], sec)
    print_bounds(f"chronicle-view --diff: times of {REPS} rounds.",
                 [Bound("GNU diff, 1% changed (no stamps)", walls["gnu"])] +
                 [Bound(title, walls[name], LIMIT_S) for name, title in titles.items()], sec)
    print_memory(f"chronicle-view --diff: peak resident memory (GNU time %M), the largest of {REPS} rounds.",
                 [("GNU diff, 1% changed (no stamps)", max(r.kib for r in s["gnu"]), False)] +
                 [(title, max(r.kib for r in s[name])) for name, title in titles.items()], LIMIT_KIB)
