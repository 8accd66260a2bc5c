#!/usr/bin/env bash
# Whole-process benchmark of chronicle-view, run by `make bench`.
#
#   scripts/bench-view.sh BUILD_DIR
#
# Measures, side by side in one run, and prints against the targets:
#   1. merging a record of two 2,500,000-line files of 80-byte lines to /dev/null, with marks,
#      against `LC_ALL=C sort -m -s -k1,2` on the same files (target: at least 3x faster);
#   2. --time=local and --time=elapsed against --time=utc on that record (within 1.3x); --json and
#      --output=otlp against the text view (within 1.5x); a literal -e pattern that every line
#      matches, and one that none does, against the unfiltered view (within 1.5x); -n 20 on a
#      1 GiB record file (under 20 ms);
#   3. peak resident memory on a 1 GiB record and on a 64 MiB line without LF, and on the 1 GiB
#      record with context, -B 10000, -n, --json, --output=otlp and colour (at most 3 MiB each);
#   4. 10,000 one-line inputs merged: wall time and peak resident memory (under 1 s and 64 MiB);
#   5. --follow: the processor time used while idle (none), and the latency from a line's write
#      to its display over FOLLOW_LINES lines written 20 ms apart, first to job.stdout alone
#      while job.stderr is quiet (median under 10 ms), then alternating between the two files.
# Each time is the best of BENCH_REPS runs (default 5). A report: it exits 0 even when a target
# is missed (the row says FAIL), non-zero only when it cannot measure.
set -euo pipefail
export LC_ALL=C

readonly LINES=2500000
readonly RSS_LIMIT_KIB=3072
readonly TAIL_LIMIT_S=0.020
readonly FOLLOW_LINES=200
readonly FOLLOW_MEDIAN_LIMIT_MS=10
readonly MANY_INPUTS=10000
readonly MANY_LIMIT_S=1
readonly MANY_LIMIT_KIB=65536
REPS=${BENCH_REPS:-5}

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
}

# Runs each contender once per round, REPS rounds, so that a change in the machine's load falls on
# all of them alike; BEST[name] is each one's best wall time in seconds.
declare -A BEST
race() {  # race NAME=COMMAND...
  local round entry name start end t
  for ((round = 0; round < REPS; round++)); do
    for entry in "$@"; do
      name=${entry%%=*}
      start=$EPOCHREALTIME
      eval "${entry#*=}" >/dev/null
      end=$EPOCHREALTIME
      t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.3f", b - a }')
      if [ -z "${BEST[$name]:-}" ] || awk -v t="$t" -v b="${BEST[$name]}" 'BEGIN { exit !(t < b) }'; then
        BEST[$name]=$t
      fi
    done
  done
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
  local line="2026/12/16 09:30:00.123456789 $(printf '%049d' 0)"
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
  "grep_all='$VIEW' -e 00000 '$data'" "grep_none='$VIEW' -e xyz '$data'"
t_sort=${BEST[sort]}
t_utc=${BEST[utc]}
t_local=${BEST[local]}
t_elapsed=${BEST[elapsed]}
printf '%-34s %8s s\n' "sort -m -s -k1,2" "$t_sort"
printf '%-34s %8s s  %5.2fx faster than sort  %s (target 3x)\n' "chronicle-view (utc, marks)" "$t_utc" \
  "$(awk -v a="$t_sort" -v b="$t_utc" 'BEGIN { print a / b }')" "$(verdict "$t_sort >= 3 * $t_utc")"
for row in "local:$t_local" "elapsed:$t_elapsed"; do
  printf '%-34s %8s s  %5.2fx of utc  %s (target 1.3x)\n' "chronicle-view --time=${row%%:*}" "${row#*:}" \
    "$(awk -v a="${row#*:}" -v b="$t_utc" 'BEGIN { print a / b }')" "$(verdict "${row#*:} <= 1.3 * $t_utc")"
done

for row in "--json:${BEST[json]}" "--output=otlp:${BEST[otlp]}" "-e 00000 (every line):${BEST[grep_all]}" \
  "-e xyz (no line):${BEST[grep_none]}"; do
  printf '%-34s %8s s  %5.2fx of utc  %s (target 1.5x)\n' "chronicle-view ${row%%:*}" "${row##*:}" \
    "$(awk -v a="${row##*:}" -v b="$t_utc" 'BEGIN { print a / b }')" "$(verdict "${row##*:} <= 1.5 * $t_utc")"
done

echo "== -n 20 on a 1 GiB record (best of $REPS)"
[ -s "$data/gib" ] || one_gib >"$data/gib" || [ -s "$data/gib" ]  # yes(1) ends by SIGPIPE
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
# writing; the reader of the view's output notes the moment each line reaches it.
follow_check() {
  local dir=$data/follow
  rm -rf "$dir"
  mkdir -p "$dir"
  python3 - "$VIEW" "$dir" "$FOLLOW_LINES" "$FOLLOW_MEDIAN_LIMIT_MS" <<'PY'
import os, statistics, subprocess, sys, threading, time

view, folder, count, limit_ms = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
paths = [os.path.join(folder, name) for name in ("job.stdout", "job.stderr")]
for path in paths:
    open(path, "w").close()
proc = subprocess.Popen([view, "--follow", "--time=none", folder], stdout=subprocess.PIPE)
shown = {}
def read():
    for line in proc.stdout:
        shown[line.split()[-1].decode()] = time.time_ns()
reader = threading.Thread(target=read)
reader.start()
time.sleep(0.5)
def ticks():
    fields = open(f"/proc/{proc.pid}/stat").read().rsplit(")", 1)[1].split()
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
        time.sleep(0.02)
    time.sleep(0.5)
    delays = sorted((shown[k] - sent[k]) / 1e6 for k in sent if k in shown)
    return delays, len(sent)
results = [("stdout alone", run("alone", lambda i: 0)), ("alternating", run("alternating", lambda i: i % 2))]
proc.terminate()
proc.wait()
reader.join()
print("%-34s %8d ticks  %s (target 0)" % ("idle for 2 s", idle, "OK" if idle == 0 else "FAIL"))
for label, (delays, sent) in results:
    if not delays:
        print("%-34s  no line shown  FAIL" % label)
        continue
    median = statistics.median(delays)
    ok = median < limit_ms and len(delays) == sent
    print("%-34s %8.2f ms median, %.2f ms at most  %s (target median %g ms; %d of %d lines shown)"
          % ("latency, " + label, median, delays[-1], "OK" if ok else "FAIL", limit_ms, len(delays), sent))
PY
}

echo "== --follow"
follow_check
