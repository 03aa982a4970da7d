#!/usr/bin/env bash
# Prints the layout of ISensorController (its size and every member's offset).
#
#   scripts/layout.sh
#       for x86-64 and armhf, as the IMGCTL_LAYOUT rows of src/controller/SensorLayout.cpp: run it
#       after a change of the class's members and paste its output there (the change is one of
#       the binary interface). Needs g++, arm-linux-gnueabihf-g++ and qemu-arm
#       (scripts/bootstrap.sh --armhf).
#   scripts/layout.sh --target x86-64|armhf [COMPILER [RUNNER...]]
#       for one target, one "name offset" line per member after a "size N" line, built with
#       COMPILER (default: the target's compiler above) and run by RUNNER (default: none for
#       x86-64, qemu-arm -L / for armhf). The layout test compares these with the rows.
set -euo pipefail
cd "$(dirname "$0")/.."

target=""
if [[ $# -gt 0 ]]; then
  if [[ $1 != --target || $# -lt 2 || ( $2 != x86-64 && $2 != armhf ) ]]; then
    echo "usage: $0 [--target x86-64|armhf [COMPILER [RUNNER...]]]" >&2
    exit 2
  fi
  target=$2
  shift 2
fi

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The data members in declaration order, from the class's private section (a member may carry
# a lock annotation before its ";").
members=$(sed -n '/^class ISensorController {/,/^};/p' include/ISensorController.h |
  sed -n '/^private:/,$p' |
  grep -E '^    [^/(]* m_[A-Za-z]+( IMGCTL_[A-Z_]+\([^)]*\))?( = [^;]*)?;' | grep -v static |
  sed -E 's/^    [^/(]* (m_[A-Za-z]+)( IMGCTL_[A-Z_]+\([^)]*\))?( = [^;]*)?;.*/\1/')

{
  echo '#include <cstddef>'
  echo '#include <cstdio>'
  echo '#include "ISensorController.h"'
  echo '#pragma GCC diagnostic ignored "-Winvalid-offsetof"'
  echo 'struct ISensorControllerLayout {'
  echo '    static void print() {'
  echo '        printf("size %zu\n", sizeof(ISensorController));'
  for m in $members; do
    echo "        printf(\"$m %zu\\n\", offsetof(ISensorController, $m));"
  done
  echo '    }'
  echo '};'
  echo 'int main() { ISensorControllerLayout::print(); }'
} > "$work/probe.cpp"

flags=(-std=c++17 -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64 -Iinclude -Iplatform)

# probe TARGET [COMPILER [RUNNER...]]: the probe's lines for one target into $work/TARGET.txt.
probe() {
  local name=$1 cxx=${2:-}
  shift
  [[ $# -gt 0 ]] && shift
  local runner=("$@")
  if [[ $name == x86-64 ]]; then
    cxx=${cxx:-g++}
  else
    cxx=${cxx:-arm-linux-gnueabihf-g++}
    [[ ${#runner[@]} -gt 0 ]] || runner=(qemu-arm -L /)
  fi
  "$cxx" "${flags[@]}" "$work/probe.cpp" -o "$work/$name"
  "${runner[@]}" "$work/$name" > "$work/$name.txt"
}

if [[ -n $target ]]; then
  probe "$target" "$@"
  cat "$work/$target.txt"
  exit 0
fi

probe x86-64
probe armhf
paste -d' ' "$work/x86-64.txt" "$work/armhf.txt" |
  awk '$1 == "size" { printf "size: x86-64 %s, armhf %s\n", $2, $4; next }
       { printf "    IMGCTL_LAYOUT(%s, %s, %s)\n", $1, $2, $4 }'
