#!/usr/bin/env bash
# Whole-process benchmark of stream-chronicle and task-chronicle, run by `make bench`.
#
#   scripts/bench.sh BUILD_DIR
#
# Measures, side by side in one run, and prints as ratios against the targets:
#   1. throughput: 5,000,000 lines of 80 bytes written by `cat FILE` and relayed to
#      /dev/null, against a plain `cat | cat` relay, `s6-tai64n` and moreutils' `ts`;
#   2. peak resident memory of each tool, on that file and on very long lines;
#   3. start-up cost, against `timeout 10 true` and `env true`.
# It is a report: it exits 0 even when a target is missed (the row says FAIL), and
# non-zero only when it cannot measure at all (missing tools, unusable build).
#
# Knobs (environment): BENCH_REPS (throughput repetitions, default 5), BENCH_TS_REPS
# (default 3, ts is slow), BENCH_STARTUP_RUNS (default 300, split over
# BENCH_STARTUP_ROUNDS, default 3), BENCH_DATA_DIR (where the
# workload files are kept between runs, default BUILD_DIR/../bench-data).
# shellcheck disable=SC2002 # `cat FILE | x` is the workload itself, see the contenders
set -euo pipefail

# EPOCHREALTIME's decimal separator and sort/awk number parsing follow the locale.
export LC_ALL=C

readonly LINES_FULL=5000000      # lines in the throughput workload
readonly LINE_BYTES=80           # bytes per line, LF included
readonly TS_DIVISOR=10           # ts runs on a file this many times smaller
readonly LONG_LINES=100          # long-line workload: this many lines ...
readonly LONG_LINE_BYTES=1048576 # ... of 1 MiB, LF included
readonly NOLF_BYTES=67108864     # 64 MiB without a single LF
readonly STAMP_BYTES=30          # the stamp prefix the tools add to every line
readonly RSS_LIMIT_KIB=3072      # 3 MiB

REPS=${BENCH_REPS:-5}
TS_REPS=${BENCH_TS_REPS:-3}
STARTUP_RUNS=${BENCH_STARTUP_RUNS:-300}
STARTUP_ROUNDS=${BENCH_STARTUP_ROUNDS:-3}

die() {
  echo "bench: $*" >&2
  exit 1
}

note() {
  echo "== $*" >&2
}

# ---------------------------------------------------------------------------
# Set-up

check_prerequisites() {
  local missing=() cmd
  for cmd in s6-tai64n ts hyperfine awk sort head yes timeout env; do
    command -v "$cmd" >/dev/null 2>&1 || missing+=("$cmd")
  done
  # The shell keyword `time` cannot report memory; GNU time can.
  [ -x /usr/bin/time ] || missing+=(/usr/bin/time)
  if [ ${#missing[@]} -gt 0 ]; then
    die "missing: ${missing[*]} (install with: scripts/install-deps.sh --bench; packages s6, moreutils, hyperfine, time)"
  fi
  [ -x "$SC" ] || die "$SC not found or not executable: build first (make bench builds it)"
  [ -x "$TC" ] || die "$TC not found or not executable: build first (make bench builds it)"
}

# A quick look that the binaries really stamp and relay; a tool that drops data would
# otherwise look very fast. Only warns: the numbers are still printed.
sanity_check_tools() {
  local got
  got=$("$SC" printf 'x\n' | wc -c)
  [ "$got" -eq $((STAMP_BYTES + 2)) ] ||
    echo "bench: warning: 'stream-chronicle printf x' wrote $got bytes, expected $((STAMP_BYTES + 2))" >&2
  got=$("$TC" "$OUT_DIR" true 3>&1 >/dev/null | wc -c)
  [ "$got" -eq 16 ] ||
    echo "bench: warning: task-chronicle wrote $got bytes to descriptor 3, expected 16" >&2
}

# make_file PATH SIZE GENERATOR...: runs GENERATOR into PATH unless PATH already has
# exactly SIZE bytes. Writes to a temporary name first so that an interrupted run never
# leaves a short file behind that a later run would take for a finished one.
make_file() {
  local path=$1 size=$2
  shift 2
  if [ -f "$path" ] && [ "$(stat -c %s "$path")" -eq "$size" ]; then
    return
  fi
  note "generating $path"
  "$@" >"$path.tmp"
  [ "$(stat -c %s "$path.tmp")" -eq "$size" ] || die "generated $path.tmp has the wrong size"
  mv -f "$path.tmp" "$path"
}

gen_full() {
  # 79 characters and a LF; `yes | head` writes 400 MB in about a second. yes ends by
  # SIGPIPE when head has enough, which pipefail would take for a failure; the size
  # check in make_file is what tells a good file.
  { yes "$(printf '%0*d' $((LINE_BYTES - 1)) 0)" || true; } | head -n "$LINES_FULL"
}

gen_small() {
  head -n $((LINES_FULL / TS_DIVISOR)) "$FILE_FULL"
}

gen_long() {
  # A single argument is capped at 128 KiB (so no `yes LINE`) and mawk's sprintf at
  # 8 KiB; a hundred rounds of head | tr take a fraction of a second.
  local i
  for ((i = 0; i < LONG_LINES; i++)); do
    head -c $((LONG_LINE_BYTES - 1)) /dev/zero | tr '\0' 'y'
    echo
  done
}

gen_nolf() {
  head -c "$NOLF_BYTES" /dev/zero | tr '\0' 'z'
}

prepare_workloads() {
  mkdir -p "$DATA_DIR"
  FILE_FULL=$DATA_DIR/lines-5M-80B.txt
  FILE_SMALL=$DATA_DIR/lines-500k-80B.txt
  FILE_LONG=$DATA_DIR/lines-100-1MiB.txt
  FILE_NOLF=$DATA_DIR/no-newline-64MiB.txt
  make_file "$FILE_FULL" $((LINES_FULL * LINE_BYTES)) gen_full
  make_file "$FILE_SMALL" $((LINES_FULL * LINE_BYTES / TS_DIVISOR)) gen_small
  make_file "$FILE_LONG" $((LONG_LINES * LONG_LINE_BYTES)) gen_long
  make_file "$FILE_NOLF" "$NOLF_BYTES" gen_nolf
  # Read everything once so that every contender finds the files in the page cache.
  cat "$FILE_FULL" "$FILE_SMALL" "$FILE_LONG" "$FILE_NOLF" >/dev/null
}

# task-chronicle writes a full stamped copy of each stream (550 MB for the throughput
# file). On tmpfs that costs memory bandwidth only; on a disk, background writeback
# would steal CPU from whatever runs next and blur the comparison.
pick_scratch_parent() {
  local avail_kib
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then
    avail_kib=$(df -Pk /dev/shm | awk 'NR == 2 { print $4 }')
    if [ "${avail_kib:-0}" -gt $((2 * 1024 * 1024)) ]; then
      echo /dev/shm
      return
    fi
  fi
  echo "${TMPDIR:-/tmp}"
}

# ---------------------------------------------------------------------------
# Small numeric helpers (bash has integers only)

# median of a space-separated list of numbers
median() {
  tr ' ' '\n' <<<"$1" | awk 'NF' | sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# calc EXPR: evaluates a floating-point expression
calc() {
  awk "BEGIN { printf \"%.6g\", $1 }"
}

# verdict VALUE OP LIMIT -> PASS or FAIL
verdict() {
  awk -v v="$1" -v l="$3" -v op="$2" 'BEGIN {
    ok = (op == "<=") ? (v <= l) : (v >= l)
    print ok ? "PASS" : "FAIL"
  }'
}

# ---------------------------------------------------------------------------
# 1. Throughput

# The contenders, each one complete pipeline. Output goes to /dev/null throughout.
# `cat FILE |` is deliberate (hence SC2002 off at the top): every contender gets its
# input from a separate writer process through a pipe, as the tools get it from their child.
run_plain() { cat "$FILE_FULL" | cat >/dev/null; }
run_stream() { "$SC" cat "$FILE_FULL" >/dev/null; }
run_task() { "$TC" "$OUT_DIR" cat "$FILE_FULL" >/dev/null 3>/dev/null; }
run_s6() { cat "$FILE_FULL" | s6-tai64n >/dev/null; }
# The plain relay that also keeps a copy in a file: the floor for a tool that records its streams.
run_tee() { cat "$FILE_FULL" | tee "$OUT_DIR/tee.out" >/dev/null; }
run_ts() { cat "$FILE_SMALL" | ts >/dev/null; }

# time_us FUNCTION: runs it and leaves its wall time in microseconds in $LAST_US.
# Timed in this shell (no command substitution) so that a failure stops the script.
# The fork of the pipeline costs well under a millisecond against runs of 100 ms and up.
time_us() {
  local t0 t1
  t0=${EPOCHREALTIME//[.,]/}
  "$1" || die "$1 failed (status $?)"
  t1=${EPOCHREALTIME//[.,]/}
  LAST_US=$((t1 - t0))
}

declare -A SAMPLES=()

# One round runs every contender once, so machine noise (another job, frequency changes)
# falls on all sides alike instead of on whichever ran during the disturbance.
bench_throughput() {
  local rep name
  for ((rep = 1; rep <= REPS; rep++)); do
    note "throughput round $rep/$REPS"
    for name in plain stream task tee s6 ts; do
      if [ "$name" = ts ] && [ "$rep" -gt "$TS_REPS" ]; then
        continue
      fi
      time_us "run_$name"
      SAMPLES[$name]+="$LAST_US "
      # Drop the job files now, outside the timing, so that the next run's truncation
      # does not pay for freeing 550 MB.
      rm -f "$OUT_DIR/job.stdout" "$OUT_DIR/job.stderr" "$OUT_DIR/tee.out"
    done
  done
}

# Checks once that the relay carries all the bytes, each line with its stamp.
check_relay_volume() {
  local got want=$((LINES_FULL * (LINE_BYTES + STAMP_BYTES)))
  got=$("$SC" cat "$FILE_FULL" | wc -c)
  [ "$got" -eq "$want" ] ||
    echo "bench: warning: stream-chronicle relayed $got bytes of the throughput file, expected $want" >&2
}

# ---------------------------------------------------------------------------
# 2. Peak resident memory
#
# GNU time's %M is not the tool's own figure: time gets it from wait4(), whose rusage
# for the tool covers the tool *and its waited-for descendants*, so it reports
# max(tool, child); for a fork-then-exec it also covers the image before exec. Here the
# child is `cat` (about 1.7 MiB dynamically linked), which may well be larger than a
# statically linked tool, and then %M would just be cat's figure. It is still an upper
# bound for the tool in that run, so it is printed beside the exact figure as a
# cross-check (the two runs differ a little: the VmHWM run has an idle tail and a shell
# as the child, so the figures may differ by a few pages either way).
#
# The exact figure is VmHWM in /proc/PID/status: the high-water mark of the resident set
# of that one process's address space since its exec. It is read by the child itself:
# the tool runs `sh -c 'cat FILE; sleep; read /proc/$PPID/status'`, so when the
# relay is over but the tool is still alive (waiting for its child), the child reads
# the tool's status. The sleep lets the tool drain what is still in the pipe first.
# The child also records the parent's name, so that a tool that ran the program
# through some intermediate process is noticed rather than measured wrongly.

# hwm_kib TOOL FILE -> prints the tool's VmHWM in KiB, or "n/a"
hwm_kib() {
  local tool=$1 file=$2 report=$SCRATCH/status.$RANDOM
  local -a cmd=("$SC")
  [ "$tool" = task ] && cmd=("$TC" "$OUT_DIR")
  # shellcheck disable=SC2016 # $1, $2, $PPID belong to the inner shell
  "${cmd[@]}" sh -c 'cat -- "$1"; sleep 0.3; cat "/proc/$PPID/status" >"$2"' sh "$file" "$report" \
    >/dev/null 3>/dev/null || die "$tool failed on $file"
  rm -f "$OUT_DIR/job.stdout" "$OUT_DIR/job.stderr"
  local name expect
  name=$(awk '$1 == "Name:" { print $2 }' "$report")
  expect=$(basename "${cmd[0]}")
  # The kernel keeps the first 15 bytes of a command name.
  if [ "$name" != "${expect:0:15}" ]; then
    echo "bench: warning: the child's parent is '$name', not ${expect}: no RSS figure" >&2
    echo n/a
    return
  fi
  awk '$1 == "VmHWM:" { print $2 }' "$report"
}

# time_kib COMMAND... -> GNU time's %M for the plain command (upper bound, see above)
time_kib() {
  local out=$SCRATCH/time.$RANDOM
  /usr/bin/time -o "$out" -f %M "$@" >/dev/null 3>/dev/null || die "$* failed"
  rm -f "$OUT_DIR/job.stdout" "$OUT_DIR/job.stderr"
  tail -n 1 "$out"
}

declare -A HWM=() TIMEM=() CATM=()

bench_memory() {
  local label file
  for label in full long nolf; do
    case $label in
      full) file=$FILE_FULL ;;
      long) file=$FILE_LONG ;;
      nolf) file=$FILE_NOLF ;;
    esac
    note "memory: $label"
    HWM[stream.$label]=$(hwm_kib stream "$file")
    HWM[task.$label]=$(hwm_kib task "$file")
    TIMEM[stream.$label]=$(time_kib "$SC" cat "$file")
    TIMEM[task.$label]=$(time_kib "$TC" "$OUT_DIR" cat "$file")
    CATM[$label]=$(time_kib cat "$file")
  done
}

# ---------------------------------------------------------------------------
# 3. Start-up
#
# hyperfine -N runs each command without a shell, so only the command's own fork, exec
# and wait are timed. hyperfine runs one command's batch after the other, so a burst of
# load would fall on one contender only: the runs are split into rounds, the order
# reversed every other round, and each command's figure is the mean of its round means
# (all rounds have the same number of runs, so that is the mean over all runs).
# Means come from --export-csv (a plain table awk can read); the JSON exports are kept
# for anyone who wants the full distribution.
# task-chronicle needs descriptor 3: hyperfine's children inherit it from here.

declare -A START=()

# hyperfine_round N CSV JSON NAME=COMMAND...: one hyperfine run over the given commands.
# On a busy machine hyperfine has been seen to stop with a bogus "setup command" error
# on `env true`; another attempt is cheap, and a real failure fails every time.
hyperfine_round() {
  local runs=$1 csv=$2 json=$3 pair attempt
  shift 3
  local -a args=()
  for pair in "$@"; do
    args+=(-n "${pair%%=*}" "${pair#*=}")
  done
  for attempt in 1 2 3; do
    if hyperfine -N --style basic --warmup 20 --runs "$runs" \
      --export-csv "$csv" --export-json "$json" "${args[@]}" 3>/dev/null >&2; then
      return
    fi
    [ "$attempt" -lt 3 ] || die "hyperfine failed three times"
    note "hyperfine failed, trying again"
    sleep 1
  done
}

bench_startup() {
  local runs=$(((STARTUP_RUNS + STARTUP_ROUNDS - 1) / STARTUP_ROUNDS))
  note "start-up: hyperfine, $STARTUP_ROUNDS rounds of $runs runs per command"
  # hyperfine -N splits the command line shell-style: quote paths for it.
  local -a cmds=(
    "env=env true"
    "timeout=timeout 10 true"
    "stream=$(printf '%q' "$SC") true"
    "task=$(printf '%q %q' "$TC" "$OUT_DIR") true"
  )
  local -a reversed=("${cmds[3]}" "${cmds[2]}" "${cmds[1]}" "${cmds[0]}")
  local round csv name mean
  declare -A sum=()
  for ((round = 1; round <= STARTUP_ROUNDS; round++)); do
    csv=$RESULTS_DIR/startup.$round.csv
    if ((round % 2)); then
      hyperfine_round "$runs" "$csv" "$RESULTS_DIR/startup.$round.json" "${cmds[@]}"
    else
      hyperfine_round "$runs" "$csv" "$RESULTS_DIR/startup.$round.json" "${reversed[@]}"
    fi
    while IFS=, read -r name mean _; do
      [ "$name" = command ] && continue
      sum[$name]=$(calc "${sum[$name]:-0} + $mean")
    done <"$csv"
  done
  for name in "${!sum[@]}"; do
    START[$name]=$(calc "${sum[$name]} / $STARTUP_ROUNDS")
  done
  STARTUP_RUNS_DONE=$((runs * STARTUP_ROUNDS))
  rm -f "$OUT_DIR/job.stdout" "$OUT_DIR/job.stderr"
}

# ---------------------------------------------------------------------------
# Report

row() {
  printf '%-44s %12s %12s %8s %8s  %s\n' "$@"
}

ms() { calc "$1 / 1000" | awk '{ printf "%.1f ms", $1 }'; }

print_report() {
  local plain stream task tee s6 ts_small ts_scaled r
  plain=$(median "${SAMPLES[plain]}")
  stream=$(median "${SAMPLES[stream]}")
  task=$(median "${SAMPLES[task]}")
  tee=$(median "${SAMPLES[tee]}")
  s6=$(median "${SAMPLES[s6]}")
  ts_small=$(median "${SAMPLES[ts]}")
  ts_scaled=$(calc "$ts_small * $TS_DIVISOR")

  echo
  echo "Throughput: $LINES_FULL lines of $LINE_BYTES bytes from 'cat FILE' to /dev/null;"
  echo "wall time, median of $REPS interleaved rounds (ts: $TS_REPS rounds on $((LINES_FULL / TS_DIVISOR)) lines, times $TS_DIVISOR)."
  row "measure" "tool" "reference" "ratio" "target" "result"
  row "--------------------------------------------" "------------" "------------" "--------" "--------" "------"
  r=$(calc "$stream / $plain")
  row "stream-chronicle vs cat | cat" "$(ms "$stream")" "$(ms "$plain")" "$(printf '%.2f' "$r")" "<= 2.0" "$(verdict "$r" '<=' 2.0)"
  r=$(calc "$task / $plain")
  row "task-chronicle vs cat | cat" "$(ms "$task")" "$(ms "$plain")" "$(printf '%.2f' "$r")" "-" "info"
  r=$(calc "$task / $tee")
  row "task-chronicle vs cat | tee FILE" "$(ms "$task")" "$(ms "$tee")" "$(printf '%.2f' "$r")" "<= 2.0" "$(verdict "$r" '<=' 2.0)"
  r=$(calc "$task / $stream")
  row "task-chronicle vs stream-chronicle" "$(ms "$task")" "$(ms "$stream")" "$(printf '%.2f' "$r")" "-" "info"
  r=$(calc "$s6 / $stream")
  row "speed-up over cat | s6-tai64n" "$(ms "$stream")" "$(ms "$s6")" "$(printf '%.2fx' "$r")" ">= 3x" "$(verdict "$r" '>=' 3.0)"
  r=$(calc "$ts_scaled / $stream")
  row "speed-up over cat | ts (scaled x$TS_DIVISOR)" "$(ms "$stream")" "$(ms "$ts_scaled")" "$(printf '%.1fx' "$r")" "-" "info"
  # The raw rounds, so that a reader can judge the noise behind each median.
  local name
  for name in plain stream task tee s6 ts; do
    printf '  %-7s rounds (ms):%s\n' "$name" \
      "$(tr ' ' '\n' <<<"${SAMPLES[$name]}" | awk 'NF { printf " %.1f", $1 / 1000 }')"
  done

  echo
  echo "Peak resident memory, KiB: the tool's own VmHWM (the figure judged), then GNU time %M"
  echo "of a plain run (max over the tool and its child) and %M of 'cat FILE' alone."
  printf '%-44s %10s %10s %10s %8s  %s\n' "tool, workload" "VmHWM" "time %M" "cat %M" "target" "result"
  printf '%-44s %10s %10s %10s %8s  %s\n' "--------------------------------------------" "----------" "----------" "----------" "--------" "------"
  local tool label desc v res
  for tool in stream task; do
    for label in full long nolf; do
      case $label in
        full) desc="$LINES_FULL x $LINE_BYTES B" ;;
        long) desc="$LONG_LINES x 1 MiB" ;;
        nolf) desc="64 MiB, no LF" ;;
      esac
      v=${HWM[$tool.$label]}
      if [ "$v" = n/a ]; then res=FAIL; else res=$(verdict "$v" '<=' "$RSS_LIMIT_KIB"); fi
      printf '%-44s %10s %10s %10s %8s  %s\n' "$tool-chronicle, $desc" "$v" "${TIMEM[$tool.$label]}" \
        "${CATM[$label]}" "<= $RSS_LIMIT_KIB" "$res"
    done
  done

  echo
  echo "Start-up: hyperfine -N, $STARTUP_RUNS_DONE runs in $STARTUP_ROUNDS rounds, 20 warm-up runs each; ratios of means."
  row "measure" "tool" "reference" "ratio" "target" "result"
  row "--------------------------------------------" "------------" "------------" "--------" "--------" "------"
  local t ref
  for t in stream task; do
    r=$(calc "${START[$t]} / ${START[timeout]}")
    row "$t-chronicle true vs timeout 10 true" "$(ms "$(calc "${START[$t]} * 1e6")")" \
      "$(ms "$(calc "${START[timeout]} * 1e6")")" "$(printf '%.2f' "$r")" "<= 1.0" "$(verdict "$r" '<=' 1.0)"
    r=$(calc "${START[$t]} / ${START[env]}")
    ref=$(ms "$(calc "${START[env]} * 1e6")")
    row "$t-chronicle true vs env true" "$(ms "$(calc "${START[$t]} * 1e6")")" "$ref" \
      "$(printf '%.2f' "$r")" "<= 1.2" "$(verdict "$r" '<=' 1.2)"
  done
  echo
  echo "Start-up raw results: $RESULTS_DIR/startup.*.json"
}

# ---------------------------------------------------------------------------

main() {
  [ $# -eq 1 ] || die "usage: scripts/bench.sh BUILD_DIR"
  local build_dir
  build_dir=$(cd "$1" 2>/dev/null && pwd) || die "no such build directory: $1"
  SC=$build_dir/bin/stream-chronicle
  TC=$build_dir/bin/task-chronicle
  DATA_DIR=${BENCH_DATA_DIR:-$(dirname "$build_dir")/bench-data}
  RESULTS_DIR=$build_dir/bench-results
  check_prerequisites

  SCRATCH=$(mktemp -d "$(pick_scratch_parent)/chronicle-bench.XXXXXX")
  trap 'rm -rf "$SCRATCH"' EXIT
  OUT_DIR=$SCRATCH/out
  mkdir -p "$OUT_DIR" "$RESULTS_DIR"

  local started=$SECONDS
  sanity_check_tools
  prepare_workloads
  check_relay_volume
  bench_throughput
  bench_memory
  bench_startup
  print_report
  echo "Benchmark took $((SECONDS - started)) s."
}

main "$@"
