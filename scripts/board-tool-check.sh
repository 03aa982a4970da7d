#!/usr/bin/env bash
# The on-board imgctl of the README's board recipe for a sysroot without an HTTP server or a
# line-editing library: imgctl alone (and what it links) configured with -DIMGCTL_BUILD_SERVE=OFF
# and -DIMGCTL_LINE_EDITING=OFF in build/board-tool, warnings as errors. Checks that no NEEDED
# entry of the program is civetweb's or libedit's, that `imgctl serve` says it is not built
# (status 2), and so do the help and the manual page, that the completion offers none of serve's
# options, and that get and set work on a device root there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh

jobs="$(nproc 2>/dev/null || echo 2)"
dir=build/board-tool
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMGCTL_WERROR=ON \
  -DIMGCTL_BUILD_TESTS=OFF -DIMGCTL_BUILD_SERVE=OFF -DIMGCTL_LINE_EDITING=OFF
cmake --build "$dir" -j "$jobs" --target imgctl_tool imgctl_man imgctl_completion
tool="$dir/tools/imgctl"

needed="$(readelf -d "$tool" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
echo "$tool needs: $(tr '\n' ' ' <<<"$needed")"
if grep -E 'civetweb|libedit' <<<"$needed" >&2; then
  echo "the imgctl built without serve and line editing still needs these libraries" >&2
  exit 1
fi

rc=0
said="$("$tool" serve --listen 127.0.0.1:0 2>&1)" || rc=$?
if [ "$rc" -ne 2 ] || ! grep -q '"serve" is not built in this imgctl' <<<"$said"; then
  echo "imgctl serve without serve: status $rc, '$said'" >&2
  exit 1
fi
echo "$said (status 2)"

if ! "$tool" help | grep -q '^  serve  *not built in this imgctl' ||
  ! "$tool" help serve | grep -q 'not built in this imgctl' ||
  ! zcat "$dir/tools/imgctl.1.gz" | grep -q 'not built in this imgctl'; then
  echo "the help or the manual page of imgctl without serve does not say serve is not built" >&2
  exit 1
fi
if grep -q -- '--listen' "$dir/tools/imgctl.bash-completion"; then
  echo "the completion of imgctl without serve offers serve's options" >&2
  exit 1
fi
echo "help, manual page and completion: serve is not built"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
TMPDIR="$work" "$tool" set --root "$work/root" KEY_BRIGHTNESS=61 >/dev/null 2>&1
got="$(TMPDIR="$work" "$tool" get --root "$work/root" KEY_BRIGHTNESS 2>/dev/null)"
if ! grep -qx 'KEY_BRIGHTNESS ([0-9]*) = 61' <<<"$got"; then
  echo "imgctl get after set on a root of the board-tool build: '$got'" >&2
  exit 1
fi
echo "imgctl set and get on a root: $got"
