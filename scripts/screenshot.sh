#!/usr/bin/env bash
# Takes docs/settings-page.png: the live settings page of `imgctl serve` on the example board in
# headless Chromium, as the browser test imgctl_serve_browser leaves it after moving the
# brightness slider to 70 (its tab shown, the ISP calls of the set in their pane).
#   scripts/screenshot.sh [TOOL]     TOOL: a built imgctl (build/default/tools/imgctl unless given)
# Needs the browser pieces (scripts/bootstrap.sh --browser); fails, saying what is missing,
# without them.
set -euo pipefail
if [ "$#" -gt 0 ]; then
  tool="$(realpath "$1")"
fi
cd "$(dirname "$0")/.."

tool="${tool:-build/default/tools/imgctl}"
if [ ! -x "$tool" ]; then
  echo "no imgctl at $tool: build it first (cmake --preset default &&" \
    "cmake --build --preset default)" >&2
  exit 2
fi
if ! command -v pytest-3 >/dev/null 2>&1; then
  echo "no pytest-3: install Debian's python3-pytest (scripts/bootstrap.sh does)" >&2
  exit 2
fi
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
IMGCTL_TEST_OUTPUT_DIR="$out" IMGCTL_TEST_REQUIRE_BROWSER=1 PYTHONDONTWRITEBYTECODE=1 \
  pytest-3 tests/tools/test_browser.py -k test_serve_browser "--imgctl-source=$PWD" \
  "--imgctl-tool=$(realpath "$tool")"
cp "$out/imgctl_serve_browser.png" docs/settings-page.png
echo "docs/settings-page.png written"
