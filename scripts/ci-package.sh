#!/usr/bin/env bash
# CI only: installs the Debian package on this machine for real, checks the installed tools, the
# set-group-ID deployment of sealed-exec and the pages, then removes and purges it and checks that
# everything it put in place is gone. Changes the machine: never part of make test. Runs the
# package-labelled tests first.
# Usage: scripts/ci-package.sh   (as root, on a machine without the package installed)
set -euo pipefail
cd "$(dirname "$0")/.."

fail() { echo "ci-package: $*" >&2; exit 1; }

# First the tests that build trees of their own and so stay out of make test (the label package:
# the package's fields, files and lintian; make install PREFIX=… and make uninstall). They need
# the release tree configured only. The package test builds make deb's own tree, build/deb, so
# make deb after it only packs again what is built.
echo "-- ctest --preset package"
cmake --preset release >/dev/null
ctest --preset package

make deb
version=$(sed -n 's/^project(chronicle VERSION \([0-9.]*\) .*/\1/p' CMakeLists.txt)
deb=build/deb/chronicle_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb"
if dpkg-query -W -f='${Status}' chronicle 2>/dev/null | grep -q 'ok installed'; then
  fail "the package chronicle is installed already"
fi
[ ! -e /etc/sealed-exec ] || fail "/etc/sealed-exec exists already"

work=$(mktemp -d)
# A failed check leaves the machine as it found it.
trap 'rm -rf "$work"; if dpkg-query -W chronicle >/dev/null 2>&1; then dpkg --purge chronicle >/dev/null; fi; rm -rf /etc/sealed-exec' EXIT

echo "-- dpkg -i $deb"
dpkg -i "$deb"

status=0
/usr/bin/stream-chronicle sh -c 'echo hello; exit 3' >"$work/out" 2>"$work/err" || status=$?
[ "$status" -eq 3 ] || fail "stream-chronicle from /usr/bin: status $status, not 3"
grep -Eqx '[0-9]{4}/[0-9]{2}/[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{9} hello' "$work/out" ||
  fail "stream-chronicle from /usr/bin: no stamped line in: $(cat "$work/out")"
[ "$(/usr/bin/stream-chronicle --version)" = "stream-chronicle (chronicle) $version" ] ||
  fail "stream-chronicle --version"

deployed() {
  getent group sealed-exec >/dev/null || fail "no group sealed-exec"
  [ "$(stat -c '%U:%G %a' /usr/bin/sealed-exec)" = "root:sealed-exec 2755" ] ||
    fail "/usr/bin/sealed-exec is $(stat -c '%U:%G %a' /usr/bin/sealed-exec)"
  [ "$(stat -c '%U:%G %a' /etc/sealed-exec)" = "root:sealed-exec 750" ] ||
    fail "/etc/sealed-exec is $(stat -c '%U:%G %a' /etc/sealed-exec)"
}
deployed
echo "-- dpkg -i $deb again: the maintainer scripts are idempotent"
dpkg -i "$deb"
deployed

# The deployment at work: a key only the group reads, a value sealed under it, opened for a
# program run by nobody. The program gets the value, but neither the group nor the key. (It is
# no shell: a shell would drop a foreign effective group by itself.)
(umask 077 && head -c 32 /dev/urandom | base64 >"$work/key")
install -m 0640 -g sealed-exec "$work/key" /etc/sealed-exec/key
printf '{"Environment":[{"Name":"TOKEN","Value":"%s"}]}' "$(printf %s packaged-secret | seal-value)" \
  >"$work/document.json"
as_nobody() { setpriv --reuid=nobody --regid=nogroup --clear-groups /usr/bin/sealed-exec "$@" <"$work/document.json"; }
[ "$(as_nobody printenv TOKEN)" = packaged-secret ] || fail "sealed-exec run by nobody opened no value"
nogroup=$(getent group nogroup | cut -d: -f3)
[ "$(as_nobody grep ^Gid: /proc/self/status)" = "$(printf 'Gid:\t%s\t%s\t%s\t%s' $nogroup $nogroup $nogroup $nogroup)" ] ||
  fail "sealed-exec's program keeps a group of the tool's: $(as_nobody grep ^Gid: /proc/self/status)"
if as_nobody cat /etc/sealed-exec/key >/dev/null 2>&1; then fail "sealed-exec's program reads the key"; fi

for page in stream-chronicle task-chronicle sealed-exec seal-value chronicle-view; do
  if [ -x "/usr/bin/$page" ]; then
    man -w "$page" >/dev/null || fail "man -w $page finds no page"
  fi
done

echo "-- dpkg -r chronicle"
files=$(dpkg-query -L chronicle | grep -Ev '^/(etc|usr|usr/bin|usr/share|usr/share/doc|usr/share/man|usr/share/man/man1|usr/share/lintian|usr/share/lintian/overrides)$')
dpkg -r chronicle
for file in $files; do
  if [ "$file" = /etc/sealed-exec ]; then continue; fi
  [ ! -e "$file" ] || fail "$file is still there after dpkg -r"
done
[ -f /etc/sealed-exec/key ] || fail "dpkg -r removed the key"
[ "$(stat -c '%G' /etc/sealed-exec)" = sealed-exec ] || fail "dpkg -r opened the key's folder"

echo "-- dpkg --purge chronicle"
dpkg --purge chronicle
getent group sealed-exec >/dev/null && fail "the group sealed-exec is still there after purging"
dpkg-statoverride --list /usr/bin/sealed-exec >/dev/null && fail "a stat override is left for sealed-exec"
[ -f /etc/sealed-exec/key ] || fail "purging removed the key"
[ "$(stat -c %G /etc/sealed-exec/key)" = root ] || fail "the key left after purging is not the group root's"
echo "ci-package: the package installs, works, removes and purges cleanly"
