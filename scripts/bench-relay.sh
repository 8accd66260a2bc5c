#!/usr/bin/env bash
# The relay's costs side by side, run by `make bench` after scripts/bench.sh:
#
#   scripts/bench-relay.sh BUILD_DIR
#
#   1. both outputs one pipe against two pipes: a child writes 2,000,000 lines of 80 bytes on each
#      stream at once, and stream-chronicle relays them to `cat >/dev/null` readers; with one pipe
#      the two relays share a write lock. Target: one pipe within 1.3 times the wall time of two.
#   2. the CPU time of a relay of 5,000,000 lines of 80 bytes (stream-chronicle cat FILE
#      >/dev/null), the time of `cat FILE >/dev/null` alone taken off.
# Figures are medians of BENCH_REPS (default 5) interleaved rounds. It exits 0 when a target is
# missed (the row says FAIL), non-zero only when it cannot measure.
set -euo pipefail
export LC_ALL=C

readonly LINES=2000000
readonly LINES_CPU=5000000
readonly LINE_BYTES=80
readonly SHARED_LIMIT=1.3
REPS=${BENCH_REPS:-5}

die() {
  echo "bench-relay: $*" >&2
  exit 1
}

[ $# -eq 1 ] || die "usage: scripts/bench-relay.sh BUILD_DIR"
SC=$(cd "$1" 2>/dev/null && pwd)/bin/stream-chronicle
[ -x "$SC" ] || die "$SC not found: build first"
[ -x /usr/bin/time ] || die "missing /usr/bin/time (package time)"

WORK=$(mktemp -d "${TMPDIR:-/tmp}/chronicle-bench-relay.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
line=$(printf '%0*d' $((LINE_BYTES - 1)) 0)
{ yes "$line" || true; } | head -n "$LINES" >"$WORK/lines"
{ yes "$line" || true; } | head -n "$LINES_CPU" >"$WORK/lines-cpu"
cat "$WORK/lines" "$WORK/lines-cpu" >/dev/null

# shellcheck disable=SC2016 # $1 belongs to the child's shell
readonly BOTH='cat "$1" >&2 & cat "$1"; wait'

# measure NAME COMMAND...: runs COMMAND under GNU time, appends "wall cpu user" (seconds) to NAME's rows.
measure() {
  local name=$1
  shift
  /usr/bin/time -o "$WORK/time" -f '%e %U %S' "$@"
  awk -v n="$name" '{ printf "%s %s %.3f %s\n", n, $1, $2 + $3, $2 }' "$WORK/time" >>"$WORK/rows"
}
one_pipe() { measure one "$SC" sh -c "$BOTH" sh "$WORK/lines" 2>&1 | cat >/dev/null; }
two_pipes() { { measure two "$SC" sh -c "$BOTH" sh "$WORK/lines" 2>&3 | cat >/dev/null; } 3>&1 1>&2 | cat >/dev/null; }
relay_cpu() { measure relay "$SC" cat "$WORK/lines-cpu" >/dev/null; }
cat_cpu() { measure cat cat "$WORK/lines-cpu" >/dev/null; }

: >"$WORK/rows"
for ((rep = 1; rep <= REPS; rep++)); do
  echo "== relay round $rep/$REPS" >&2
  one_pipe
  two_pipes
  relay_cpu
  cat_cpu
done

# median NAME FIELD (2: wall, 3: cpu, 4: user)
median() {
  awk -v n="$1" -v f="$2" '$1 == n { print $f }' "$WORK/rows" | sort -n |
    awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

one_wall=$(median one 2) one_cpu=$(median one 3) two_wall=$(median two 2) two_cpu=$(median two 3)
ratio=$(awk -v a="$one_wall" -v b="$two_wall" 'BEGIN { printf "%.2f", a / b }')
verdict=$(awk -v r="$ratio" -v l="$SHARED_LIMIT" 'BEGIN { print (r <= l) ? "PASS" : "FAIL" }')
echo
echo "Both outputs one pipe against two pipes: 2 x $LINES lines of $LINE_BYTES bytes, median of $REPS rounds."
printf '%-36s %10s %10s\n' "case" "wall s" "cpu s"
printf '%-36s %10s %10s\n' "one pipe (2>&1)" "$one_wall" "$one_cpu"
printf '%-36s %10s %10s\n' "two pipes" "$two_wall" "$two_cpu"
printf '%-36s %10s %10s  %s\n' "one pipe / two pipes, wall" "$ratio" "<= $SHARED_LIMIT" "$verdict"
echo
echo "CPU of the relay: $LINES_CPU lines of $LINE_BYTES bytes to /dev/null, median of $REPS rounds."
printf '%-36s %10s %10s\n' "case" "cpu s" "user s"
printf '%-36s %10s %10s\n' "stream-chronicle cat FILE" "$(median relay 3)" "$(median relay 4)"
printf '%-36s %10s %10s\n' "cat FILE alone" "$(median cat 3)" "$(median cat 4)"
printf '%-36s %10s %10s\n' "the relay's own" \
  "$(awk -v a="$(median relay 3)" -v b="$(median cat 3)" 'BEGIN { printf "%.3f", a - b }')" \
  "$(awk -v a="$(median relay 4)" -v b="$(median cat 4)" 'BEGIN { printf "%.3f", a - b }')"
