#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer in build/fuzz and runs each for SECONDS, starting
# from its committed corpus in fuzz/corpus/TARGET/. The targets are those fuzz/CMakeLists.txt
# declares (with the longest input each is given, MAX_LEN, 4096 bytes unless declared), so a new
# one is picked up by being declared there with its corpus folder.
#
# After a run, what it found is merged (libFuzzer's -merge=1: only inputs that reach something
# the corpus does not) back into fuzz/corpus/TARGET/, ready to be committed; with --scratch (CI)
# into a copy in build/fuzz/corpus/TARGET/ instead, leaving fuzz/corpus/ as it is. --minimize
# fuzzes nothing: it drops from each committed corpus the merged inputs that the named seeds and
# the other merged inputs already cover.
#
# Prints, per target, the executions in all and per second and how many new inputs the run
# found; fails when any target finds a crash, which it leaves in build/fuzz/findings/TARGET/.
# Targets run FUZZ_JOBS at a time (the number of processors by default).
#
# Usage: scripts/fuzz.sh [--scratch] SECONDS [TARGET...]
#        scripts/fuzz.sh --minimize [TARGET...]
set -euo pipefail

usage() {
  echo "usage: $0 [--scratch] SECONDS [TARGET...]" >&2
  echo "       $0 --minimize [TARGET...]" >&2
  exit 2
}
mode=grow
case "${1:-}" in
  --scratch) mode=scratch; shift ;;
  --minimize) mode=minimize; shift ;;
esac
seconds=0
if [ "$mode" != minimize ]; then
  [ $# -ge 1 ] && [[ $1 =~ ^[0-9]+$ ]] || usage
  seconds=$1
  shift
fi
jobs=${FUZZ_JOBS:-$(nproc)}
[[ $jobs =~ ^[1-9][0-9]*$ ]] || { echo "$0: FUZZ_JOBS must be a positive number" >&2; exit 2; }
cd "$(dirname "$0")/.."

declared=()
while read -r name; do declared+=("$name"); done < <(sed -n 's/^chronicle_fuzz_target(\([A-Za-z0-9_]*\)[ )].*/\1/p' fuzz/CMakeLists.txt)
if [ ${#declared[@]} -eq 0 ]; then
  echo "$0: no fuzz target declared in fuzz/CMakeLists.txt" >&2
  exit 2
fi
names=("$@")
if [ ${#names[@]} -eq 0 ]; then names=("${declared[@]}"); fi
for name in "${names[@]}"; do
  if ! printf '%s\n' "${declared[@]}" | grep -qx -- "$name"; then
    echo "$0: $name is not a fuzz target of fuzz/CMakeLists.txt" >&2
    exit 2
  fi
done

scripts/install-deps.sh --fuzz

build=build/fuzz
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCHRONICLE_FUZZ=ON -DCHRONICLE_STATIC=OFF -DCHRONICLE_WERROR=ON >/dev/null
cmake --build "$build" --target "${names[@]}"

max_len() {
  local len
  len=$(sed -n "s/^chronicle_fuzz_target($1 .*MAX_LEN \([0-9][0-9]*\).*/\1/p" fuzz/CMakeLists.txt)
  echo "${len:-4096}"
}
count() { find "$1" -maxdepth 1 -type f | wc -l; }
# The options every run of a target takes, fuzzing and merging alike.
options() { echo "-max_len=$(max_len "$1") -timeout=10 -rss_limit_mb=2048"; }

# Merges the inputs of FROM that reach something new into INTO; prints how many it added.
merge() {
  local name=$1 into=$2 from=$3 log=$4 before
  before=$(count "$into")
  # shellcheck disable=SC2046  # the options are words
  "$build/bin/$name" -merge=1 $(options "$name") "$into" "$from" >>"$log" 2>&1 || return 1
  echo $(($(count "$into") - before))
}

# Fuzzes one target; its one-line result lands in $build/results/TARGET.
fuzz_one() {
  local name=$1 work=$build/work/$1 findings=$build/findings/$1 log=$build/$1.log
  local result=$build/results/$1 corpus=fuzz/corpus/$1 into status=0 execs rate added
  rm -rf "$work" "$findings"
  mkdir -p "$work" "$findings" "$corpus"
  : >"$log"
  # The run adds to a copy, so that only the merge below decides what joins a corpus.
  cp -rp "$corpus"/. "$work"/
  # shellcheck disable=SC2046
  "$build/bin/$name" "$work" -max_total_time="$seconds" $(options "$name") -print_final_stats=1 \
    -artifact_prefix="$findings"/ >>"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  if [ "$status" -ne 0 ]; then
    echo "$name: FAILED (exit $status) after ${execs:-?} executions, see $log and $findings/" >"$result"
    return
  fi
  into=$corpus
  if [ "$mode" = scratch ]; then
    into=$build/corpus/$name
    rm -rf "$into"
    mkdir -p "$into"
    cp -rp "$corpus"/. "$into"/
  fi
  if ! added=$(merge "$name" "$into" "$work" "$log"); then
    echo "$name: FAILED to merge into $into, see $log" >"$result"
    return
  fi
  echo "$name: ${execs:-?} executions (${rate:-?} per second), no crash; $added new inputs into $into ($(count "$into") in all)" >"$result"
}

# Takes the merged inputs (named as libFuzzer names them) out of the committed corpus and merges
# back those that the rest does not cover.
minimize_one() {
  local name=$1 corpus=fuzz/corpus/$1 log=$build/$1.log held=$build/minimize/$1 before kept
  : >"$log"
  rm -rf "$held"
  mkdir -p "$held"
  before=$(count "$corpus")
  find "$corpus" -maxdepth 1 -type f -regextype posix-extended -regex '.*/[0-9a-f]{40}' -exec mv -t "$held" {} +
  if ! merge "$name" "$corpus" "$held" "$log" >/dev/null; then
    mv -n "$held"/* "$corpus"/ 2>/dev/null || true
    echo "$name: FAILED to minimize, see $log" >"$build/results/$name"
    return
  fi
  kept=$(count "$corpus")
  echo "$name: $before inputs, $kept after minimizing" >"$build/results/$name"
}

rm -rf "$build/results"
mkdir -p "$build/results"
running=0
for name in "${names[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  if [ "$mode" = minimize ]; then
    echo "== $name: minimizing fuzz/corpus/$name"
    minimize_one "$name" &
  else
    echo "== $name: $seconds s from fuzz/corpus/$name ($(count fuzz/corpus/"$name") inputs)"
    fuzz_one "$name" &
  fi
  running=$((running + 1))
done
wait

failed=0
summary=()
for name in "${names[@]}"; do
  line=$(cat "$build/results/$name" 2>/dev/null || echo "$name: FAILED, no result (see $build/$name.log)")
  if [[ $line == *FAILED* ]]; then
    failed=1
    echo "-- the end of $build/$name.log" >&2
    tail -n 40 "$build/$name.log" >&2
  fi
  summary+=("$line")
done

if [ "$mode" = minimize ]; then
  echo "== minimizing summary"
else
  echo "== fuzzing summary ($seconds s per target, $jobs at a time)"
fi
printf '%s\n' "${summary[@]}"
if [ "$mode" != scratch ] && [ -n "$(git status --porcelain -- fuzz/corpus 2>/dev/null)" ]; then
  echo "The corpora in fuzz/corpus/ changed: commit them (git add fuzz/corpus)."
fi
exit "$failed"
