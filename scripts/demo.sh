#!/usr/bin/env bash
# The library at work on a simulated camera: sets up a fresh machine (scripts/bootstrap.sh),
# builds the tool imgctl and runs `imgctl shell` on the example board (examples/board) with the
# session examples/demo.imgctl: a first boot, a few sets and gets, a flush, a day/night change
# and a scheduler turn, a reset to the last saved parameters and a factory reset.
#   scripts/demo.sh                  install what is missing, build, run the session
#   scripts/demo.sh --run TOOL...    run the session with a built imgctl (TOOL: the program,
#                                    with an emulator in front of it if need be)
#   scripts/demo.sh --web [ADDR:PORT] the same set-up and build, then the camera's image-settings
#                                    page live on the example board (`imgctl serve`, loopback
#                                    127.0.0.1:8080 unless given) until Ctrl-C; it prints the
#                                    address to open in a browser
# The session runs in a temporary device root, removed at its end. Exits with the session's
# status: 0 when every command was carried out.
set -euo pipefail
cd "$(dirname "$0")/.."

web=""
if [ "${1:-}" = "--run" ]; then
  shift
  [ "$#" -gt 0 ] || { echo "usage: $0 [--run TOOL...] [--web [ADDR:PORT]]" >&2; exit 2; }
  tool=("$@")
elif [ "$#" -eq 0 ] || { [ "$1" = "--web" ] && [ "$#" -le 2 ]; }; then
  if [ "$#" -gt 0 ]; then
    web="${2:-127.0.0.1:8080}"
  fi
  scripts/bootstrap.sh
  log=build/demo-build.log
  mkdir -p build
  echo "building imgctl (log: $log) ..."
  if ! { cmake --preset default && cmake --build --preset default -j "$(nproc 2>/dev/null || echo 2)" \
      --target imgctl_tool; } >"$log" 2>&1; then
    tail -n 30 "$log" >&2
    echo "the build failed; the whole log is $log" >&2
    exit 1
  fi
  tool=(build/default/tools/imgctl)
else
  echo "usage: $0 [--run TOOL...] [--web [ADDR:PORT]]" >&2
  exit 2
fi

if [ -n "$web" ]; then
  # The server prints the address (and, off loopback, the token the page needs) once it listens.
  exec "${tool[@]}" serve --board examples/board --listen "$web"
fi

# The clock is pinned so that every run tells the same story.
exec "${tool[@]}" shell --board examples/board --time 07:30 < examples/demo.imgctl
