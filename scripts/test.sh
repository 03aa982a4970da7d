#!/usr/bin/env bash
# Sets up a fresh machine (scripts/bootstrap.sh), builds and runs the whole test suite.
#   scripts/test.sh [default|asan|tsan|armhf]
# The build fails on any compiler warning; the run fails when a test fails or no test ran.
set -euo pipefail
cd "$(dirname "$0")/.."

preset="${1:-default}"
case "$preset" in
  default|asan|tsan) scripts/bootstrap.sh ;;
  armhf) scripts/bootstrap.sh --armhf ;;
  *) echo "usage: $0 [default|asan|tsan|armhf]" >&2; exit 2 ;;
esac

jobs="$(nproc 2>/dev/null || echo 2)"
cmake --preset "$preset" -DIMGCTL_WERROR=ON
cmake --build --preset "$preset" -j "$jobs"
ctest --preset "$preset" -j "$jobs" --no-tests=error
