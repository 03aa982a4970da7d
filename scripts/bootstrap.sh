#!/usr/bin/env bash
# Installs what the build and the tests need, from Debian packages.
#   scripts/bootstrap.sh            native build and tests (the tool imgctl needs CLI11, libedit,
#                                   civetweb and nlohmann/json; its tests run under Debian's
#                                   pytest, python3-pytest, and render its manual page with
#                                   groff-base)
#   scripts/bootstrap.sh --armhf    also the 32-bit ARM cross toolchain, qemu-user and the
#                                   :armhf libraries
#   scripts/bootstrap.sh --bench    also Google Benchmark
#   scripts/bootstrap.sh --ship     also pkg-config, lintian, abigail-tools and man-db, for building
#                                   the host example against an installed prefix, checking the
#                                   packages and the ABI (scripts/ship-check.sh, abi-check.sh)
#   scripts/bootstrap.sh --fuzz     also clang with its sanitizer and libFuzzer runtimes and the
#                                   LLVM tools (llvm-symbolizer), for the fuzz targets
#                                   (scripts/fuzz.sh)
#   scripts/bootstrap.sh --browser  also Chromium, its driver, python3-selenium, node and npm,
#                                   and the page checkers of tests/browser (axe-core,
#                                   html-validate and ESLint, `npm ci` from its package-lock.json),
#                                   for the browser tests of imgctl's settings page and the lint of
#                                   its script (skipped without them)
#   scripts/bootstrap.sh --format   also clang-format, for the formatting check
# The flags combine: .ci/run passes every group at once, so that one apt-get update and one
# install happen before any build (a later install, such as the :armhf C library, can upgrade the
# native C library's headers under a build made before it).
# As root, missing packages are installed with apt-get; otherwise the script says what to
# install and fails.
set -euo pipefail

armhf=0
bench=0
ship=0
fuzz=0
browser=0
format=0
for arg in "$@"; do
  case "$arg" in
    --armhf) armhf=1 ;;
    --bench) bench=1 ;;
    --ship) ship=1 ;;
    --fuzz) fuzz=1 ;;
    --browser) browser=1 ;;
    --format) format=1 ;;
    *) echo "usage: $0 [--armhf] [--bench] [--ship] [--fuzz] [--browser] [--format]" >&2; exit 2 ;;
  esac
done

need=(cmake make g++ libtinyxml-dev libgtest-dev libcli11-dev libedit-dev libcivetweb-dev
  nlohmann-json3-dev python3 python3-pytest groff-base)
if [ "$armhf" = 1 ]; then
  need+=(g++-arm-linux-gnueabihf qemu-user libtinyxml-dev:armhf libgtest-dev:armhf libedit-dev:armhf
    libcivetweb-dev:armhf)
fi
if [ "$bench" = 1 ]; then
  need+=(libbenchmark-dev)
fi
if [ "$ship" = 1 ]; then
  need+=(pkgconf lintian abigail-tools man-db)
fi
if [ "$fuzz" = 1 ]; then
  need+=(clang libclang-rt-14-dev llvm)
fi
if [ "$format" = 1 ]; then
  need+=(clang-format)
fi
if [ "$browser" = 1 ]; then
  need+=(chromium chromium-driver python3-selenium)
  # Debian's node and npm, unless another installation gives them already (its nodejs package
  # may carry npm and conflict with Debian's).
  command -v node >/dev/null 2>&1 || need+=(nodejs)
  command -v npm >/dev/null 2>&1 || need+=(npm)
fi

missing=()
for pkg in "${need[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$pkg")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "Missing packages: ${missing[*]}" >&2
    [ "$armhf" = 1 ] && echo "(first: sudo dpkg --add-architecture armhf && sudo apt-get update)" >&2
    echo "Install them with: sudo apt-get install ${missing[*]}" >&2
    exit 1
  fi

  export DEBIAN_FRONTEND=noninteractive
  if [ "$armhf" = 1 ] && ! dpkg --print-foreign-architectures | grep -qx armhf; then
    dpkg --add-architecture armhf
  fi
  apt-get update -q
  apt-get install -y -q --no-install-recommends "${missing[@]}"
fi

if [ "$browser" = 1 ]; then
  # The page checkers, exactly the versions package-lock.json pins, into tests/browser/node_modules.
  browser_dir="$(cd "$(dirname "$0")/../tests/browser" && pwd)"
  if ! (cd "$browser_dir" && npm ci --no-audit --no-fund); then
    echo "bootstrap: npm ci in $browser_dir failed: the page checkers are not installed" >&2
    exit 1
  fi
fi
