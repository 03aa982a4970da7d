#!/usr/bin/env bash
# Builds and runs the benchmarks (bench/imgctl_bench, a Release build in build/bench) and prints
# every figure beside its floor measured in the same run, their ratio and the target, as a table.
# Nothing is asserted: the script fails only when the benchmarks cannot be built or run.
#   scripts/bench.sh [--quick] [--cpu N] [-- more imgctl_bench arguments]
#     --quick  a short run of a few seconds (CI); the figures are rough
#     --cpu N  pins the run to processor N (taskset), for steadier figures on a shared machine
# A full run repeats every benchmark 5 times, interleaved at random, and takes the medians.
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0
cpu=""
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --cpu) cpu="$2"; shift ;;
    --) shift; extra=("$@"); break ;;
    *) echo "usage: $0 [--quick] [--cpu N] [-- imgctl_bench arguments]" >&2; exit 2 ;;
  esac
  shift
done

jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 8 ] && jobs=8
cmake -S . -B build/bench -DCMAKE_BUILD_TYPE=Release -DIMGCTL_BUILD_BENCHMARKS=ON \
  -DIMGCTL_BUILD_TESTS=OFF -DIMGCTL_WERROR=ON >/dev/null
cmake --build build/bench -j "$jobs" --target imgctl_bench >/dev/null

json="$(mktemp)"
trap 'rm -f "$json"' EXIT
if [ "$quick" -eq 1 ]; then
  args=(--benchmark_min_time=0.05)
else
  args=(--benchmark_min_time=0.5 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true
        --benchmark_enable_random_interleaving=true)
fi
run=(build/bench/bench/imgctl_bench "${args[@]}" --benchmark_out="$json" --benchmark_out_format=json
     "${extra[@]}")
if [ -n "$cpu" ]; then
  run=(taskset -c "$cpu" "${run[@]}")
fi
"${run[@]}" >/dev/null

# One line per benchmark: run name, wall time in ns, heap counter (or -). A full run keeps the
# medians, a quick one its single runs.
results="$(awk '
  /^    {/ { name = ""; kind = ""; agg = ""; t = ""; unit = "ns"; heap = "-" }
  /"run_name":/ { name = $2; gsub(/[",]/, "", name) }
  /"run_type":/ { kind = $2; gsub(/[",]/, "", kind) }
  /"aggregate_name":/ { agg = $2; gsub(/[",]/, "", agg) }
  /"real_time":/ { t = $2; gsub(/,/, "", t) }
  /"time_unit":/ { unit = $2; gsub(/[",]/, "", unit) }
  /"heap_bytes":/ { heap = $2; gsub(/,/, "", heap) }
  /^    }/ {
    if (name == "" || (kind == "aggregate" && agg != "median")) next
    f = (unit == "us") ? 1e3 : (unit == "ms") ? 1e6 : (unit == "s") ? 1e9 : 1
    printf "%s %.6g %s\n", name, t * f, heap
  }' "$json")"

arch="$(uname -m)"
awk -v arch="$arch" -v quick="$quick" '
  function fmt(ns) {
    if (ns >= 1e6) return sprintf("%.3g ms", ns / 1e6)
    if (ns >= 1e3) return sprintf("%.3g µs", ns / 1e3)
    return sprintf("%.3g ns", ns)
  }
  { time[$1] = $2; heap[$1] = $3 }
  END {
    n = split("Apply_CacheOff|full-scheme setParameters, cache off|≤ 1.1×;" \
              "Apply_NothingChanged|same, cache on, nothing changed|≤ 0.2×;" \
              "StylePage|getUIStyleFile, 156-item style|≤ 1.2×;" \
              "FirstBootInit|first-boot init on the test board|≤ 2×;" \
              "SchedulerTurnIdle|idle scheduler turn (day-night mode)|—;" \
              "GatedReport|gated report, no control file|—", rows, ";")
    print "| Figure | Time | Floor (same run) | Ratio | Target |"
    print "|---|---|---|---|---|"
    for (i = 1; i <= n; ++i) {
      split(rows[i], r, "|")
      a = "BM_" r[1]; b = a "_Floor"
      if (!(a in time) || !(b in time)) continue
      printf "| %s | %s | %s | %.2f× | %s |\n", r[2], fmt(time[a]), fmt(time[b]),
             time[a] / time[b], r[3]
    }
    for (k in heap) {
      if (k ~ /^BM_HeapPerController/ && heap[k] != "-")
        printf "| heap per controller beside the style text (%s) | %.1f KiB | — | — | ≤ 12 KiB (armhf) |\n",
               arch, heap[k] / 1024
    }
    if (quick) print "(quick run: rough figures)"
  }' <<<"$results"
