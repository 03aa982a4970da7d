#!/usr/bin/env bash
# Installs, consumes and packages the library from the builds that the test runs made
# (build/default and build/armhf; run scripts/test.sh and scripts/test.sh armhf first):
#   1. cmake --install of each into a prefix under build/ (build/prefix-default, build/prefix-armhf);
#   2. the host example (examples/host) built out of tree against each prefix, once with
#      find_package(imgctl) alone and once with pkg-config (imgctl.pc) alone, with exactly the
#      README's commands (no linker flags or library path of our own), and run (armhf under
#      qemu-arm) in a sandbox root of its own;
#   3. the armhf Debian packages (cpack), their file lists checked, and the size of the stripped
#      armhf library printed;
#   4. lintian on the native and the armhf packages: no error and no warning;
#   5. the tool's package (native) unpacked with the libraries' packages: imgctl --version, from
#      its installed folder, and its manual page read with man -l; then the ISP call recorder's
#      package preloaded in front of them, writing its journal.
# Fails on the first step that fails.
set -euo pipefail
cd "$(dirname "$0")/.."
top="$PWD"
jobs="$(nproc 2>/dev/null || echo 2)"

for preset in default armhf; do
  if [ ! -f "build/$preset/CMakeCache.txt" ]; then
    echo "build/$preset is missing: run scripts/test.sh $preset first" >&2
    exit 1
  fi
done
scripts/bootstrap.sh --ship

# lay_board ROOT: the example board's files at their device paths below a root.
# shellcheck source=scripts/lay-board.sh
. scripts/lay-board.sh

# The library folder of a prefix, as the build installed it (lib/<multiarch>).
libdir_of() {
  sed -n 's/^CMAKE_INSTALL_LIBDIR:PATH=//p' "build/$1/CMakeCache.txt"
}

# Runs the example in a fresh sandbox root (it reads and writes device paths below it) holding
# the example board's files, with the board's sensor model in the simulated ISP. No library path:
# the installed files must carry what the loader needs.
run_example() {
  local root
  root="$(mktemp -d)"
  lay_board "$root"
  local rc=0
  IMGCTL_ROOT="$root" IMGCTL_SENSOR_MODEL="$top/examples/board/sensor.model" "$@" || rc=$?
  rm -rf "$root"
  if [ "$rc" -ne 0 ]; then
    echo "the host example failed ($rc): $*" >&2
    exit 1
  fi
}

# consume PRESET CXX [RUNNER...]: installs build/PRESET into build/prefix-PRESET, builds the host
# example against it as the README says, with find_package(imgctl) and with pkg-config, and runs
# both.
consume() {
  local preset="$1" cxx="$2"
  shift 2
  local prefix="$top/build/prefix-$preset"
  local cmake_example="build/example-$preset" pc_example="build/example-pkgconfig-$preset"
  local toolchain=()
  if [ "$preset" = armhf ]; then
    toolchain=(-DCMAKE_TOOLCHAIN_FILE="$top/cmake/armhf-toolchain.cmake")
  fi
  echo "--- install build/$preset into build/prefix-$preset"
  rm -rf "$prefix" "$cmake_example" "$pc_example"
  cmake --install "build/$preset" --prefix "$prefix"

  echo "--- host example, $preset, find_package(imgctl)"
  cmake -S examples/host -B "$cmake_example" "${toolchain[@]}" -DCMAKE_PREFIX_PATH="$prefix"
  cmake --build "$cmake_example" -j "$jobs"
  run_example "$@" "$cmake_example/imgctl_host_example"
  echo "--- host example, $preset, installed: it keeps its run path"
  cmake --install "$cmake_example" --prefix "$cmake_example/installed" >/dev/null
  run_example "$@" "$cmake_example/installed/bin/imgctl_host_example"

  echo "--- host example, $preset, pkg-config imgctl"
  mkdir -p "$pc_example"
  local pc_path
  pc_path="$prefix/$(libdir_of "$preset")/pkgconfig"
  # shellcheck disable=SC2046  # pkg-config prints separate flags
  (export PKG_CONFIG_PATH="$pc_path"
   "$cxx" examples/host/main.cpp -o "$pc_example/imgctl_host_example" \
     $(pkg-config --cflags --libs imgctl))
  run_example "$@" "$pc_example/imgctl_host_example"
}

consume default g++
consume armhf arm-linux-gnueabihf-g++ qemu-arm -L /

echo "--- armhf Debian packages"
rm -rf build/armhf/packages
(cd build/armhf && cpack -G DEB)
version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' build/armhf/CMakeCache.txt)"
so="${version%%.*}"
ma="arm-linux-gnueabihf"
# Files (not folders) of a package, symbolic links with their targets, sorted.
files_of() {
  dpkg-deb -c "$1" | awk '$1 !~ /^d/ { $1=$2=$3=$4=$5=""; sub(/^ +/, ""); print }' | sort
}
check_package() {
  local name="$1" expected="$2"
  local deb="build/armhf/packages/${name}_${version}_armhf.deb"
  if [ ! -f "$deb" ]; then
    echo "package $deb was not built" >&2
    exit 1
  fi
  local actual
  actual="$(files_of "$deb")"
  if [ "$actual" != "$(sort <<<"$expected")" ]; then
    echo "unexpected files in $deb:" >&2
    diff <(sort <<<"$expected") <(echo "$actual") >&2 || true
    exit 1
  fi
  echo "$deb: $(dpkg-deb -f "$deb" Depends)"
  echo "$actual" | sed 's/^/  /'
}
# Every package: its copyright and changelog.
docs_of() {
  printf './usr/share/doc/%s/changelog.gz\n./usr/share/doc/%s/copyright\n' "$1" "$1"
}
check_package "libimgctl$so" "./usr/lib/$ma/libimgctl.so.$so -> libimgctl.so.$version
./usr/lib/$ma/libimgctl.so.$version
./usr/share/lintian/overrides/libimgctl$so
$(docs_of "libimgctl$so")"
check_package libimgctl-dev "$(docs_of libimgctl-dev)
./usr/include/imgctl/BenchClock.h
./usr/include/imgctl/BenchVideoModule.h
./usr/include/imgctl/ISensorController.h
./usr/include/imgctl/MachineInfo.h
./usr/include/imgctl/ModuleConfigure.h
./usr/include/$ma/imgctl/PlatformLayout.h
./usr/include/imgctl/QXMutex.h
./usr/include/imgctl/SensorKeys.h
./usr/include/imgctl/SensorZoomFocusParam.h
./usr/include/imgctl/ThreadSafety.h
./usr/include/imgctl/VideoStreamModule.h
./usr/lib/$ma/cmake/imgctl/imgctlConfig.cmake
./usr/lib/$ma/cmake/imgctl/imgctlConfigVersion.cmake
./usr/lib/$ma/cmake/imgctl/imgctlTargets-relwithdebinfo.cmake
./usr/lib/$ma/cmake/imgctl/imgctlTargets.cmake
./usr/lib/$ma/libimgctl.so -> libimgctl.so.$so
./usr/lib/$ma/pkgconfig/imgctl.pc"
check_package "libimgctl-isp-sim$so" "./usr/lib/$ma/libimgctl_isp_sim.so.$so -> libimgctl_isp_sim.so.$version
./usr/lib/$ma/libimgctl_isp_sim.so.$version
$(docs_of "libimgctl-isp-sim$so")"
check_package "libimgctl-isprec$so" "./usr/lib/$ma/libimgctl_isprec.so.$so -> libimgctl_isprec.so.$version
./usr/lib/$ma/libimgctl_isprec.so.$version
$(docs_of "libimgctl-isprec$so")"
check_package imgctl "./usr/bin/imgctl
./usr/share/bash-completion/completions/imgctl
./usr/share/man/man1/imgctl.1.gz
$(cd examples/board && find . -type f | sed 's|^\.|./usr/share/imgctl/board|')
$(docs_of imgctl)"
count="$(find build/armhf/packages -maxdepth 1 -name '*.deb' | wc -l)"
if [ "$count" -ne 5 ]; then
  echo "expected 5 packages, cpack built $count" >&2
  exit 1
fi

echo "--- size of the stripped armhf library"
unpacked="$(mktemp -d)"
dpkg-deb -x "build/armhf/packages/libimgctl${so}_${version}_armhf.deb" "$unpacked"
lib="$unpacked/usr/lib/$ma/libimgctl.so.$version"
if arm-linux-gnueabihf-readelf -S "$lib" | grep -q '\.symtab'; then
  echo "the packaged library is not stripped" >&2
  exit 1
fi
echo "libimgctl.so.$version (armhf, stripped): $(stat -c %s "$lib") bytes"
arm-linux-gnueabihf-size "$lib"
rm -rf "$unpacked"

echo "--- native Debian packages"
rm -rf build/default/packages
(cd build/default && cpack -G DEB)

echo "--- Multi-Arch: same: the native and the armhf package of a library install side by side"
# dpkg takes a file that both architectures' packages hold only when it is the same in both.
for armhf_deb in build/armhf/packages/*.deb; do
  [ "$(dpkg-deb -f "$armhf_deb" Multi-Arch)" = same ] || continue
  name="$(dpkg-deb -f "$armhf_deb" Package)"
  native_deb="$(ls build/default/packages/"${name}"_"${version}"_*.deb)"
  if [ "$(dpkg-deb -f "$native_deb" Multi-Arch)" != same ]; then
    echo "$native_deb is not Multi-Arch: same" >&2
    exit 1
  fi
  a="$(mktemp -d)" b="$(mktemp -d)"
  dpkg-deb -x "$armhf_deb" "$a"
  dpkg-deb -x "$native_deb" "$b"
  while IFS= read -r -d '' file; do
    rel="${file#"$a"}"
    if [ -e "$b$rel" ] && ! cmp -s "$file" "$b$rel"; then
      echo "$name: $rel differs between armhf and the native package" >&2
      exit 1
    fi
  done < <(find "$a" -type f -print0)
  rm -rf "$a" "$b"
  echo "$name: Multi-Arch: same, the shared files identical"
done

echo "--- lintian on every package"
# No error and no warning (informational tags are printed and pass). The library's deliberately
# misspelt texts carry an override in its package.
lintian_out="$(lintian --fail-on error,warning build/default/packages/*.deb build/armhf/packages/*.deb 2>&1)" || {
  echo "$lintian_out" >&2
  echo "lintian found errors or warnings" >&2
  exit 1
}
if grep -E '^[EW]: ' <<<"$lintian_out" >&2; then
  echo "lintian found errors or warnings" >&2
  exit 1
fi
grep -v 'running with root privileges' <<<"$lintian_out" || true
echo "lintian: no error, no warning"

echo "--- every shared library a native package's program or library needs is in its Depends"
# Hand-written Depends miss a library silently: each NEEDED entry of each ELF file must come from
# a Debian package the package depends on (one of ours, or the one dpkg -S names for the file
# the loader finds on this machine).
deps_unpacked="$(mktemp -d)"
for deb in build/default/packages/*.deb; do
  rm -rf "$deps_unpacked"/*
  dpkg-deb -x "$deb" "$deps_unpacked"
  depends=",$(dpkg-deb -f "$deb" Depends | sed 's/ *([^)]*)//g; s/ //g'),"
  own="$(dpkg-deb -f "$deb" Package)"
  while IFS= read -r elf; do
    for needed in $(readelf -d "$elf" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'); do
      # Our own libraries, shipped by our packages.
      case "$needed" in libimgctl.so.* | libimgctl_isp_sim.so.* | libimgctl_isprec.so.*) continue ;; esac
      # Every reader reads to the end: a reader that stops early would end ldconfig with SIGPIPE,
      # which pipefail turns into a failure.
      cache="$(ldconfig -p)"
      path="$(awk -v n="$needed" '$1 == n && /x86-64|x32|64bit/ && !p {print $NF; p = 1}' <<<"$cache")"
      [ -n "$path" ] || path="$(awk -v n="$needed" '$1 == n && !p {print $NF; p = 1}' <<<"$cache")"
      if [ -z "$path" ]; then
        echo "$own: $elf needs $needed, which this machine's loader does not know" >&2
        exit 1
      fi
      # dpkg knows a file by the path its package gave it: /lib or /usr/lib (merged /usr).
      real="$(readlink -f "$path")"
      pkg=""
      for candidate in "$path" "$real" "${real#/usr}" "/usr$path"; do
        pkg="$(dpkg -S "$candidate" 2>/dev/null | sed -n '1s/:.*//p')" || pkg=""
        if [ -n "$pkg" ]; then break; fi
      done
      if [ -z "$pkg" ] || [[ "$depends" != *",$pkg,"* ]]; then
        echo "$own: $elf needs $needed (package ${pkg:-unknown}), which Depends does not name" >&2
        exit 1
      fi
    done
  done < <(find "$deps_unpacked" -type f -exec sh -c 'head -c4 "$1" | grep -q ELF' _ {} \; -print)
done
rm -rf "$deps_unpacked"
echo "every NEEDED library comes from a package in Depends"

echo "--- imgctl from its package (with the library's packages): --version, man -l"
native_arch="$(dpkg-deb -f build/default/packages/imgctl_"${version}"_*.deb Architecture)"
unpacked="$(mktemp -d)"
for name in imgctl "libimgctl$so" "libimgctl-isp-sim$so"; do
  dpkg-deb -x "build/default/packages/${name}_${version}_${native_arch}.deb" "$unpacked"
done
# From the unpacked folder, without LD_LIBRARY_PATH: it finds its libraries and its board from
# its own place.
tool_version="$("$unpacked/usr/bin/imgctl" --version)"
if [ "$tool_version" != "imgctl $version" ]; then
  echo "the packaged imgctl --version says '$tool_version', not 'imgctl $version'" >&2
  exit 1
fi
echo "$tool_version"
"$unpacked/usr/bin/imgctl" style >/dev/null
man_text="$(MANWIDTH=80 man -l "$unpacked/usr/share/man/man1/imgctl.1.gz" 2>&1)"
for sub in shell get set list decode diff keys style page check-isp plan serve; do
  if ! grep -q "^   $sub\$" <<<"$man_text"; then
    echo "the manual page has no section for $sub:" >&2
    echo "$man_text" >&2
    exit 1
  fi
done
head -12 <<<"$man_text"

echo "--- the ISP call recorder from its package, preloaded in front of the packaged simulator"
# imgctl style boots a controller: its ISP calls go through the recorder, which writes its journal
# (a file that starts with the journal's magic and whose head has moved) and says nothing.
dpkg-deb -x "build/default/packages/libimgctl-isprec${so}_${version}_${native_arch}.deb" "$unpacked"
recorder="$unpacked/usr/$(libdir_of default)/libimgctl_isprec.so.$so"
journal="$unpacked/isp.journal"
if ! IMGCTL_ISPREC_JOURNAL="$journal" LD_PRELOAD="$recorder" "$unpacked/usr/bin/imgctl" style \
  >/dev/null 2>"$unpacked/recorder.err"; then
  echo "imgctl style failed with the packaged recorder preloaded:" >&2
  cat "$unpacked/recorder.err" >&2
  exit 1
fi
if grep '^imgctl-isprec:' "$unpacked/recorder.err" >&2; then
  echo "the packaged recorder could not record" >&2
  exit 1
fi
magic="$(head -c 8 "$journal" 2>/dev/null || true)"
head_pos="$(od -An -t u8 -j 64 -N 8 "$journal" 2>/dev/null | tr -d ' ' || true)"
if [ "$magic" != "IMGISPRJ" ] || [ -z "$head_pos" ] || [ "$head_pos" -eq 0 ]; then
  echo "the packaged recorder wrote no journal at $journal (magic '$magic', head '$head_pos')" >&2
  exit 1
fi
echo "libimgctl_isprec.so.$so journalled imgctl style: $head_pos bytes of entries"
rm -rf "$unpacked"
