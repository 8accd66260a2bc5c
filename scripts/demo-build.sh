#!/bin/sh
# Builds only what the demo runs, the five tools, in the release tree (which make test then goes
# on from), without the build's progress lines: they go to a log, shown only when the build fails.
# Usage: scripts/demo-build.sh   (from the top of the source tree)
set -eu

tools="stream-chronicle task-chronicle sealed-exec seal-value chronicle-view"
mkdir -p build
log=build/demo-build.log
echo "Building the five tools in build/release (the log: $log)..."
if ! { cmake --preset release && cmake --build --preset release --target $tools; } >"$log" 2>&1; then
  cat "$log" >&2
  echo "$0: the build failed; its output is above and in $log" >&2
  exit 1
fi
