#!/usr/bin/env bash
# Installs the Debian packages that building, testing, benchmarking and fuzzing need, when any is
# missing: those of building and testing always, those of the groups named as well.
# Usage: scripts/install-deps.sh [--bench] [--fuzz] [--lint] [--all]
set -euo pipefail

# The tests also use a slow reader (pv), check JSON (jq) and local times (tzdata), install into a
# temporary folder, check the man pages, build the package, run the examples of the README and
# the pages (python3), drive terminals (python3's pty, tmux)
# and a web page in a headless browser (chromium, its WebDriver and python3's selenium).
packages=(g++ cmake ninja-build pkg-config make libsodium-dev libpcre2-dev libgtest-dev libbenchmark-dev
  pv jq tzdata mandoc man-db dpkg-dev lintian adduser
  python3 tmux chromium chromium-driver python3-selenium)
for group in "$@"; do
  case "$group" in
    --bench|--all) packages+=(s6 moreutils time) ;;&
    --fuzz|--all) packages+=(clang libclang-rt-14-dev) ;;&
    --lint|--all) packages+=(clang-tidy clang-tools) ;;&
    --bench|--fuzz|--lint|--all) ;;
    *) echo "usage: $0 [--bench] [--fuzz] [--lint] [--all]" >&2; exit 2 ;;
  esac
done

# chronicle-view reads archived records: gzip, zstd and xz, each by its own library.
packages+=(zlib1g-dev libzstd-dev liblzma-dev)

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
apt-get install -y -qq -o DPkg::Lock::Timeout=600 --no-install-recommends "${missing[@]}" </dev/null
