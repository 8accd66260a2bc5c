#!/bin/bash
# Heavy load runs on the built tools in BUILD_DIR (default build/release):
#  1. a GiB through task-chronicle, half on each of the job's streams at once, checked byte for
#     byte (stamps removed) on the tool's stdout and stderr and in job.stdout and job.stderr,
#     with the tool's peak resident memory at most 3 MiB;
#  2. short runs of each tool, several at a time, each checked exactly (output and status);
#  3. a slow reader behind each stamping tool (pv -L): every line the child wrote before it ended
#     arrives, and task-chronicle's job.stdout holds the same;
#  4. chronicle-view on 10,000 one-line inputs whose stamps run against the order of their names,
#     under a soft descriptor limit of 1,024: every line in stamp order, its mark the input's.
# Prints the figures; exits non-zero on any mismatch.
#
# SOAK_BYTES (bytes per stream, 512 MiB by default) and SOAK_RUNS (runs per tool, 200) scale it.
set -u -o pipefail

build=${1:-build/release}
bin=$(cd "$build/bin" 2>/dev/null && pwd) || { echo "soak: no $build/bin; build first" >&2; exit 2; }
for tool in stream-chronicle task-chronicle sealed-exec seal-value chronicle-view soakload; do
  [ -x "$bin/$tool" ] || { echo "soak: $bin/$tool is missing; build first" >&2; exit 2; }
done
bytes=${SOAK_BYTES:-536870912}
runs=${SOAK_RUNS:-200}
rss_limit_kib=3072

# The job files are files by design: keep them in memory when a tmpfs has room for them.
base=/tmp
if [ -d /dev/shm ] && [ -w /dev/shm ] &&
   [ "$(df -Pk /dev/shm | awk 'NR==2 {print $4}')" -gt $((bytes * 3 / 1024)) ]; then
  base=/dev/shm
fi
work=$(mktemp -d "$base/soak.XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "soak: FAIL: $*" >&2
  failures=$((failures + 1))
}

# --- 1. A GiB through both streams at once --------------------------------------------------
mkdir "$work/job"
mkfifo "$work/stdout" "$work/stderr"
"$bin/soakload" check "$bytes" out <"$work/stdout" >"$work/stdout.check" & stdout_checker=$!
"$bin/soakload" check "$bytes" err <"$work/stderr" >"$work/stderr.check" & stderr_checker=$!
start=$(date +%s.%N)
"$bin/task-chronicle" "$work/job" "$bin/soakload" write "$bytes" \
  3>"$work/report" >"$work/stdout" 2>"$work/stderr" &
tool=$!
# VmHWM of the tool itself, read until it ends: the high-water mark only grows, so the last
# reading is its peak but for the final moments. (GNU time's %M is no substitute: it reports
# the rusage that wait4 returns, which folds in the maximum of every descendant the tool has
# reaped, here the load writer.) Readings taken before the exec belong to the shell and are
# skipped by the name check.
peak_kib=0
while kill -0 "$tool" 2>/dev/null; do
  reading=$(awk '$1 == "Name:" {name = $2} $1 == "VmHWM:" && name == "task-chronicle" {print $2}' \
    "/proc/$tool/status" 2>/dev/null)
  [ -n "$reading" ] && peak_kib=$reading
  sleep 0.05
done
wait "$tool"
status=$?
wait "$stdout_checker" || fail "tool stdout differs from what the job wrote"
wait "$stderr_checker" || fail "tool stderr differs from what the job wrote"
seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {print b - a}')
[ "$status" -eq 0 ] || fail "task-chronicle ended with status $status"
"$bin/soakload" check "$bytes" out <"$work/job/job.stdout" >"$work/stdout.file.check" ||
  fail "job.stdout differs from what the job wrote"
"$bin/soakload" check "$bytes" err <"$work/job/job.stderr" >"$work/stderr.file.check" ||
  fail "job.stderr differs from what the job wrote"
cmp -s "$work/stdout.check" "$work/stdout.file.check" || fail "job.stdout and the tool's stdout differ"
cmp -s "$work/stderr.check" "$work/stderr.file.check" || fail "job.stderr and the tool's stderr differ"
report_size=$(stat -c %s "$work/report")
our_pid=$(od -An -N8 -t d8 --endian=big "$work/report" | tr -d ' ')
[ "$report_size" -eq 16 ] && [ "$our_pid" = "$tool" ] || fail "PID report: $report_size bytes, first field $our_pid, tool $tool"
[ "$peak_kib" -gt 0 ] || fail "no reading of the tool's peak resident memory"
[ "$peak_kib" -le "$rss_limit_kib" ] || fail "task-chronicle peak RSS ${peak_kib} KiB > ${rss_limit_kib} KiB"
read -r out_lines out_relayed <"$work/stdout.check"
read -r err_lines err_relayed <"$work/stderr.check"
printf 'soak: %d bytes through task-chronicle (%d per stream; %s + %s lines; %s + %s bytes relayed) in %.1f s\n' \
  $((2 * bytes)) "$bytes" "${out_lines:-?}" "${err_lines:-?}" "${out_relayed:-?}" "${err_relayed:-?}" "$seconds"
printf 'soak: task-chronicle peak RSS %d KiB (limit %d KiB)\n' "$peak_kib" "$rss_limit_kib"
rm -rf "$work/job" "$work/report"

# --- 2. Short runs, several at a time -------------------------------------------------------
# Each run prints "ok" or a reason; stamps are removed, a line without one is marked.
unstamp() { sed -E 's#^[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{9} ##;t;s#^#NO STAMP: #'; }
script='printf "o%s\n" "$1"; printf "e%s\r\n" "$1" >&2; printf "$$\n"; printf "tail%s" "$1"; exit $(($1 % 7))'

short_stream() {
  local i=$1
  local dir="$work/short/s$i"
  mkdir -p "$dir"
  "$bin/stream-chronicle" sh -c "$script" sh "$i" >"$dir/out" 2>"$dir/err"
  local status=$? job
  job=$(unstamp <"$dir/out" | sed -n 2p)
  [ "$status" -eq $((i % 7)) ] || { echo "stream-chronicle $i: status $status"; return; }
  [ "$(unstamp <"$dir/out")" = "$(printf 'o%s\n%s\ntail%s' "$i" "$job" "$i")" ] || { echo "stream-chronicle $i: stdout"; return; }
  [ "$(unstamp <"$dir/err")" = "e$i" ] || { echo "stream-chronicle $i: stderr"; return; }
  [ "$(tail -c1 "$dir/out" | od -An -c | tr -d ' ')" = '\n' ] || { echo "stream-chronicle $i: no LF added"; return; }
  echo ok
}

short_task() {
  local i=$1
  local dir="$work/short/t$i"
  mkdir -p "$dir"
  "$bin/task-chronicle" "$dir" sh -c "$script" sh "$i" 3>"$dir/report" >"$dir/out" 2>"$dir/err" &
  local tool=$! status job
  wait "$tool"
  status=$?
  job=$(unstamp <"$dir/out" | sed -n 2p)
  [ "$status" -eq $((i % 7)) ] || { echo "task-chronicle $i: status $status"; return; }
  [ "$(unstamp <"$dir/out")" = "$(printf 'o%s\n%s\ntail%s' "$i" "$job" "$i")" ] || { echo "task-chronicle $i: stdout"; return; }
  [ "$(unstamp <"$dir/err")" = "e$i" ] || { echo "task-chronicle $i: stderr"; return; }
  cmp -s "$dir/out" "$dir/job.stdout" || { echo "task-chronicle $i: job.stdout"; return; }
  cmp -s "$dir/err" "$dir/job.stderr" || { echo "task-chronicle $i: job.stderr"; return; }
  [ "$(od -An -t d8 --endian=big "$dir/report" | xargs)" = "$tool $job" ] || { echo "task-chronicle $i: PID report"; return; }
  echo ok
}

short_sealed() {
  local i=$1
  local dir="$work/short/x$i" a b
  mkdir -p "$dir"
  a=$(printf 'alpha-%s' "$i" | SEALED_EXEC_KEY_FILE="$work/key" "$bin/seal-value") || { echo "seal-value $i"; return; }
  b=$(printf 'beta \\ "%s"' "$i" | SEALED_EXEC_KEY_FILE="$work/key" "$bin/seal-value") || { echo "seal-value $i"; return; }
  printf '{"Environment":[{"Name":"A","Value":"%s"},{"Name":"B","Value":"%s"}],"Stdin":"in\\n%s"}' "$a" "$b" "$i" |
    SEALED_EXEC_KEY_FILE="$work/key" "$bin/sealed-exec" sh -c 'printf "%s|%s|" "$A" "$B"; cat; exit $(($1 % 5))' sh "$i" \
      >"$dir/out" 2>"$dir/err"
  local status=$?
  [ "$status" -eq $((i % 5)) ] || { echo "sealed-exec $i: status $status"; return; }
  [ "$(cat "$dir/out"; echo .)" = "$(printf 'alpha-%s|beta \\ "%s"|in\n%s.' "$i" "$i" "$i")" ] || { echo "sealed-exec $i: stdout"; return; }
  [ ! -s "$dir/err" ] || { echo "sealed-exec $i: stderr"; return; }
  echo ok
}

(umask 077 && head -c 32 /dev/urandom | base64 >"$work/key")  # a key file others can read is refused
export bin work script
export -f unstamp short_stream short_task short_sealed
parallel=8
for kind in stream task sealed; do
  results=$(seq 1 "$runs" | xargs -P "$parallel" -I{} bash -c "short_$kind {}")
  ok=$(grep -c '^ok$' <<<"$results")
  case $kind in stream) name=stream-chronicle ;; task) name=task-chronicle ;; sealed) name=sealed-exec ;; esac
  printf 'soak: %s: %d of %d short runs exact, %d at a time\n' "$name" "$ok" "$runs" "$parallel"
  [ "$ok" -eq "$runs" ] || fail "$name: $(grep -v '^ok$' <<<"$results" | head -5 | tr '\n' ';')"
done

# --- 3. A slow reader -----------------------------------------------------------------------
# The child ends with a megabyte still in its pipe; the reader needs about 3 s for the 5 MB that
# this relays, far beyond the one-second grace.
slow_lines=300000
mkdir "$work/slow"
for tool in stream task; do
  case $tool in
    stream) cmd=("$bin/stream-chronicle") ;;
    task) cmd=("$bin/task-chronicle" "$work/slow") ;;
  esac
  start=$(date +%s.%N)
  got=$("${cmd[@]}" sh -c "seq 1 $slow_lines; exit 7" 3>/dev/null | pv -q -L 2m | tee "$work/slow/out" | wc -l;
        echo "${PIPESTATUS[0]}")
  seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {print b - a}')
  lines=$(head -1 <<<"$got") status=$(tail -1 <<<"$got")
  [ "$status" -eq 7 ] || fail "$tool-chronicle behind a slow reader ended with status $status"
  [ "$lines" -eq "$slow_lines" ] || fail "$tool-chronicle behind a slow reader relayed $lines of $slow_lines lines"
  unstamp <"$work/slow/out" | cmp -s - <(seq 1 "$slow_lines") || fail "$tool-chronicle behind a slow reader: lines differ"
  [ "$tool" = stream ] || cmp -s "$work/slow/out" "$work/slow/job.stdout" || fail "task-chronicle behind a slow reader: job.stdout differs"
  printf 'soak: %s-chronicle behind pv -L 2m: %s of %d lines in %.1f s, status %s\n' "$tool" "$lines" "$slow_lines" "$seconds" "$status"
done

# --- 4. Many inputs for the reader ----------------------------------------------------------
many=10000
mkdir "$work/many"
awk -v n="$many" -v dir="$work/many" 'BEGIN {
  for (i = 0; i < n; i++) {
    printf "2026/12/16 09:30:00.%09d line %d\n", n - i, i > (dir "/" i)
    close(dir "/" i)
  }
}'
start=$(date +%s.%N)
(cd "$work/many" && ulimit -Sn 1024 && /usr/bin/time -f %M -o ../many.rss "$bin/chronicle-view" $(seq 0 $((many - 1))) >../many.out)
status=$?
seconds=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN {print b - a}')
[ "$status" -eq 0 ] || fail "chronicle-view on $many inputs ended with status $status"
seq $((many - 1)) -1 0 | awk -v n="$many" '{ printf "2026/12/16 09:30:00.%09d %d: line %d\n", n - $1, $1, $1 }' |
  cmp -s - "$work/many.out" || fail "chronicle-view on $many inputs: lines differ"
printf 'soak: chronicle-view on %d one-line inputs: %.2f s, peak RSS %s KiB, status %s\n' "$many" "$seconds" \
  "$(cat "$work/many.rss")" "$status"

if [ "$failures" -ne 0 ]; then
  echo "soak: $failures failure(s)" >&2
  exit 1
fi
echo "soak: all exact"
