#!/usr/bin/env bash
# Installs a built tree into a temporary DESTDIR as `make install` does, runs the installed tools
# on real children, renders every installed page, then uninstalls from the manifest and checks
# that nothing of the project is left, not even the folders the install created; a second install,
# under a prefix of its own where some folders are there already, keeps those. Touches nothing
# outside its own scratch folder and the build tree's install manifests, and reads no key of the
# machine's.
# Usage: tests/install_test.sh SOURCE_DIR BUILD_DIR VERSION
#        tests/install_test.sh --make SOURCE_DIR
# With --make it runs `make install PREFIX=…` and `make uninstall` themselves, on a copy of the
# source, and checks that the install builds a tree of its own and leaves build/release's prefix
# alone (slow: it builds the tools once more).
set -euo pipefail

fail() { echo "install_test: $*" >&2; exit 1; }
trap 'echo "install_test: line $LINENO failed (status $?): $BASH_COMMAND" >&2' ERR
stamp='[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{9}'

root=$(mktemp -d)
trap 'rm -rf "$root"' EXIT

if [ "${1:-}" = --make ]; then
  source_dir=$2
  mkdir "$root/src"
  tar -C "$source_dir" --exclude=./build --exclude=./.git -cf - . | tar -C "$root/src" -xf -
  cd "$root/src"
  cmake --preset release >"$root/configure.log" 2>&1 || fail "configuring build/release: $(cat "$root/configure.log")"
  release_prefix() { sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' build/release/CMakeCache.txt; }
  before=$(release_prefix)
  prefix=$root/prefix
  make install PREFIX="$prefix" >"$root/make.log" 2>&1 || fail "make install PREFIX=$prefix: $(tail -40 "$root/make.log")"
  [ "$(release_prefix)" = "$before" ] || fail "make install PREFIX=$prefix changed build/release's prefix to $(release_prefix)"
  [ -f build/install/install_manifest.txt ] || fail "make install did not install from build/install"
  for tool in stream-chronicle task-chronicle sealed-exec seal-value; do
    [ -x "$prefix/bin/$tool" ] || fail "make install put no $tool in $prefix/bin"
  done
  # The tools are built for the prefix: their key file is the prefix's.
  said=$(printf x | env -u SEALED_EXEC_KEY_FILE "$prefix/bin/seal-value" 2>&1 >/dev/null || true)
  [[ $said == *"Unable to read sealing key file $prefix/etc/sealed-exec/key: "* ]] ||
    fail "the tools installed under $prefix do not read $prefix/etc/sealed-exec/key: $said"
  make uninstall >"$root/uninstall.log" 2>&1 || fail "make uninstall: $(tail -40 "$root/uninstall.log")"
  [ ! -e "$prefix" ] || fail "left after make uninstall (the install made all of $prefix): $(find "$prefix")"
  echo "install_test: make install PREFIX=… built build/install, kept build/release's prefix, and make uninstall removed all"
  exit 0
fi

source_dir=$1 build=$2 version=$3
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

# The key file the page names is the one the tool reads when none is set: the built-in path is a
# string of the binary's own (running the tool would depend on what the machine holds there).
default_key=$(MANWIDTH=200 man -l "$man1/sealed-exec.1.gz" 2>/dev/null | grep -o '/[^ :]*/sealed-exec/key' | head -n 1 || true)
[ -n "$default_key" ] || fail "the sealed-exec page names no default key file"
tr '\0' '\n' <"$bin/seal-value" | grep -xF "$default_key" >/dev/null ||
  fail "the page names the default key $default_key, which seal-value does not hold"

# Uninstalling removes every file and the folders the install made (it made all of them here).
folders=$build/install_folders.txt
uninstall() {
  cmake -DMANIFEST="$manifest" -DFOLDERS="$folders" -DDOCDIR_SUFFIX=share/doc/chronicle \
    -P "$source_dir/cmake/uninstall.cmake" >"$root/uninstall.log" 2>&1 || fail "uninstalling: $(cat "$root/uninstall.log")"
}
DESTDIR=$destdir uninstall
left=$(find "$destdir" -mindepth 1)
[ -z "$left" ] || fail "left after uninstalling: $left"

# Under a prefix where bin/ is there already, empty, and share/man/man1/ holds a page of another
# program: both stay, and only the folders the install made go.
prefix=$root/prefix
mkdir -p "$prefix/bin" "$prefix/share/man/man1"
echo other >"$prefix/share/man/man1/other.1"
cmake --install "$build" --component chronicle --prefix "$prefix" >"$root/install.log" 2>&1 ||
  fail "installing under $prefix: $(cat "$root/install.log")"
[ -x "$prefix/bin/stream-chronicle" ] || fail "no $prefix/bin/stream-chronicle"
uninstall
left=$(cd "$prefix" && find . | sort | tr '\n' ' ')
[ "$left" = ". ./bin ./share ./share/man ./share/man/man1 ./share/man/man1/other.1 " ] ||
  fail "left under $prefix after uninstalling: $left (expected the folders that were there before, and other.1)"
echo "install_test: installed, ran and uninstalled, into a DESTDIR and under a prefix of its own"
