#!/usr/bin/env bash
# Benchmark of chronicle-view --output=html, run by `make bench`.
#
#   scripts/bench-html.sh BUILD_DIR
#
# On a record of 200,000 lines (the most a page holds; 80-byte lines, one in seven on standard
# error with a colour sequence), measures and prints against the targets:
#   1. writing the page (best of BENCH_REPS runs, default 5), and its peak resident memory;
#   2. headless Chromium opening it: the moment it is interactive (its script has run: the
#      DOMContentLoaded event's end) and the load event after navigation starts, best of 3
#      (target: interactive under 2 s), with the rows in the DOM counted;
#   3. a record of 20,001,000 lines, its last 1,000 on standard error: the page's header counted
#      whole, its first and last 100,000 rows, the tail as -n gives it, memory bounded (the
#      page tests' LongRecord case at full size; BENCH_LONG=0 leaves it out).
# A report: it exits 0 even when a target is missed (the row says FAIL), non-zero only when it
# cannot measure. Without chromium, chromedriver or python3-selenium the browser row is skipped.
set -euo pipefail
export LC_ALL=C

readonly LINES=200000
readonly LOAD_LIMIT_S=2
readonly RSS_LIMIT_KIB=3072
REPS=${BENCH_REPS:-5}

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
VIEW=$1/bin/chronicle-view
[ -x "$VIEW" ] || { echo "bench-html: $VIEW not found: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench-html: /usr/bin/time (Debian package time) is needed" >&2; exit 1; }
data=${BENCH_DATA_DIR:-$1/../bench-data}/html
mkdir -p "$data/job"

if [ ! -s "$data/job/job.stderr" ]; then
  echo "== writing the record ($LINES lines)" >&2
  awk -v n="$LINES" -v out="$data/job/job.stdout" -v err="$data/job/job.stderr" 'BEGIN {
    for (i = 0; i < n; i++) {
      ms = i * 7
      s = int(ms / 1000)
      stamp = sprintf("2026/12/16 %02d:%02d:%02d.%03d000000", 9 + int(s / 3600), int(s / 60) % 60, s % 60, ms % 1000)
      if (i % 7 == 3) print stamp " \033[1;31merror\033[0m: step " i " failed, retrying with a smaller batch" > err
      else print stamp " compiling src/module_" i ".cc -O2 -Wall -Wextra -o obj/m_" i ".o" > out
    }
  }'
fi

best=
for ((round = 0; round < REPS; round++)); do
  start=$EPOCHREALTIME
  "$VIEW" --output=html "$data/job" >"$data/page.html"
  end=$EPOCHREALTIME
  t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  if [ -z "$best" ] || awk -v t="$t" -v b="$best" 'BEGIN { exit !(t < b) }'; then best=$t; fi
done
/usr/bin/time -f %M -o "$data/rss" "$VIEW" --output=html "$data/job" >/dev/null
rss=$(cat "$data/rss")
size=$(($(stat -c %s "$data/page.html") / 1048576))

verdict() {  # verdict OK-CONDITION
  if awk "BEGIN { exit !($1) }"; then echo OK; else echo FAIL; fi
}

echo "== chronicle-view --output=html, $LINES lines (a $size MiB page)"
printf '%-34s %8s s\n' "writing the page" "$best"
printf '%-34s %8s KiB  %s (target %s KiB)\n' "peak resident memory" "$rss" \
  "$(verdict "$rss <= $RSS_LIMIT_KIB")" "$RSS_LIMIT_KIB"

# Debian's python3 is the one that sees python3-selenium.
python=/usr/bin/python3
[ -x "$python" ] || python=python3
load=$("$python" - "$data/page.html" <<'PY' || true
import os, shutil, sys, tempfile
try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
except ImportError:
    print('skip python3-selenium is not installed'); sys.exit(0)
if not shutil.which('chromium') or not shutil.which('chromedriver'):
    print('skip chromium or chromium-driver is not installed'); sys.exit(0)
profile = tempfile.mkdtemp(prefix='chronicle-bench-')
options = webdriver.ChromeOptions()
for a in ('--headless', '--disable-gpu', '--disable-quic', '--no-first-run', '--disable-background-networking',
          '--disable-component-update', '--disable-sync', '--user-data-dir=' + profile):
    options.add_argument(a)
if os.geteuid() == 0:
    options.add_argument('--no-sandbox')
driver = webdriver.Chrome(service=Service(shutil.which('chromedriver')), options=options)
driver.set_window_size(1280, 900)
best, load, rows = None, None, 0
try:
    for _ in range(3):
        driver.get('about:blank')
        driver.get('file://' + os.path.abspath(sys.argv[1]))
        t, l, rows = driver.execute_script("""const n = performance.getEntriesByType('navigation')[0];
            return [n.domContentLoadedEventEnd / 1000, n.loadEventEnd / 1000, document.querySelectorAll('#log p').length];""")
        best = t if best is None else min(best, t)
        load = l if load is None else min(load, l)
finally:
    driver.quit()
    shutil.rmtree(profile, ignore_errors=True)
print(f'{best:.3f} {load:.3f} {rows}')
PY
)
case $load in
  skip*) printf '%-34s %s\n' "headless Chromium" "skipped: ${load#skip }" ;;
  '') printf '%-34s %s\n' "headless Chromium" "could not measure" ;;
  *)
    read -r seconds loaded rows <<<"$load"
    printf '%-34s %8s s  %s (target under %s s; %s rows)\n' "headless Chromium interactive" "$seconds" \
      "$(verdict "$seconds < $LOAD_LIMIT_S && $rows == $LINES")" "$LOAD_LIMIT_S" "$rows"
    printf '%-34s %8s s\n' "headless Chromium load event" "$loaded"
    ;;
esac

if [ "${BENCH_LONG:-1}" != 0 ]; then
  here=$(cd "$(dirname "$0")/.." && pwd)
  start=$EPOCHREALTIME
  if CHRONICLE_PAGE_TEST_LINES=20001000 "$python" "$here/tests/html_page_test.py" "$1/bin" LongRecord \
      >"$data/long.log" 2>&1; then long=OK; else long=FAIL; fi
  end=$EPOCHREALTIME
  printf '%-34s %8s s  %s (see %s)\n' "20,001,000 lines cut in the middle" \
    "$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.1f", b - a }')" "$long" "$data/long.log"
fi
