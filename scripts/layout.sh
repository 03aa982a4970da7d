#!/usr/bin/env bash
# Prints the layout of ISensorController (its size and every member's offset) for x86-64 and
# armhf, as the IMGCTL_LAYOUT rows of src/controller/SensorLayout.cpp. Run it after a change of
# the class's members and paste its output there (the change is one of the binary interface).
# Needs g++, arm-linux-gnueabihf-g++ and qemu-arm (scripts/bootstrap.sh --armhf).
set -euo pipefail
cd "$(dirname "$0")/.."
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The data members in declaration order, from the class's private section.
members=$(sed -n '/^class ISensorController {/,/^};/p' include/ISensorController.h |
  sed -n '/^private:/,$p' | grep -E '^    [^/(]* m_[A-Za-z]+( = [^;]*)?;' | grep -v static |
  sed -E 's/.* (m_[A-Za-z]+)( = [^;]*)?;.*/\1/')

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
g++ "${flags[@]}" "$work/probe.cpp" -o "$work/x86_64"
arm-linux-gnueabihf-g++ "${flags[@]}" "$work/probe.cpp" -o "$work/armhf"
"$work/x86_64" > "$work/x86_64.txt"
qemu-arm -L / "$work/armhf" > "$work/armhf.txt"
paste -d' ' "$work/x86_64.txt" "$work/armhf.txt" |
  awk '$1 == "size" { printf "size: x86-64 %s, armhf %s\n", $2, $4; next }
       { printf "    IMGCTL_LAYOUT(%s, %s, %s)\n", $1, $2, $4 }'
