#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer in build/fuzz and runs each for SECONDS on a
# scratch copy of its seed corpus. The targets are those fuzz/CMakeLists.txt declares, so a new
# one is picked up by being declared there. Prints the executions of each, in all and per second; fails when any
# target finds a crash, which it leaves in build/fuzz/findings/<target>/.
set -euo pipefail

if [ $# -ne 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: $0 SECONDS" >&2
  exit 2
fi
seconds=$1
cd "$(dirname "$0")/.."

scripts/install-deps.sh --fuzz

build=build/fuzz
CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCHRONICLE_FUZZ=ON -DCHRONICLE_STATIC=OFF -DCHRONICLE_WERROR=ON >/dev/null

# Every target, and the longest input each is given: 4096 bytes unless it needs more room (the
# line cutter for several fragments, the decoder for nesting past its limit of 10000, the record
# reader for lines past its buffer).
names=()
while read -r name; do names+=("$name"); done < <(sed -n 's/^chronicle_fuzz_target(\([A-Za-z0-9_]*\) .*/\1/p' fuzz/CMakeLists.txt)
if [ ${#names[@]} -eq 0 ]; then
  echo "$0: no fuzz target declared in fuzz/CMakeLists.txt" >&2
  exit 2
fi
declare -A max_lens=([line_scanner_fuzz]=16384 [input_document_fuzz]=16384 [record_reader_fuzz]=16384)
cmake --build "$build" --target "${names[@]}"

failed=0
summary=()
for name in "${names[@]}"; do
  max_len=${max_lens[$name]:-4096}
  work=$build/work/$name
  findings=$build/findings/$name
  rm -rf "$work"
  mkdir -p "$work" "$findings"
  # A scratch copy, so what the run adds never lands in the committed corpus.
  if [ -d fuzz/corpus/"$name" ]; then cp fuzz/corpus/"$name"/* "$work"/; fi
  log=$build/$name.log
  echo "== $name: $seconds s"
  status=0
  "$build"/bin/"$name" "$work" -max_total_time="$seconds" -max_len="$max_len" -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$findings"/ >"$log" 2>&1 || status=$?
  execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
  rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)
  if [ "$status" -ne 0 ]; then
    failed=1
    tail -n 40 "$log" >&2
    summary+=("$name: FAILED (exit $status) after ${execs:-?} executions, see $log and $findings/")
  else
    summary+=("$name: ${execs:-?} executions (${rate:-?} per second), no crash")
  fi
done

echo "== fuzzing summary ($seconds s per target)"
printf '%s\n' "${summary[@]}"
exit "$failed"
