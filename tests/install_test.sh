#!/usr/bin/env bash
# Installs a built tree into a temporary DESTDIR as `make install` does, runs the installed tools
# on real children, renders every installed page, then uninstalls from the manifest and checks
# that nothing of the project is left.
# Usage: tests/install_test.sh SOURCE_DIR BUILD_DIR VERSION
set -euo pipefail

source_dir=$1 build=$2 version=$3
fail() { echo "install_test: $*" >&2; exit 1; }
stamp='[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{9}'

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT
destdir=$root/dest

# A component of its own, so the manifest of a real `make install` in this tree stays as it is.
DESTDIR=$destdir cmake --install "$build" --component chronicle >"$root/install.log"
manifest=$build/install_manifest_chronicle.txt
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
bin=$destdir$prefix/bin
man1=$destdir$prefix/share/man/man1

tools=()
for tool in "$bin"/*; do tools+=("$(basename "$tool")"); done
for tool in stream-chronicle task-chronicle sealed-exec seal-value; do
  [ -x "$bin/$tool" ] || fail "$tool is not installed in $bin"
done
for doc in README.md LICENSE; do
  [ -f "$destdir$prefix/share/doc/chronicle/$doc" ] || fail "$doc is not installed"
done

# Each installed tool: its version, and a page that renders cleanly.
for tool in "${tools[@]}"; do
  [ "$("$bin/$tool" --version)" = "$tool (chronicle) $version" ] || fail "$tool --version"
  page=$man1/$tool.1.gz
  [ -f "$page" ] || fail "no page for $tool"
  lint=$(mandoc -Tlint -W warning "$page" 2>&1) || fail "mandoc -Tlint $page: $lint"
  [ -z "$lint" ] || fail "mandoc -Tlint $page: $lint"
  MANWIDTH=80 man -l "$page" >"$root/page.txt" 2>"$root/page.err" || fail "man -l $page failed"
  [ ! -s "$root/page.err" ] || fail "man -l $page: $(cat "$root/page.err")"
  grep -q "^chronicle $version " "$root/page.txt" || fail "$page does not show version $version"
  grep -q "^NAME" "$root/page.txt" && grep -q "^EXIT STATUS" "$root/page.txt" || fail "$page lacks sections"
done
pages=$(find "$man1" -type f | wc -l)
[ "$pages" -eq "${#tools[@]}" ] || fail "$pages pages for ${#tools[@]} tools"

# The README and the pages say the same: every failure message the installed README names is in
# a page (the pages rendered without line breaks).
for page in "$man1"/*.1.gz; do MANWIDTH=1000 man -l "$page" 2>/dev/null; done | tr -s ' \n' ' ' >"$root/pages.txt"
grep -o '`[A-Z][a-z]* [^`]*: …`' "$destdir$prefix/share/doc/chronicle/README.md" | sed 's/^`//; s/: …`$//' |
  sort -u >"$root/messages"
[ "$(wc -l <"$root/messages")" -ge 8 ] || fail "the README names only $(wc -l <"$root/messages") failure messages"
while read -r message; do
  grep -qiF "$message" "$root/pages.txt" || fail "no page names the README's message: $message"
done <"$root/messages"

# The installed tools at work on real children.
status=0
"$bin/stream-chronicle" sh -c 'echo hello; echo oops >&2; exit 3' >"$root/out" 2>"$root/err" || status=$?
[ "$status" -eq 3 ] || fail "stream-chronicle: status $status, not 3"
grep -Eqx "$stamp hello" "$root/out" || fail "stream-chronicle: standard output $(cat "$root/out")"
grep -Eqx "$stamp oops" "$root/err" || fail "stream-chronicle: standard error $(cat "$root/err")"

mkdir "$root/out.d"
status=0
"$bin/task-chronicle" "$root/out.d" sh -c 'echo built; exit 4' 3>"$root/report" >/dev/null || status=$?
[ "$status" -eq 4 ] || fail "task-chronicle: status $status, not 4"
[ "$(stat -c %s "$root/report")" -eq 16 ] || fail "task-chronicle: no 16-byte PID report"
grep -Eqx "$stamp built" "$root/out.d/job.stdout" || fail "task-chronicle: job.stdout $(cat "$root/out.d/job.stdout")"

# The example of the sealed-exec page, with the installed tools.
(umask 077 && head -c 32 /dev/urandom | base64 >"$root/key")
token=$(printf %s made-up-token | SEALED_EXEC_KEY_FILE=$root/key "$bin/seal-value")
opened=$(printf '{"Environment":[{"Name":"TOKEN","Value":"%s"}],"Stdin":"hi\\n"}' "$token" |
  SEALED_EXEC_KEY_FILE=$root/key "$bin/sealed-exec" sh -c 'echo "$TOKEN"; cat')
[ "$opened" = "$(printf 'made-up-token\nhi')" ] || fail "sealed-exec: $opened"

# The key file the page names is the one the tool reads when none is set.
status=0
printf x | env -u SEALED_EXEC_KEY_FILE "$bin/seal-value" >/dev/null 2>"$root/err" || status=$?
default_key=$(grep -o '/[^ :]*/sealed-exec/key' "$root/err" | head -n 1)
if [ -n "$default_key" ]; then
  MANWIDTH=200 man -l "$man1/sealed-exec.1.gz" 2>/dev/null | grep -qF "$default_key" ||
    fail "the sealed-exec page does not name the default key $default_key"
elif [ "$status" -ne 0 ]; then
  fail "seal-value without a key file: $(cat "$root/err")"
fi

# Uninstalling removes every file; only the shared, empty folders stay.
DESTDIR=$destdir cmake -DMANIFEST="$manifest" -DDOCDIR_SUFFIX=share/doc/chronicle -P "$source_dir/cmake/uninstall.cmake" \
  >"$root/uninstall.log"
left=$(find "$destdir" ! -type d)
[ -z "$left" ] || fail "left after uninstalling: $left"
[ ! -e "$destdir$prefix/share/doc/chronicle" ] || fail "share/doc/chronicle is left after uninstalling"
echo "install_test: installed, ran and uninstalled under $prefix"
