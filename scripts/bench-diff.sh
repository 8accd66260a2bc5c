#!/usr/bin/env bash
# Whole-process benchmark of chronicle-view --diff, run by `make bench`.
#
#   scripts/bench-diff.sh BUILD_DIR
#
# Two records of 1,000,000 lines each (about 70 bytes, every line unlike its neighbours) with 1%
# of the lines changed, compared side by side with GNU diff on the same two texts with the
# stamps cut off (cut -c31-): at most 2 s, at most 64 MiB resident, and no slower than GNU diff.
# Then 1,000,000 lines against an empty record, and two records with no line in common, within
# the same bounds; and --diff-time and -o json on the first pair. Each time is the best of
# BENCH_REPS runs (default 5). A report: it exits 0 even when a target is missed (the row says
# FAIL), non-zero only when it cannot measure.
set -euo pipefail
export LC_ALL=C

readonly LINES=1000000
readonly LIMIT_S=2
readonly LIMIT_KIB=65536
REPS=${BENCH_REPS:-5}

if [ $# -ne 1 ]; then
  echo "usage: $0 BUILD_DIR" >&2
  exit 2
fi
VIEW=$1/bin/chronicle-view
[ -x "$VIEW" ] || { echo "bench-diff: $VIEW not found: build first" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "bench-diff: /usr/bin/time (Debian package time) is needed" >&2; exit 1; }
data=${BENCH_DATA_DIR:-$1/../bench-data}/diff
mkdir -p "$data"

# OLD, NEW (1% of the lines changed, the stamps half a second later), OTHER (no line in common)
# and EMPTY, each a directory with job.stdout and an empty job.stderr.
make_records() {
  [ -s "$data/other/job.stdout" ] && return
  echo "== writing the records ($LINES lines each)" >&2
  for d in old new other empty; do mkdir -p "$data/$d" && : >"$data/$d/job.stderr"; done
  : >"$data/empty/job.stdout"
  awk -v n="$LINES" -v dir="$data" 'BEGIN {
    srand(26)
    split("compiling linking checking testing caching fetching packing", verb, " ")
    for (i = 0; i < n; i++) {
      word = ""
      for (k = 0; k < 12; k++) word = word sprintf("%c", 103 + int(rand() * 20))
      text = sprintf("%s src/%s/unit_%d.c %s", verb[1 + i % 7], word, i % 97, word)
      ns = i * 1000
      for (side = 0; side < 3; side++) {
        t = ns + (side == 1 ? 500000000 : 0)
        s = int(t / 1000000000)
        stamp = sprintf("2026/12/17 10:%02d:%02d.%09d", int(s / 60), s % 60, t % 1000000000)
        shown = text
        if (side == 1 && rand() < 0.01) shown = text " changed"
        if (side == 2) shown = text " other"
        print stamp " " shown > (dir "/" (side == 0 ? "old" : side == 1 ? "new" : "other") "/job.stdout")
      }
    }
  }'
  cut -c31- "$data/old/job.stdout" >"$data/old.txt"
  cut -c31- "$data/new/job.stdout" >"$data/new.txt"
  sync
}

# The best time (s) and the largest resident size (KiB) of REPS runs of a command, its output
# thrown away: "SECONDS KIB".
measure() {
  local best="" most=0 t kib report="$data/time.out"
  for _ in $(seq "$REPS"); do
    # diff and chronicle-view --diff exit 1 when the texts differ.
    /usr/bin/time -f '%e %M' -o "$report" "$@" >/dev/null 2>&1 || true
    read -r t kib < <(tail -n 1 "$report")
    if [ -z "$best" ] || awk -v a="$t" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$t; fi
    [ "$kib" -gt "$most" ] && most=$kib
  done
  echo "$best $most"
}

verdict() { awk "BEGIN { exit !($1) }" && echo ok || echo FAIL; }

row() {  # row NAME SECONDS KIB [GNU_SECONDS]
  local vs="" ok="$2 <= $LIMIT_S && $3 <= $LIMIT_KIB"
  if [ $# -ge 4 ]; then
    vs=$(printf ', GNU diff %s s' "$4")
    ok="$ok && $2 <= $4"
  fi
  printf '%-40s %6s s %8s KiB%s  %s (target %s s, %s KiB)\n' "$1" "$2" "$3" "$vs" "$(verdict "$ok")" "$LIMIT_S" "$LIMIT_KIB"
}

make_records
# A first run of each reads the files into the page cache.
cat "$data"/*/job.stdout "$data"/*.txt >/dev/null
read -r gnu gnu_kib <<<"$(measure diff "$data/old.txt" "$data/new.txt")"
read -r ours ours_kib <<<"$(measure "$VIEW" --diff "$data/old" "$data/new")"
read -r exact exact_kib <<<"$(measure "$VIEW" --diff --exact "$data/old" "$data/new")"
read -r empty empty_kib <<<"$(measure "$VIEW" --diff "$data/old" "$data/empty")"
read -r other other_kib <<<"$(measure "$VIEW" --diff "$data/old" "$data/other")"
read -r time time_kib <<<"$(measure "$VIEW" --diff-time "$data/old" "$data/new")"
read -r json json_kib <<<"$(measure "$VIEW" --diff -o json "$data/old" "$data/new")"
echo "chronicle-view --diff, best of $REPS runs (GNU diff on the texts without stamps: $gnu s, $gnu_kib KiB)"
row "1% changed" "$ours" "$ours_kib" "$gnu"
row "1% changed, --exact" "$exact" "$exact_kib" "$gnu"
row "against an empty record" "$empty" "$empty_kib"
row "nothing in common" "$other" "$other_kib"
row "1% changed, --diff-time" "$time" "$time_kib"
row "1% changed, -o json" "$json" "$json_kib"
