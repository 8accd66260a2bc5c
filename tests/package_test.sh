#!/usr/bin/env bash
# Builds the Debian package as `make deb` does (the deb preset, in TREE: ctest gives it build/deb,
# make deb's own, so the two share one build and a later run rebuilds only what changed), then
# checks its control fields, its contents, its maintainer scripts and its compressed files, and
# runs lintian on it. Installs nothing.
# Usage: tests/package_test.sh SOURCE_DIR TREE VERSION
set -euo pipefail

source_dir=$1 tree=$2 version=$3
fail() { echo "package_test: $*" >&2; exit 1; }
trap 'echo "package_test: line $LINENO failed (status $?): $BASH_COMMAND" >&2' ERR

cmake -S "$source_dir" --preset deb -B "$tree" >"$tree.configure.log" 2>&1 ||
  fail "configuring: $(cat "$tree.configure.log")"
cmake --build "$tree" >"$tree.build.log" 2>&1 || fail "building: $(tail -30 "$tree.build.log")"
(cd "$tree" && cpack -G DEB >cpack.log 2>&1) || fail "cpack: $(cat "$tree/cpack.log")"
deb=$tree/chronicle_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# Control fields.
field() { dpkg-deb --field "$deb" "$1"; }
[ "$(field Package)" = chronicle ] || fail "Package: $(field Package)"
[ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
[ "$(field Architecture)" = amd64 ] || fail "Architecture: $(field Architecture)"
# Static tools need no library; adduser makes the group.
[ "$(field Depends)" = adduser ] || fail "Depends: $(field Depends)"
[ -n "$(field Maintainer)" ] && [ "$(field Section)" = utils ] || fail "Maintainer or Section missing"
[ "$(dpkg-deb --info "$deb" | grep -c '^  ')" -ge 3 ] || fail "no long description"

# Contents: exactly these files (the tools and their pages as the tree builds them), root's.
dpkg-deb --contents "$deb" >"$work/contents"
awk '{ print $2 }' "$work/contents" | sort -u | grep -qvx root/root && fail "a file not owned by root/root"
awk '$1 !~ /^d/ { print $1, $6 }' "$work/contents" | sort -k2 >"$work/files"
{
  for tool in "$tree"/bin/*; do
    echo "-rwxr-xr-x ./usr/bin/$(basename "$tool")"
    echo "-rw-r--r-- ./usr/share/man/man1/$(basename "$tool").1.gz"
  done
  for doc in README.md changelog.gz copyright; do echo "-rw-r--r-- ./usr/share/doc/chronicle/$doc"; done
  echo "-rw-r--r-- ./usr/share/lintian/overrides/chronicle"
} | sort -k2 >"$work/expected"
diff "$work/expected" "$work/files" >&2 || fail "contents differ from the above"
grep -q ' \./etc/sealed-exec/$' "$work/contents" || fail "no folder /etc/sealed-exec"
grep -q '/etc/sealed-exec/.' "$work/contents" && fail "the package ships something in /etc/sealed-exec"

dpkg-deb --extract "$deb" "$work/root"
for tool in "$work"/root/usr/bin/*; do
  ldd "$tool" >/dev/null 2>&1 && fail "$tool is linked dynamically"
done
# The packaged tools read /etc/sealed-exec/key when no key file is set.
if [ ! -e /etc/sealed-exec/key ]; then
  said=$(printf x | env -u SEALED_EXEC_KEY_FILE "$work/root/usr/bin/seal-value" 2>&1 >/dev/null || true)
  [[ $said == *" /etc/sealed-exec/key: "* ]] || fail "the packaged default key file is not /etc/sealed-exec/key: $said"
fi

# Compressed as Debian wants: gzip, maximum compression, no name and no time stamp.
for gz in "$work"/root/usr/share/man/man1/*.gz "$work/root/usr/share/doc/chronicle/changelog.gz"; do
  read -r id1 id2 _ flags t1 t2 t3 t4 xfl < <(od -An -tu1 -N9 "$gz")
  [ "$id1 $id2" = "31 139" ] || fail "$gz is not gzip"
  [ $((flags & 8)) -eq 0 ] && [ "$t1$t2$t3$t4" = 0000 ] || fail "$gz keeps a name or a time"
  [ "$xfl" -eq 2 ] || fail "$gz is not compressed with -9"
done
zcat "$work/root/usr/share/doc/chronicle/changelog.gz" | head -n 1 | grep -q "^chronicle ($version) " ||
  fail "the changelog's newest entry is not $version"
grep -q '^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' \
  "$work/root/usr/share/doc/chronicle/copyright" || fail "copyright is not machine-readable"

# The maintainer scripts that set up (postinst) and take back (postrm) the set-group-ID
# deployment; the modes themselves are theirs to set, so the package ships none.
dpkg-deb --control "$deb" "$work/control"
for script in postinst postrm; do
  [ -x "$work/control/$script" ] || fail "no executable $script"
  sh -n "$work/control/$script" || fail "$script is not valid sh"
done
grep -q 'addgroup --system --quiet sealed-exec' "$work/control/postinst" || fail "postinst makes no group"
grep -q 'dpkg-statoverride --update --add root sealed-exec 2755 /usr/bin/sealed-exec' "$work/control/postinst" ||
  fail "postinst does not make sealed-exec set-group-ID"
grep -q 'dpkg-statoverride --update --add root sealed-exec 0750 /etc/sealed-exec' "$work/control/postinst" ||
  fail "postinst does not close /etc/sealed-exec"
grep -q 'delgroup --system --quiet sealed-exec' "$work/control/postrm" || fail "postrm keeps the group"
grep -q '"\$1" = purge' "$work/control/postrm" || fail "postrm acts on more than purge"

# lintian: no error and no warning (an override explains itself in the package).
lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || fail "lintian: $(cat "$work/lintian")"
echo "package_test: $(basename "$deb") is complete and lintian-clean"
