#!/usr/bin/env bash
# The whole suite under valgrind's memcheck: every test case of every test executable, and the
# imgctl program in the tool tests, each in a process of its own under valgrind. Prints
# "valgrind: 0 errors" only when every valgrind process ran and reported none; fails on any
# error, on a failed or missing test, and when no process ran under valgrind.
#   scripts/valgrind.sh [-j jobs] [ctest options...]    e.g. -R '^DiagTest' for a part
#
# It builds in build/valgrind (RelWithDebInfo) with valgrind as the test launcher
# (CMAKE_CROSSCOMPILING_EMULATOR, which ctest and the test discovery put in front of every test
# executable and which the tool tests put in front of imgctl). No --trace-children: every program
# of ours is started under valgrind directly, forked children (the power cuts, the death tests)
# stay under it by themselves, and the only program the suites execute is /bin/sh (the test of
# sy_system), which is not ours. scripts/valgrind.supp holds the few suppressions, each with its
# reason. Every process writes an XML log of its own to build/valgrind/memcheck/; the errors are
# counted there (also those of a child killed before valgrind's summary, as a power cut's is).
set -euo pipefail

# The launcher mode, in front of each test program: valgrind with a log folder of this process's
# own (a pid alone may come again in a long run). Status 97 says valgrind found an error: no
# test or tool exits with it.
#   valgrind.sh --launch LOGS PROGRAM [ARGS...]
if [ "${1:-}" = "--launch" ]; then
  here="$(mktemp -d "$2/XXXXXXXX")"
  shift 2
  exec valgrind --tool=memcheck --error-exitcode=97 --leak-check=full \
    --errors-for-leak-kinds=definite,indirect,possible --track-origins=yes --num-callers=40 \
    "--suppressions=$(dirname "$0")/valgrind.supp" --xml=yes "--xml-file=$here/%p.xml" "$@"
fi

cd "$(dirname "$0")/.."
top="$(pwd)"

jobs="$(nproc 2>/dev/null || echo 2)"
if [ "${1:-}" = "-j" ]; then
  [ $# -ge 2 ] || { echo "usage: $0 [-j jobs] [ctest options...]" >&2; exit 2; }
  jobs="$2"
  shift 2
fi
case "$jobs" in
  '' | *[!0-9]*) echo "usage: $0 [-j jobs] [ctest options...]" >&2; exit 2 ;;
esac

scripts/bootstrap.sh
if ! command -v valgrind >/dev/null 2>&1; then
  echo "valgrind is not installed (Debian package valgrind)" >&2
  exit 1
fi

build="$top/build/valgrind"
logs="$build/memcheck"
launcher="$top/scripts/valgrind.sh;--launch;$logs"

start="$(date +%s)"
rm -rf "$logs"
mkdir -p "$logs"
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DIMGCTL_WERROR=ON \
  "-DCMAKE_CROSSCOMPILING_EMULATOR=$launcher" >/dev/null
# The test discovery after each link runs the executables under valgrind too (their
# registration is checked there).
cmake --build "$build" -j "$jobs"

# Every test runs a program of ours under valgrind: the launcher in front of a test executable,
# or in front of imgctl in a tool test (a pytest file run with the launcher as the first word of
# the emulator, --imgctl-emulator=LAUNCHER, which conftest.py puts in front of every run of
# imgctl). Only the three symbol checks run none (cmake with nm and readelf over a library file),
# nor do the installed-paths check (cmake over the installed files), the header's refusal of
# the other string ABI and the host layout cases (the compiler alone); the layout check runs a probe of its own making that
# prints the class's offsets (under the launcher where the build has it as its emulator).
ctest --test-dir "$build" --show-only=json-v1 | python3 -c '
import json, sys
launcher = sys.argv[1]

def under_valgrind(command):
    emulator = [word[len("--imgctl-emulator="):] for word in command
                if word.startswith("--imgctl-emulator=")]
    return command[:1] == [launcher] or emulator[:1] == [launcher]

outside = [t["name"] for t in json.load(sys.stdin)["tests"]
           if not under_valgrind(t.get("command", []))
           and t["name"] not in ("exported_symbols", "isp_binding_symbols", "isprec_library",
                                 "layout_rows", "installed_paths",
                                 "header_refuses_other_string_abi")
           and not t["name"].startswith("host_layout_")]
for name in outside:
    print("valgrind: %s does not run under valgrind" % name, file=sys.stderr)
sys.exit(1 if outside else 0)' "$top/scripts/valgrind.sh"

set +e
ctest --test-dir "$build" -j "$jobs" --no-tests=error --output-on-failure "$@"
rc=$?
set -e

# Count the errors of every log; a log cut short by a kill has no summary but keeps the errors
# written before it.
set +e
python3 - "$logs" <<'EOF'
import glob
import re
import sys

logs = sorted(glob.glob(sys.argv[1] + "/*/*.xml"))
errors = 0
signalled_heap = 0
suppressed = {}
for path in logs:
    text = open(path, errors="replace").read()
    for count, name in re.findall(r"<count>(\d+)</count>\s*<name>(.*?)</name>", text):
        suppressed[name] = suppressed.get(name, 0) + int(count)
    found = re.findall(r"<error>(.*?)</error>", text, re.S)
    # A process ended by a signal (a test kills the shell, a fake ISP crashes check-isp's child)
    # keeps its heap: its leak reports are no leaks. Every other error of it still counts.
    if "<fatal_signal>" in text:
        kept = [e for e in found if re.search(r"<kind>Leak_", e)]
        signalled_heap += len(kept)
        found = [e for e in found if e not in kept]
    if not found:
        continue
    args = re.search(r"<argv>\s*<exe>(.*?)</exe>(.*?)</argv>", text, re.S)
    command = ""
    if args:
        command = " ".join([args.group(1)] + re.findall(r"<arg>(.*?)</arg>", args.group(2)))
    print("%s: %d error(s) in %s" % (path, len(found), command))
    for error in found:
        kind = re.search(r"<kind>(.*?)</kind>", error)
        what = re.search(r"<(?:what|text)>(.*?)</(?:what|text)>", error, re.S)
        print("  %s: %s" % (kind.group(1) if kind else "?", what.group(1).strip() if what else ""))
        for frame in re.findall(r"<frame>(.*?)</frame>", error, re.S)[:8]:
            fn = re.search(r"<fn>(.*?)</fn>", frame)
            file = re.search(r"<file>(.*?)</file>", frame)
            line = re.search(r"<line>(.*?)</line>", frame)
            obj = re.search(r"<obj>(.*?)</obj>", frame)
            where = "%s:%s" % (file.group(1), line.group(1)) if file and line else (
                obj.group(1) if obj else "")
            print("      %s %s" % (fn.group(1) if fn else "?", where))
    errors += len(found)
for name in sorted(suppressed):
    print("suppressed (scripts/valgrind.supp): %s, %d times" % (name, suppressed[name]))
if signalled_heap:
    print("not counted: %d leak reports of processes ended by a signal" % signalled_heap)
print("valgrind: %d errors in %d processes" % (errors, len(logs)))
if not logs:
    print("valgrind: no process ran under valgrind", file=sys.stderr)
    sys.exit(2)
sys.exit(1 if errors else 0)
EOF
counted=$?
set -e

echo "valgrind: $(($(date +%s) - start)) s with $jobs jobs; logs in $logs"
if [ "$counted" -ne 0 ] || [ "$rc" -ne 0 ]; then
  [ "$rc" -eq 0 ] || echo "valgrind: the tests failed (ctest exit $rc)" >&2
  exit 1
fi
echo "valgrind: 0 errors"
