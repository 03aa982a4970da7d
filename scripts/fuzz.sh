#!/usr/bin/env bash
# Builds the libFuzzer targets (the fuzz preset: clang with AddressSanitizer and
# UndefinedBehaviorSanitizer, in build/fuzz) and runs each for the given time, starting from its
# checked-in seeds (tests/fuzz/seeds/<target>); new inputs are kept in build/fuzz/corpus/<target>
# for the next run. Prints the executions per target. Fails when a target finds anything: a crash,
# a sanitizer report, a failed check or an input that runs longer than 10 s; the input is saved
# in build/fuzz/artifacts/<target>/ and the log in build/fuzz/logs/<target>.log.
#   scripts/fuzz.sh [seconds [jobs]]   defaults: 60 seconds per target, half the cores at once
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
cores="$(nproc 2>/dev/null || echo 2)"
jobs="${2:-$(( cores > 1 ? cores / 2 : 1 ))}"
case "$seconds$jobs" in
  *[!0-9]*|"") echo "usage: $0 [seconds [jobs]]" >&2; exit 2 ;;
esac

scripts/bootstrap.sh --fuzz
cmake --preset fuzz -DIMGCTL_WERROR=ON >/dev/null
cmake --build --preset fuzz -j "$cores"

out=build/fuzz
mkdir -p "$out/corpus" "$out/artifacts" "$out/logs"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:symbolize=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

targets=()
for dir in tests/fuzz/seeds/*/; do
  name="$(basename "$dir")"
  if [ ! -x "$out/tests/fuzz/fuzz_$name" ]; then
    echo "seeds for $name, but no target fuzz_$name" >&2
    exit 1
  fi
  targets+=("$name")
done

run_target() {
  local name="$1"
  mkdir -p "$out/corpus/$name" "$out/artifacts/$name"
  set +e
  "$out/tests/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$out/artifacts/$name/" \
    "$out/corpus/$name" "tests/fuzz/seeds/$name" >"$out/logs/$name.log" 2>&1
  echo $? >"$out/logs/$name.rc"
  set -e
}

echo "=== fuzzing ${#targets[@]} targets, $seconds s each, $jobs at once"
running=0
for name in "${targets[@]}"; do
  run_target "$name" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
done
wait

failed=0
printf '%-15s %12s %10s %8s  %s\n' target executions exec/s corpus result
for name in "${targets[@]}"; do
  log="$out/logs/$name.log"
  rc="$(cat "$out/logs/$name.rc")"
  execs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)"
  corpus="$(find "$out/corpus/$name" -type f | wc -l)"
  result=ok
  if [ "$rc" -ne 0 ]; then
    result="FINDING (exit $rc, see $log)"
    failed=1
  fi
  printf '%-15s %12s %10s %8s  %s\n' "$name" "${execs:-?}" "${rate:-?}" "$corpus" "$result"
done
exit "$failed"
