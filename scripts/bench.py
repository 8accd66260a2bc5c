#!/usr/bin/env python3
"""Whole-process benchmarks of the tools, run by `make bench`.

    scripts/bench.py BUILD_DIR

One rule for every comparison: the tool and what it is compared with run in turn, in rounds, the
order turned round every other round, so that a burst of load falls on both sides alike; each
round gives one ratio, and the figure is the median of those ratios, shown with their smallest
and largest beside the target. A time judged against a bound of its own is the median of its
rounds, shown with their smallest and largest in the same way. The parts, each in scripts/bench/:

- stamping: stream-chronicle and task-chronicle: throughput, memory, start-up, the relay;
- view: chronicle-view merging against sort -m, its formats, filters and -n, its memory, 10,000
  inputs, and the delay of --follow beside tail -f;
- page: chronicle-view --output=html written, and loaded in headless Chromium;
- diff: chronicle-view --diff against GNU diff.

It is a report: it exits 0 even when a target is missed (the row says FAIL), and non-zero only when
it cannot measure. Knobs (environment): BENCH_REPS (rounds of each part; each part's default is in
its module), BENCH_TS_REPS, BENCH_STARTUP_RUNS (see stamping), BENCH_LONG=0 (see page),
BENCH_DATA_DIR (where the workload files are kept between runs, default BUILD_DIR/../bench-data).
"""

import os
import sys
import tempfile
import time

# The parts are imported from the source tree, which their compiled copies would litter.
sys.dont_write_bytecode = True

from bench import diff, page, stamping, view  # noqa: E402
from bench.measure import die  # noqa: E402
from bench.workloads import scratch_parent  # noqa: E402


def main():
    if len(sys.argv) != 2:
        die("usage: scripts/bench.py BUILD_DIR")
    build_dir = os.path.abspath(sys.argv[1])
    if not os.path.isdir(build_dir):
        die(f"no such build directory: {sys.argv[1]}")
    data_dir = os.environ.get("BENCH_DATA_DIR", os.path.join(os.path.dirname(build_dir), "bench-data"))
    stamping.check(build_dir)
    view.check(build_dir)
    diff.check()
    started = time.monotonic()
    with tempfile.TemporaryDirectory(prefix="chronicle-bench.", dir=scratch_parent()) as scratch:
        for part in (stamping, view, page, diff):
            part.run(build_dir, data_dir, scratch)
    print(f"\nBenchmark took {time.monotonic() - started:.0f} s.")


if __name__ == "__main__":
    main()
