#!/usr/bin/env bash
# Builds and runs the benchmarks (bench/imgctl_bench, a Release build in build/bench) and prints
# every figure beside its floor measured in the same run, their ratio and the target, as a table.
# Nothing is asserted: the script fails only when the benchmarks cannot be built or run.
#   scripts/bench.sh [--quick] [--cpu N] [-- more imgctl_bench arguments]
#     --quick  a short run of a few seconds (CI); the figures are rough
#     --cpu N  pins the run to processor N (taskset), for steadier figures on a shared machine
# Every figure is measured in turns with its floor (see measurePair in bench/imgctl_bench.cpp); a
# full run repeats every benchmark 5 times and takes the medians.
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
  args=(--benchmark_min_time=1 --benchmark_repetitions=5 --benchmark_report_aggregates_only=true)
fi
run=(build/bench/bench/imgctl_bench "${args[@]}" --benchmark_out="$json" --benchmark_out_format=json
     "${extra[@]}")
if [ -n "$cpu" ]; then
  run=(taskset -c "$cpu" "${run[@]}")
fi
"${run[@]}" >/dev/null

# One line per benchmark: run name, the figure's and the floor's time per run in ns, their ratio
# and the heap counter ("-" where a benchmark has none). A full run keeps the medians of its
# repetitions, a quick one its single runs.
results="$(awk '
  function num(line) { sub(/^[^:]*: */, "", line); sub(/,$/, "", line); return line }
  /^    {/ { name = ""; kind = ""; agg = ""; fig = "-"; flo = "-"; ratio = "-"; heap = "-" }
  /"run_name":/ { name = $2; gsub(/[",]/, "", name) }
  /"run_type":/ { kind = $2; gsub(/[",]/, "", kind) }
  /"aggregate_name":/ { agg = $2; gsub(/[",]/, "", agg) }
  /"figure_ns":/ { fig = num($0) }
  /"floor_ns":/ { flo = num($0) }
  /"ratio":/ { ratio = num($0) }
  /"heap_bytes":/ { heap = num($0) }
  /^    }/ {
    if (name == "" || (kind == "aggregate" && agg != "median")) next
    sub(/\/.*/, "", name)
    print name, fig, flo, ratio, heap
  }' "$json")"

arch="$(uname -m)"
awk -v arch="$arch" -v quick="$quick" '
  function fmt(ns) {
    if (ns >= 1e6) return sprintf("%.3g ms", ns / 1e6)
    if (ns >= 1e3) return sprintf("%.3g µs", ns / 1e3)
    return sprintf("%.3g ns", ns)
  }
  { fig[$1] = $2; flo[$1] = $3; ratio[$1] = $4; heap[$1] = $5 }
  END {
    n = split("Apply_CacheOff|full-scheme setParameters, cache off|≤ 1.1×;" \
              "Apply_NothingChanged|same, cache on, nothing changed|≤ 0.2×;" \
              "Apply_Recorded|full-scheme setParameters through the ISP call recorder, floor without it|≤ 1.2×;" \
              "IspCall_Recorded|one ISP call through the ISP call recorder, floor the bare call|—;" \
              "StylePage|getUIStyleFile, 156-item style|≤ 1.2×;" \
              "FirstBootInit|first-boot init on the test board|≤ 2×;" \
              "SavedBootInit|init on the test board with its saved files (no layout change)|—;" \
              "SchedulerTurnIdle|idle scheduler turn (day-night mode)|—;" \
              "GatedReport|gated report, no control file|—;" \
              "HealthRead|imgctl_health, the health poll of a host|—", rows, ";")
    print "| Figure | Time | Floor (same run) | Ratio | Target |"
    print "|---|---|---|---|---|"
    for (i = 1; i <= n; ++i) {
      split(rows[i], r, "|")
      b = "BM_" r[1]
      if (!(b in fig) || fig[b] == "-") continue
      printf "| %s | %s | %s | %.2f× | %s |\n", r[2], fmt(fig[b]), fmt(flo[b]), ratio[b], r[3]
    }
    if (("BM_HeapPerController" in heap) && heap["BM_HeapPerController"] != "-")
      printf "| heap per controller beside the style text (%s) | %.1f KiB | — | — | ≤ 12 KiB (armhf) |\n",
             arch, heap["BM_HeapPerController"] / 1024
    if (quick) print "(quick run: rough figures)"
  }' <<<"$results"
