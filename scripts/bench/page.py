"""chronicle-view --output=html.

On a record of 200,000 lines (the most a page holds; 80-byte lines, one in seven on standard
error with a colour sequence):
1. writing the page, and its peak resident memory (at most 3 MiB);
2. headless Chromium opening it: the moment it is interactive (its script has run: the
   DOMContentLoaded event's end) and the load event after navigation starts (target:
   interactive under 2 s, the median of BROWSER_ROUNDS rounds), with the rows in the DOM counted;
3. a record of 20,001,000 lines, its last 1,000 on standard error: the page's header counted
   whole, its first and last 100,000 rows, the tail as -n gives it, memory bounded (the page
   tests' LongRecord case at full size).

Knobs: BENCH_REPS (rounds of writing the page, default 5), BENCH_LONG=0 (leaves 3 out). Without
chromium, chromedriver or python3-selenium the browser rows are skipped.
"""

import json
import os
import subprocess
import sys
import time

from .measure import Bound, Run, c_locale, note, print_bounds, print_memory, reps, rounds, sec
from .workloads import make_file, written_lines

LINES = 200_000
LOAD_LIMIT_S = 2
RSS_LIMIT_KIB = 3072
BROWSER_ROUNDS = 3
LONG_LINES = 20_001_000

REPS = reps(5)
HERE = os.path.dirname(os.path.abspath(__file__))


def record_lines(err):
    """job.stderr's lines (`err`) or job.stdout's: stamps 7 ms apart, every seventh line an error."""
    for i in range(LINES):
        ms = i * 7
        s = ms // 1000
        stamp = f"2026/12/16 {9 + s // 3600:02d}:{s // 60 % 60:02d}:{s % 60:02d}.{ms % 1000:03d}000000"
        if i % 7 == 3 and err:
            yield f"{stamp} \033[1;31merror\033[0m: step {i} failed, retrying with a smaller batch\n".encode()
        elif i % 7 != 3 and not err:
            yield f"{stamp} compiling src/module_{i}.cc -O2 -Wall -Wextra -o obj/m_{i}.o\n".encode()


def browser_python():
    """Debian's python3 is the one that sees python3-selenium."""
    return "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


def bench_browser(page):
    note(f"headless Chromium: {BROWSER_ROUNDS} rounds")
    done = subprocess.run([browser_python(), os.path.join(HERE, "page_browser.py"), page, str(BROWSER_ROUNDS)],
                          stdout=subprocess.PIPE, text=True)
    try:
        figures = json.loads(done.stdout) if done.returncode == 0 else None
    except ValueError:
        figures = None
    if figures is None or "skip" in figures:
        reason = "could not measure" if figures is None else "skipped: " + figures["skip"]
        print(f"{'headless Chromium':<40} {reason}")
        return
    rows = figures["rows"]
    print_bounds(f"headless Chromium opening the page: seconds after navigation starts, {BROWSER_ROUNDS} rounds.", [
        Bound("interactive (DOMContentLoaded's end)", figures["interactive"], LOAD_LIMIT_S, strict=True,
              ok=all(r == LINES for r in rows), remark=f"rows in the DOM: {', '.join(map(str, rows))}"),
        Bound("load event", figures["load"]),
    ], sec)


def bench_long(build_dir, data):
    log = os.path.join(data, "long.log")
    note(f"the page of {LONG_LINES} lines")
    start = time.perf_counter()
    with open(log, "wb") as out:
        done = subprocess.run([browser_python(), os.path.join(HERE, "..", "..", "tests", "html_page_test.py"),
                               os.path.join(build_dir, "bin"), "LongRecord"], stdout=out, stderr=subprocess.STDOUT,
                              env=dict(os.environ, CHRONICLE_PAGE_TEST_LINES=str(LONG_LINES)))
    wall = time.perf_counter() - start
    print_bounds(f"The page tests' LongRecord case at full size (see {log}).", [
        Bound(f"{LONG_LINES:,} lines cut in the middle", [wall], ok=done.returncode == 0,
              remark="the case passed" if done.returncode == 0 else "the case FAILED"),
    ], sec)


def run(build_dir, data_dir, scratch):
    view = os.path.join(build_dir, "bin", "chronicle-view")
    data = os.path.join(data_dir, "html")
    job = os.path.join(data, "job")
    page = os.path.join(data, "page.html")
    os.makedirs(job, exist_ok=True)
    with c_locale():
        make_file(os.path.join(job, "job.stdout"), written_lines(record_lines(False)))
        make_file(os.path.join(job, "job.stderr"), written_lines(record_lines(True)))
        note(f"writing the page: {REPS} rounds")

        def write_page(_):
            with open(page, "wb") as out:
                return Run([view, "--output=html", job], stdout=out).wall
        walls = rounds({"page": None}, REPS, write_page)["page"]
        kib = Run([view, "--output=html", job], peak_file=os.path.join(scratch, "page.rss")).kib
        size = os.path.getsize(page) >> 20
        print_bounds(f"chronicle-view --output=html, {LINES} lines (a {size} MiB page): {REPS} rounds.",
                     [Bound("writing the page", walls)], sec)
        print_memory("chronicle-view --output=html: peak resident memory (GNU time %M).",
                     [("writing the page", kib)], RSS_LIMIT_KIB)
        bench_browser(page)
        if os.environ.get("BENCH_LONG", "1") != "0":
            bench_long(build_dir, data)
