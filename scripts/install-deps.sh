#!/usr/bin/env bash
# Installs the Debian packages that building, testing, benchmarking and fuzzing need, when any is
# missing.
set -euo pipefail

# The tests also use a slow reader (pv), check JSON (jq) and local times (tzdata), install into a
# temporary folder, check the man pages and build the package; python3 runs the examples of the
# README and the pages.
packages=(g++ cmake ninja-build pkg-config make libsodium-dev libgtest-dev libbenchmark-dev
  pv jq tzdata mandoc man-db dpkg-dev lintian adduser python3)
if [ "${1:-}" = "--bench" ]; then
  packages+=(s6 moreutils time)
fi
if [ "${1:-}" = "--fuzz" ]; then
  packages+=(clang libclang-rt-14-dev)
fi
if [ "${1:-}" = "--lint" ]; then
  packages+=(clang-tidy clang-tools)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "Missing packages: ${missing[*]}" >&2
  echo "Install them as root with:" >&2
  echo "  apt-get update && apt-get install -y ${missing[*]}" >&2
  exit 1
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}" </dev/null
