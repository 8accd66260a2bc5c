#!/usr/bin/env bash
# Whole-process benchmark of chronicle-view, run by `make bench`.
#
#   scripts/bench-view.sh BUILD_DIR
#
# Measures, side by side in one run, and prints against the targets:
#   1. merging a record of two 2,500,000-line files of 80-byte lines to /dev/null, with marks,
#      against `LC_ALL=C sort -m -s -k1,2` on the same files (target: at least 3x faster), and
#      the same two into a pipe that cat reads (target: at least 3x faster);
#   2. --time=local and --time=elapsed against --time=utc on that record (within 1.3x); --json and
#      --output=otlp against the text view (within 1.5x); a literal -e pattern that every line
#      matches, and one that none does, against the unfiltered view (within 1.5x); -n 20 on a
#      1 GiB record file (under 20 ms);
#   3. peak resident memory on a 1 GiB record and on a 64 MiB line without LF, and on the 1 GiB
#      record with context, -B 10000, -n, --json, --output=otlp and colour (at most 3 MiB each);
#   4. 10,000 one-line inputs merged: wall time and peak resident memory (under 1 s and 64 MiB);
#   5. --follow: the processor time used while idle (none), and the latency from a line's write
#      to its display (median, 99th percentile, largest) over FOLLOW_LINES lines written 20 ms
#      apart, first to job.stdout alone while job.stderr is quiet (median at most 2 ms, p99 at
#      most 10 ms), then alternating between the two files, then to job.stdout alone beside one
#      busy loop per core (median at most 5 ms); each beside `tail -f` given the same lines.
# Each time is the best of BENCH_REPS runs (default 10); a comparison of two contenders that ran
# side by side is also given as the median and range of their per-round ratios. A report: it
# exits 0 even when a target is missed (the row says FAIL), non-zero only when it cannot measure.
set -euo pipefail
export LC_ALL=C

readonly LINES=2500000
readonly RSS_LIMIT_KIB=3072
readonly TAIL_LIMIT_S=0.020
readonly FOLLOW_LINES=200
readonly FOLLOW_MEDIAN_LIMIT_MS=2
readonly FOLLOW_P99_LIMIT_MS=10
readonly FOLLOW_LOADED_MEDIAN_LIMIT_MS=5
readonly MANY_INPUTS=10000
readonly MANY_LIMIT_S=1
readonly MANY_LIMIT_KIB=65536
REPS=${BENCH_REPS:-10}

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
VIEW=$1/bin/chronicle-view
[ -x "$VIEW" ] || { echo "bench-view: $VIEW not found: build first" >&2; exit 1; }
VIEW=$(cd "$(dirname "$VIEW")" && pwd)/chronicle-view
[ -x /usr/bin/time ] || { echo "bench-view: /usr/bin/time (Debian package time) is needed" >&2; exit 1; }
data=${BENCH_DATA_DIR:-$1/../bench-data}/view
mkdir -p "$data"

# The record: stamps 100 µs apart, interleaved between the two files, each line 80 bytes.
make_record() {
  [ -s "$data/job.stderr" ] && return
  echo "== writing the record ($LINES lines in each file)" >&2
  awk -v n="$LINES" -v out="$data/job.stdout" -v err="$data/job.stderr" 'BEGIN {
    text = sprintf("%049d", 0)
    for (i = 0; i < 2 * n; i++) {
      us = i * 100
      s = int(us / 1000000)
      line = sprintf("2026/12/16 09:%02d:%02d.%06d%03d %s", int(s / 60), s % 60, us % 1000000, i % 1000, text)
      print line > (i % 2 ? err : out)
    }
  }'
  # On disk before the first round: else the kernel writes the 400 MB back during the first rounds.
  sync "$data/job.stdout" "$data/job.stderr"
}

# Runs each contender once per round, REPS rounds, so that a change in the machine's load falls on
# all of them alike; BEST[name] is each one's best wall time in seconds, ROUNDS[name] its time in
# each round, in order.
declare -A BEST ROUNDS
race() {  # race NAME=COMMAND...
  local round entry name start end t
  for ((round = 0; round < REPS; round++)); do
    for entry in "$@"; do
      name=${entry%%=*}
      start=$EPOCHREALTIME
      eval "${entry#*=}" >/dev/null
      end=$EPOCHREALTIME
      t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
      ROUNDS[$name]+="$t "
      if [ -z "${BEST[$name]:-}" ] || awk -v t="$t" -v b="${BEST[$name]}" 'BEGIN { exit !(t < b) }'; then
        BEST[$name]=$t
      fi
    done
  done
}

# The ratio of A's time to B's, round by round: "MEDIAN MIN MAX".
ratio() {  # ratio A B
  awk -v a="${ROUNDS[$1]}" -v b="${ROUNDS[$2]}" 'BEGIN {
    n = split(a, x, " "); split(b, y, " ")
    for (i = 1; i <= n; i++) r[i] = x[i] / y[i]
    for (i = 2; i <= n; i++) for (j = i; j > 1 && r[j - 1] > r[j]; j--) { t = r[j]; r[j] = r[j - 1]; r[j - 1] = t }
    median = n % 2 ? r[(n + 1) / 2] : (r[n / 2] + r[n / 2 + 1]) / 2
    printf "%.2f %.2f %.2f", median, r[1], r[n]
  }'
}

# One row of the merge table: LABEL, the best time of NAME, and how NAME compares with BASE
# against TARGET: "at-least" (BASE's time over NAME's) or "at-most" (NAME's over BASE's). The
# verdict compares the best times: the machine's other load only ever adds time, so each best is
# the nearest to the unloaded time. Beside it, the median and range of the per-round ratios show
# how far that load moved the comparison.
compare_row() {  # compare_row LABEL NAME BASE WORDS at-least|at-most TARGET
  local best median low high
  if [ "$5" = at-least ]; then
    best=$(awk -v a="${BEST[$3]}" -v b="${BEST[$2]}" 'BEGIN { printf "%.2f", a / b }')
    read -r median low high <<<"$(ratio "$3" "$2")"
  else
    best=$(awk -v a="${BEST[$2]}" -v b="${BEST[$3]}" 'BEGIN { printf "%.2f", a / b }')
    read -r median low high <<<"$(ratio "$2" "$3")"
  fi
  local ok="$best <= $6"
  [ "$5" = at-least ] && ok="$best >= $6"
  printf '%-34s %8s s  %5.2fx %s  %s (target %sx; rounds: median %.2f, %.2f to %.2f)\n' "$1" "${BEST[$2]}" "$best" "$4" \
    "$(verdict "$ok")" "$6" "$median" "$low" "$high"
}

verdict() {  # verdict OK-CONDITION
  if awk "BEGIN { exit !($1) }"; then echo OK; else echo FAIL; fi
}

# Peak resident memory in KiB of chronicle-view reading what "$@" writes, on standard input,
# with the options in VIEW_ARGS (--mark unless set).
peak_rss() {
  local file=$data/rss
  # shellcheck disable=SC2086
  "$@" | /usr/bin/time -f %M -o "$file" "$VIEW" ${VIEW_ARGS:---mark} - >/dev/null
  cat "$file"
}

one_gib() {
  local line
  line="2026/12/16 09:30:00.123456789 $(printf '%049d' 0)"
  yes "$line" | head -c 1073741824
}

long_line() {
  printf '2026/12/16 09:30:00.123456789 '
  head -c 67108864 /dev/zero | tr '\0' x
}

make_record
echo "== merging two files of $LINES lines (best of $REPS rounds, side by side)"
race "sort=sort -m -s -k1,2 '$data/job.stdout' '$data/job.stderr'" "utc='$VIEW' '$data'" \
  "local='$VIEW' --time=local '$data'" "elapsed='$VIEW' --time=elapsed '$data'" \
  "json='$VIEW' --json '$data'" "otlp='$VIEW' --output=otlp '$data'" \
  "grep_all='$VIEW' -e 00000 '$data'" "grep_none='$VIEW' -e xyz '$data'" \
  "sort_pipe=sort -m -s -k1,2 '$data/job.stdout' '$data/job.stderr' | cat" "utc_pipe='$VIEW' '$data' | cat"
printf '%-34s %8s s\n' "sort -m -s -k1,2" "${BEST[sort]}"
compare_row "chronicle-view (utc, marks)" utc sort "faster than sort" at-least 3
printf '%-34s %8s s\n' "sort -m -s -k1,2 | cat" "${BEST[sort_pipe]}"
compare_row "chronicle-view | cat" utc_pipe sort_pipe "faster than sort" at-least 3
compare_row "chronicle-view --time=local" local utc "of utc" at-most 1.3
compare_row "chronicle-view --time=elapsed" elapsed utc "of utc" at-most 1.3
compare_row "chronicle-view --json" json utc "of utc" at-most 1.5
compare_row "chronicle-view --output=otlp" otlp utc "of utc" at-most 1.5
compare_row "chronicle-view -e 00000 (every line)" grep_all utc "of utc" at-most 1.5
compare_row "chronicle-view -e xyz (no line)" grep_none utc "of utc" at-most 1.5

echo "== -n 20 on a 1 GiB record (best of $REPS)"
if [ ! -s "$data/gib" ]; then
  one_gib >"$data/gib" || [ -s "$data/gib" ]  # yes(1) ends by SIGPIPE
  sync "$data/gib"
fi
BEST=()
race "tail='$VIEW' -n 20 '$data/gib'"
printf '%-34s %8s s  %s (target %s s)\n' "chronicle-view -n 20" "${BEST[tail]}" \
  "$(verdict "${BEST[tail]} < $TAIL_LIMIT_S")" "$TAIL_LIMIT_S"

echo "== peak resident memory"
rss_gib=$(peak_rss one_gib)
rss_long=$(peak_rss long_line)
printf '%-34s %8s KiB  %s (target %s KiB)\n' "1 GiB record" "$rss_gib" "$(verdict "$rss_gib <= $RSS_LIMIT_KIB")" "$RSS_LIMIT_KIB"
printf '%-34s %8s KiB  %s (target %s KiB)\n' "64 MiB line without LF" "$rss_long" "$(verdict "$rss_long <= $RSS_LIMIT_KIB")" "$RSS_LIMIT_KIB"
for mode in "-e 00000 -C 5" "-e xyz -B 10000" "-n 10000" "--json" "--output=otlp" "--color=always -e 0"; do
  rss=$(VIEW_ARGS=$mode peak_rss one_gib)
  printf '%-34s %8s KiB  %s (target %s KiB)\n' "1 GiB record, $mode" "$rss" "$(verdict "$rss <= $RSS_LIMIT_KIB")" "$RSS_LIMIT_KIB"
done
tail_rss=$(/usr/bin/time -f %M "$VIEW" -n 20 "$data/gib" 2>&1 >/dev/null)
printf '%-34s %8s KiB  %s (target %s KiB)\n' "1 GiB record file, -n 20" "$tail_rss" "$(verdict "$tail_rss <= $RSS_LIMIT_KIB")" "$RSS_LIMIT_KIB"

# 10,000 one-line files, each its own input, stamps in reverse order of the names.
many_check() {
  local dir=$data/many
  if [ ! -s "$dir/$((MANY_INPUTS - 1))" ]; then
    rm -rf "$dir"
    mkdir -p "$dir"
    awk -v n="$MANY_INPUTS" -v dir="$dir" 'BEGIN {
      for (i = 0; i < n; i++) {
        printf "2026/12/16 09:30:00.%09d line %d\n", n - i, i > (dir "/" i)
        close(dir "/" i)
      }
    }'
  fi
  local start end t kib
  start=$EPOCHREALTIME
  (cd "$dir" && /usr/bin/time -f %M -o ../many.rss "$VIEW" $(seq 0 $((MANY_INPUTS - 1))) >/dev/null)
  end=$EPOCHREALTIME
  t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
  kib=$(cat "$data/many.rss")
  printf '%-34s %8s s  %s (target %s s)\n' "$MANY_INPUTS one-line inputs" "$t" "$(verdict "$t < $MANY_LIMIT_S")" "$MANY_LIMIT_S"
  printf '%-34s %8s KiB  %s (target %s KiB)\n' "$MANY_INPUTS inputs, peak memory" "$kib" "$(verdict "$kib < $MANY_LIMIT_KIB")" "$MANY_LIMIT_KIB"
}

echo "== many inputs"
many_check

# Follows an empty record, idles, then appends lines one by one with the stamp of the moment of
# writing; the reader of the view's output notes the moment each line reaches it. The same lines
# go through `tail -f` on a file of their own, side by side, for comparison; then all again with
# one busy loop per core beside them.
follow_check() {
  local dir=$data/follow
  rm -rf "$dir"
  mkdir -p "$dir"
  python3 - "$VIEW" "$dir" "$FOLLOW_LINES" "$FOLLOW_MEDIAN_LIMIT_MS" "$FOLLOW_P99_LIMIT_MS" \
    "$FOLLOW_LOADED_MEDIAN_LIMIT_MS" <<'PY'
import os, statistics, subprocess, sys, threading, time

view, folder, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
median_limit, p99_limit, loaded_limit = (float(a) for a in sys.argv[4:7])
paths = [os.path.join(folder, name) for name in ("job.stdout", "job.stderr", "tail.log")]
for path in paths:
    open(path, "w").close()

def watch(argv):
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE)
    shown = {}
    def read():
        for line in proc.stdout:
            shown[line.split()[-1].decode()] = time.time_ns()
    reader = threading.Thread(target=read)
    reader.start()
    return proc, shown, reader

view_proc, view_shown, view_reader = watch([view, "--follow", "--time=none", folder])
tail_proc, tail_shown, tail_reader = watch(["tail", "-n", "0", "-f", paths[2]])
time.sleep(0.5)
def ticks():
    fields = open(f"/proc/{view_proc.pid}/stat").read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])
before = ticks()
time.sleep(2)
idle = ticks() - before
fds = [os.open(path, os.O_WRONLY | os.O_APPEND) for path in paths]
def run(name, pick):
    sent = {}
    for i in range(count):
        now = time.time_ns()
        stamp = time.strftime("%Y/%m/%d %H:%M:%S", time.gmtime(now // 10**9)) + ".%09d" % (now % 10**9)
        key = f"{name}-{i}"
        sent[key] = time.time_ns()
        os.write(fds[pick(i)], f"{stamp} {key}\n".encode())
        # The same line to tail's file; its delay counted from its own write.
        sent["tail-" + key] = time.time_ns()
        os.write(fds[2], f"{stamp} tail-{key}\n".encode())
        time.sleep(0.02)
    time.sleep(0.5)
    def delays(shown, keys):
        return sorted((shown[k] - sent[k]) / 1e6 for k in keys if k in shown)
    keys = [k for k in sent if not k.startswith("tail-")]
    return delays(view_shown, keys), delays(tail_shown, ["tail-" + k for k in keys]), len(keys)

def busy():
    return [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(os.cpu_count() or 1)]

results = [("stdout alone", run("alone", lambda i: 0), median_limit, p99_limit),
           ("alternating", run("alternating", lambda i: i % 2), median_limit, p99_limit)]
loops = busy()
try:
    results.append(("stdout alone, load %d" % len(loops), run("loaded", lambda i: 0), loaded_limit, None))
finally:
    for loop in loops:
        loop.kill()
        loop.wait()
for proc, reader in ((view_proc, view_reader), (tail_proc, tail_reader)):
    proc.terminate()
    proc.wait()
    reader.join()

def p99(delays):
    return delays[max(0, -(-len(delays) * 99 // 100) - 1)]
print("%-34s %8d ticks  %s (target 0)" % ("idle for 2 s", idle, "OK" if idle == 0 else "FAIL"))
for label, (delays, tail, sent), limit, p99limit in results:
    if not delays:
        print("%-34s  no line shown  FAIL" % label)
        continue
    median = statistics.median(delays)
    ok = median <= limit and len(delays) == sent and (p99limit is None or p99(delays) <= p99limit)
    target = "median %g ms" % limit + ("" if p99limit is None else ", p99 %g ms" % p99limit)
    print("%-34s %6.2f ms median, %6.2f p99, %6.2f max  %s (target %s; %d of %d lines shown)"
          % ("latency, " + label, median, p99(delays), delays[-1], "OK" if ok else "FAIL", target, len(delays), sent))
    if tail:
        print("%-34s %6.2f ms median, %6.2f p99, %6.2f max" % ("  tail -f, same lines", statistics.median(tail),
                                                                 p99(tail), tail[-1]))
PY
}

echo "== --follow"
follow_check
