#!/usr/bin/env bash
# Runs mandoc's checker over every manual page as the build configured it, and clang-tidy with the
# project's .clang-tidy over the project's sources, one clang-tidy per processor.
#
# With --since REF, clang-tidy reads only the sources that the files changed since REF (the
# commits after the merge base of REF and HEAD, and what is not committed yet) affect: a changed
# source, and every source whose build includes a changed header, as the build's dependency log
# records it. A change to .clang-tidy or to the build's description lints everything.
#
# Usage: scripts/lint.sh BUILD_DIR [--since REF]   (a built tree with compile_commands.json)
set -euo pipefail

usage() { echo "usage: $0 BUILD_DIR [--since REF]" >&2; exit 2; }
[ $# -ge 1 ] || usage
build=$1
since=
if [ $# -eq 3 ] && [ "$2" = --since ]; then
  since=$3
elif [ $# -ne 1 ]; then
  usage
fi
cd "$(dirname "$0")/.."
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

run-clang-tidy -quiet -p "$build" -j "$(nproc)" "${selection[@]}" >"$build/lint.log" 2>&1 || true
if grep -E '(warning|error):' "$build/lint.log" | grep -v 'warnings generated' >/dev/null; then
  grep -E -A3 '(warning|error):' "$build/lint.log" | head -200
  echo "lint: findings above" >&2
  exit 1
fi
echo "lint: clean"
