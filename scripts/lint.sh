#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over every source of the project, and mandoc's
# checker over every manual page as the build configured it.
# Usage: scripts/lint.sh BUILD_DIR   (a built tree with compile_commands.json)
set -euo pipefail

build=${1:?usage: $0 BUILD_DIR}
cd "$(dirname "$0")/.."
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
run-clang-tidy -quiet -p "$build" -j "$(nproc)" '/(process|timestamper|sealedexec|viewer|tests)/.*\.cc$' \
  >"$build/lint.log" 2>&1 || true
if grep -E '(warning|error):' "$build/lint.log" | grep -v 'warnings generated' >/dev/null; then
  grep -E -A3 '(warning|error):' "$build/lint.log" | head -200
  echo "lint: findings above" >&2
  exit 1
fi
echo "lint: clean"
