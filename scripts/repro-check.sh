#!/usr/bin/env bash
# Checks that the library builds reproducibly: the sources of the tree are copied twice, into two
# fresh folders of other names at two depths, each configured as the default preset (without
# tests and tools) and its libraries built there; both builds are installed stripped
# (`cmake --install --strip`, the libraries and the development files) into prefixes of their own,
# and every installed file must be byte-identical, the libraries' build-ids included. Both trees
# are built by this script, one after the other with the same compiler and headers, so whatever
# ran or was installed before it, like is compared with like. Fails on the first difference.
set -euo pipefail
cd "$(dirname "$0")/.."
top="$PWD"
jobs="$(nproc 2>/dev/null || echo 2)"

work="$top/build/repro"
rm -rf "$work"
trees=("$work/one/tree" "$work/elsewhere/at/another/depth/another-tree")

build_tree() {
  local tree="$1"
  mkdir -p "$tree"
  # The tree's files as git knows them (committed or not, ignored ones left out).
  git ls-files -z --cached --others --exclude-standard \
    | tar --null -T - --ignore-failed-read -cf - | tar -xf - -C "$tree"
  echo "--- the libraries, built from $tree"
  (cd "$tree" && cmake --preset default -DIMGCTL_WERROR=ON -DIMGCTL_BUILD_TESTS=OFF \
    -DIMGCTL_BUILD_TOOLS=OFF >/dev/null)
  cmake --build "$tree/build/default" -j "$jobs" --target imgctl imgctl_isp_sim imgctl_isprec
}

# Installed as the packages install them (prefix /usr), each into a folder of its own (DESTDIR):
# imgctl.pc names its prefix.
install_stripped() {
  local build="$1" dest="$2" component
  for component in runtime ispsim isprec dev; do
    DESTDIR="$dest" cmake --install "$build" --prefix /usr --strip --component "$component" \
      >/dev/null
  done
}

for tree in "${trees[@]}"; do
  build_tree "$tree"
done
install_stripped "${trees[0]}/build/default" "$work/prefix-a"
install_stripped "${trees[1]}/build/default" "$work/prefix-b"

if ! diff -r --no-dereference "$work/prefix-a" "$work/prefix-b"; then
  echo "the builds in ${trees[0]} and in ${trees[1]} differ" >&2
  exit 1
fi
build_id() {
  readelf -n "$1" | sed -n 's/^ *Build ID: //p'
}
count=0
while IFS= read -r -d '' lib; do
  name="${lib#"$work/prefix-a/"}"
  cmp "$lib" "$work/prefix-b/$name"
  id_a="$(build_id "$lib")"
  id_b="$(build_id "$work/prefix-b/$name")"
  if [ -z "$id_a" ] || [ "$id_a" != "$id_b" ]; then
    echo "$name: build-ids differ or are missing ('$id_a', '$id_b')" >&2
    exit 1
  fi
  echo "$name: identical, $(stat -c %s "$lib") bytes, build-id $id_a"
  count=$((count + 1))
done < <(find "$work/prefix-a" -type f -name '*.so.*' -print0)
if [ "$count" -eq 0 ]; then
  echo "no library was installed" >&2
  exit 1
fi
echo "$(find "$work/prefix-a" -type f | wc -l) installed files byte-identical"
rm -rf "$work"
