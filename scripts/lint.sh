#!/usr/bin/env bash
# Runs mandoc's checker over every manual page as the build configured it, and clang-tidy with the
# project's .clang-tidy over the project's sources, one clang-tidy per processor; first, the house
# rules that a reading of the tree checks (see house below), whose figures it prints.
#
# With --since REF, clang-tidy reads only the sources that the files changed since REF (the
# commits after the merge base of REF and HEAD, and what is not committed yet) affect: a changed
# source, and every source whose build includes a changed header, as the build's dependency log
# records it. A change to .clang-tidy or to the build's description lints everything.
#
# Usage: scripts/lint.sh BUILD_DIR [--since REF]   (a built tree with compile_commands.json)
#        scripts/lint.sh --house                   (the house rules alone, no build needed)
set -euo pipefail

usage() { echo "usage: $0 BUILD_DIR [--since REF] | $0 --house" >&2; exit 2; }
[ $# -ge 1 ] || usage
cd "$(dirname "$0")/.."

# The files of the tree, committed or not (ignored ones left out), that match the patterns given.
tree_files() { git ls-files --cached --others --exclude-standard -- "$@"; }
# The lines "FILE:LINE:TEXT" on standard input whose code, comments dropped, matches the pattern.
in_code() { awk -v pattern="$1" '{ code = $0; sub(/^[^:]+:[0-9]+:/, "", code); sub(/\/\/.*/, "", code)
                                   if (code ~ pattern) print }'; }

# The house rules that a reading of the tree can check, each with what it found:
# - EINTR is retried only in process/system_call.*: no other C++ source or header (tools, tests,
#   fuzz and bench targets) names EINTR outside a comment, unless the line carries the marker
#   "lint: EINTR retry in a signal handler" (for a handler that cannot call the wrappers). The
#   bench's yardstick in C (tests/helpers/*.c) is a program of its own, outside the rule.
# - Only a tool's main ends the process: in the tools' sources (process/, timestamper/,
#   sealedexec/, viewer/, their unit tests *_test.cc left out) exit, _exit, _Exit, quick_exit,
#   abort, fatal and dieOfBrokenPipe are called only in a cmd/TOOL/main.cc, or in the process/
#   files that are those ends: log_line.cc (fatal), signals.cc (dieOfBrokenPipe), tool_main.cc
#   (endTool) and out_of_memory.cc (the allocation failure's report, which has no caller to
#   return to). process/ headers, which declare them, are left out.
# - The bench is one program, scripts/bench.py: no scripts/bench-*.sh.
# - chronicle-view's rooms use only the rooms below them (see viewer/CMakeLists.txt): a file in
#   viewer/ includes only headers of its own room or of one lower in the order input, output,
#   output/html, select, viewer/ itself, diff, cmd.
house() {
  local eintr ends bench rooms
  local end_call='(^|[^A-Za-z0-9_])(exit|_exit|_Exit|quick_exit|abort|fatal|dieOfBrokenPipe)[[:space:]]*\('
  local ends_allowed='_test\.cc$|(^|/)cmd/[^/]+/main\.cc$|^process/(log_line|signals|tool_main|out_of_memory)\.cc$'
  eintr=$(tree_files '*.cc' '*.h' | grep -Ev '^process/system_call(_test)?\.(cc|h)$' | xargs -r grep -nH EINTR |
            grep -v 'lint: EINTR retry in a signal handler' | in_code EINTR || true)
  ends=$(tree_files {process,timestamper,sealedexec,viewer}/'*.cc' {timestamper,sealedexec,viewer}/'*.h' |
           grep -Ev "$ends_allowed" | xargs -r grep -nHE "$end_call" | in_code "$end_call" || true)
  bench=$(tree_files 'scripts/bench-*.sh' || true)
  rooms=$(tree_files 'viewer/*.cc' 'viewer/*.h' | xargs -r grep -nH '^#include "viewer/' | awk '
    function rank(path,   r) {
      if (path ~ /^viewer\/cmd\//) return 6; if (path ~ /^viewer\/diff\//) return 5
      if (path ~ /^viewer\/select\//) return 3; if (path ~ /^viewer\/output\/html\//) return 2
      if (path ~ /^viewer\/output\//) return 1; if (path ~ /^viewer\/input\//) return 0
      return 4
    }
    { file = $0; sub(/:.*/, "", file); header = $0; sub(/^[^"]*"/, "", header); sub(/".*/, "", header)
      if (rank(header) > rank(file)) print }' || true)
  count() { if [ -z "$1" ]; then echo 0; else wc -l <<<"$1"; fi; }
  echo "house: EINTR $(count "$eintr"), process ends $(count "$ends"), bench scripts $(count "$bench"), arrows up between the reader's rooms $(count "$rooms")"
  [ -z "$eintr" ] || { echo "house: EINTR retried outside process/system_call.*:"; echo "$eintr"; }
  [ -z "$ends" ] || { echo "house: the process ended outside a tool's main:"; echo "$ends"; }
  [ -z "$bench" ] || { echo "house: bench scripts beside scripts/bench.py:"; echo "$bench"; }
  [ -z "$rooms" ] || { echo "house: a room of the reader using one above it:"; echo "$rooms"; }
  [ -z "$eintr$ends$bench$rooms" ]
}
if [ "$1" = --house ]; then
  [ $# -eq 1 ] || usage
  house
  exit
fi
house_clean=true
house || house_clean=false

build=$1
since=
if [ $# -eq 3 ] && [ "$2" = --since ]; then
  since=$3
elif [ $# -ne 1 ]; then
  usage
fi
root=$PWD
# A path as an extended regular expression that matches only that path.
literal() { sed 's/[]*.^$()+?{}|\[]/\\&/g' <<<"$1"; }
root_pattern=$(literal "$root")
if ! command -v run-clang-tidy >/dev/null || ! command -v clang-tidy >/dev/null; then
  echo "clang-tidy is missing: run scripts/install-deps.sh --lint as root" >&2
  exit 1
fi
[ -f "$build/compile_commands.json" ] || { echo "no $build/compile_commands.json: build first" >&2; exit 1; }

# Warnings and worse; the style notes (such as the .Os line naming the project) are wanted.
pages=("$build"/man/*.1)
[ -f "${pages[0]}" ] || { echo "no pages in $build/man: build first" >&2; exit 1; }
if ! command -v mandoc >/dev/null; then
  echo "mandoc is missing: run scripts/install-deps.sh as root" >&2
  exit 1
fi
if ! mandoc -Tlint -W warning "${pages[@]}"; then
  echo "lint: manual page findings above" >&2
  exit 1
fi

# The project's own sources only; the fuzz targets build only with clang's fuzzer flags.
sources='(process|timestamper|sealedexec|viewer|tests)/.*\.cc$'
selection=("^$root_pattern/$sources")
if [ -n "$since" ]; then
  base=$(git merge-base "$since" HEAD) || { echo "lint: no merge base of $since and HEAD" >&2; exit 1; }
  changed=$( { git diff --name-only "$base"; git ls-files --others --exclude-standard; } | sort -u)
  if grep -Eq '(^|/)(\.clang-tidy|CMakeLists\.txt|CMakePresets\.json)$|^cmake/' <<<"$changed"; then
    echo "lint: the checks or the build changed since $since: every source"
  else
    # Each object's block in the dependency log: the sources among its lines when any line is a
    # changed file.
    affected=$(ninja -C "$build" -t deps | awk -v root="$root/" -v changed="$changed" '
      BEGIN { n = split(changed, list, "\n"); for (i = 1; i <= n; i++) if (list[i] != "") want[root list[i]] = 1 }
      function flush() { if (hit) for (s in srcs) print s; delete srcs; hit = 0 }
      /^[^ ]/ { flush(); next }
      { path = $1; if (path in want) hit = 1; if (path ~ /\.cc$/) srcs[path] = 1 }
      END { flush() }' | grep -E "^$root_pattern/$sources" | sort -u || true)
    if [ -z "$affected" ]; then
      echo "lint: no source changed since $since"
      exit 0
    fi
    echo "lint: $(wc -l <<<"$affected") sources that the changes since $since affect"
    selection=()
    while read -r file; do selection+=("^$(literal "$file")\$"); done <<<"$affected"
  fi
fi

# The test files' commands include GoogleTest's header precompiled by g++, which clang cannot read;
# clang-tidy reads them without it (each test file includes the header itself).
database=$(mktemp -d)
trap 'rm -rf "$database"' EXIT
sed 's| -Winvalid-pch -include [^ "]*/cmake_pch\.hxx||g' "$build/compile_commands.json" >"$database/compile_commands.json"
run-clang-tidy -quiet -p "$database" -j "$(nproc)" "${selection[@]}" >"$build/lint.log" 2>&1 || true
if grep -E '(warning|error):' "$build/lint.log" | grep -v 'warnings generated' >/dev/null; then
  grep -E -A3 '(warning|error):' "$build/lint.log" | head -200
  echo "lint: findings above" >&2
  exit 1
fi
if ! $house_clean; then
  echo "lint: house rules broken (above)" >&2
  exit 1
fi
echo "lint: clean"
