#!/usr/bin/env bash
# Runs scripts/demo.sh as `make demo` does, on a build tree of its own whose bin is the built one,
# and checks where its HTML page goes: into BUILD/demo, the path it says, and never into TMPDIR,
# where a link planted at the old fixed name stays untouched; a link planted at the page's own
# place is replaced, not followed.
# Usage: tests/demo_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail

fail() { echo "demo_test: $*" >&2; exit 1; }
[ $# -eq 2 ] || { echo "usage: $0 SOURCE_DIR BIN_DIR" >&2; exit 2; }
source_dir=$1
bin_dir=$(cd "$2" && pwd)

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
mkdir "$root/build" "$root/tmp" "$root/build/demo"
ln -s "$bin_dir" "$root/build/bin"
# Where a link at a fixed name in a shared folder would have sent the page.
ln -s "$root/victim-tmp" "$root/tmp/chronicle-demo.html"
ln -s "$root/victim-build" "$root/build/demo/chronicle-demo.html"

TMPDIR=$root/tmp "$source_dir/scripts/demo.sh" "$root/build" >"$root/demo.out" 2>"$root/demo.err" ||
  fail "scripts/demo.sh ended with status $?: $(cat "$root/demo.err")"
[ ! -s "$root/demo.err" ] || fail "scripts/demo.sh wrote to standard error: $(cat "$root/demo.err")"

page=$root/build/demo/chronicle-demo.html
said=$(sed -n 's/^-- and as one page for a browser (--output=html): //p' "$root/demo.out")
[ "$said" = "$page" ] || fail "the demo says its page is at '$said', not at $page"
[ -f "$page" ] && [ ! -L "$page" ] || fail "$page is not a file of its own (the planted link was followed?)"
grep -q '<!DOCTYPE html>' "$page" || fail "$page holds no HTML page"
for victim in "$root/victim-tmp" "$root/victim-build"; do
  [ ! -e "$victim" ] || fail "the demo wrote through a planted link into $victim"
done
[ "$(readlink "$root/tmp/chronicle-demo.html")" = "$root/victim-tmp" ] || fail "the demo touched TMPDIR's link"
leftover=$(find "$root/tmp" "$root/build/demo" -mindepth 1 ! -name chronicle-demo.html)
[ -z "$leftover" ] || fail "the demo left behind: $leftover"
echo "demo_test: the page is $page, as said, and no planted link was followed"
