#!/usr/bin/env bash
# Installs the Debian packages that building, testing, benchmarking and fuzzing need, when any is
# missing: those of building and testing always, those of the groups named as well.
# Usage: scripts/install-deps.sh [--bench] [--fuzz] [--lint] [--all]
set -euo pipefail

# The tests also use a slow reader (pv), check JSON (jq) and local times (tzdata), install into a
# temporary folder, check the man pages, build the package, run the examples of the README and
# the pages (python3), drive terminals (python3's pty, tmux), mount a file system whose writes are
# slow (python3-fusepy), parse OTLP strictly (python3's protobuf), drive a web page in a headless
# browser (chromium, its WebDriver and python3's selenium), measure a tool's peak memory (time),
# and check the page with the W3C HTML checker (npm's vnu-jar, run by Debian's Java) and the
# axe-core accessibility rules (npm's axe-core, in the browser): those two are npm packages,
# installed into tests/web/node_modules from its lock file.
packages=(g++ cmake ninja-build pkg-config make libsodium-dev libpcre2-dev libgtest-dev libbenchmark-dev
  pv jq tzdata mandoc man-db dpkg-dev lintian adduser
  python3 python3-fusepy tmux python3-protobuf chromium chromium-driver python3-selenium time
  default-jre-headless)
# npm comes with a Node.js of its own on some machines, which Debian's npm package would conflict with.
command -v npm >/dev/null || packages+=(nodejs npm)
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

if [ ${#missing[@]} -gt 0 ]; then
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
fi

# The page's checkers, as the lock file names them; vnu-jar's own download of a Java is not run
# (--ignore-scripts): Debian's runs it.
web=$(cd "$(dirname "$0")/../tests/web" && pwd)
if [ ! -f "$web/node_modules/vnu-jar/build/dist/vnu.jar" ] || [ ! -f "$web/node_modules/axe-core/axe.min.js" ]; then
  echo "Installing the page's checkers into $web/node_modules"
  npm ci --prefix "$web" --ignore-scripts --no-audit --no-fund </dev/null
fi
