#!/usr/bin/env bash
# A long stress run under ThreadSanitizer: eight host threads making mixed calls on one controller
# of the example board while its scheduler switches, for the given time, then init/reset/uinit
# cycles. Reports the calls made and the longest call of each part (measured, not judged); fails
# on a race, a deadlock (the test's alarm), a leak or a failed check.
#   scripts/stress.sh [seconds [cycles]]     defaults: 300 seconds, 1000 cycles
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-300}"
cycles="${2:-1000}"
case "$seconds$cycles" in
  *[!0-9]*) echo "usage: $0 [seconds [cycles]]" >&2; exit 2 ;;
esac

scripts/bootstrap.sh
jobs="$(nproc 2>/dev/null || echo 2)"
cmake --preset tsan -DIMGCTL_WERROR=ON >/dev/null
cmake --build --preset tsan -j "$jobs" --target stress_test

export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1"
export IMGCTL_STRESS_SECONDS="$seconds" IMGCTL_STRESS_CYCLES="$cycles"
log="build/tsan/stress.log"
set +e
build/tsan/tests/stress/stress_test >"$log" 2>&1
rc=$?
set -e
grep -E '^\[ stress' "$log" || true
grep -E '^\[  (PASSED|FAILED)' "$log" || true
if [ "$rc" -ne 0 ]; then
  echo "stress run failed (exit $rc); the whole output is in $log" >&2
  exit "$rc"
fi
