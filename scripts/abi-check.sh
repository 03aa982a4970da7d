#!/usr/bin/env bash
# Checks the exported ABI of libimgctl.so against the baseline in abi/ (libabigail: abidw, abidiff),
# from the builds the test runs made (build/default, build/armhf):
#   scripts/abi-check.sh [PRESET...]           compare (default: default and armhf)
#   scripts/abi-check.sh --update [PRESET...]  write the baseline anew from the build (a deliberate
#                                              ABI change: see the README)
# The ABI is the one the public headers (include/, platform/) declare: the exported functions and
# the types they use. Fails on an incompatible change (a removed or changed export, a changed
# type); a compatible change (an added export) is reported and passes.
set -euo pipefail
cd "$(dirname "$0")/.."

update=0
presets=()
for arg in "$@"; do
  case "$arg" in
    --update) update=1 ;;
    default | armhf) presets+=("$arg") ;;
    *) echo "usage: $0 [--update] [default|armhf]..." >&2; exit 2 ;;
  esac
done
[ "${#presets[@]}" -eq 0 ] && presets=(default armhf)
scripts/bootstrap.sh --ship

# No path of the build machine in the baseline: no corpus path, no compilation folder, no source
# locations; only the types of the public headers.
abidw_options=(--no-corpus-path --no-comp-dir-path --no-show-locs --drop-private-types
  --headers-dir include --headers-dir platform)

# abidw_to FILE LIBRARY: the ABI of a library, its compilation units named relative to the tree.
abidw_to() {
  abidw "${abidw_options[@]}" --out-file "$1" "$2"
  sed -i "s|path='$PWD/|path='|" "$1"
}

status=0
for preset in "${presets[@]}"; do
  case "$preset" in
    default) arch="$(uname -m)" ;;
    armhf) arch=armhf ;;
  esac
  version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "build/$preset/CMakeCache.txt" 2>/dev/null || true)"
  lib="build/$preset/src/libimgctl.so.$version"
  if [ -z "$version" ] || [ ! -f "$lib" ]; then
    echo "$lib is missing: run scripts/test.sh $preset first" >&2
    exit 1
  fi
  baseline="abi/libimgctl.$arch.abi"
  if [ "$update" = 1 ]; then
    mkdir -p abi
    abidw_to "$baseline" "$lib"
    echo "$baseline written from $lib"
    continue
  fi
  if [ ! -f "$baseline" ]; then
    echo "no baseline $baseline: write it with $0 --update $preset" >&2
    exit 1
  fi
  current="$(mktemp)"
  abidw_to "$current" "$lib"
  rc=0
  report="$(abidiff --no-show-locs "$baseline" "$current")" || rc=$?
  rm -f "$current"
  # abidiff's status is a bit field: 1 error, 2 usage error, 4 ABI change, 8 incompatible change.
  if [ $((rc & 3)) -ne 0 ]; then
    echo "$report" >&2
    echo "abidiff failed on $lib ($rc)" >&2
    exit 1
  elif [ $((rc & 8)) -ne 0 ]; then
    echo "$report"
    echo "INCOMPATIBLE ABI change of $lib against $baseline: keep the ABI, or change the SONAME" \
      "and write a new baseline (README)" >&2
    status=1
  elif [ $((rc & 4)) -ne 0 ]; then
    echo "$report"
    echo "$lib: a compatible ABI change against $baseline (write a new baseline to keep it)"
  else
    echo "$lib: the ABI of $baseline"
  fi
done
exit "$status"
