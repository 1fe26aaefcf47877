#!/usr/bin/env bash
# The Windows builds: installs mingw-w64 and wine when missing, cross-builds
# zalvex.exe and zalvex-dump.exe (static) for x86_64 and i686, runs the unit
# and end-to-end tests under wine, checks that both zalvex.exe builds give the
# Linux build's console output and files byte for byte on the demo tree (and
# that a 32-bit Linux build does), and packs a ZIP per architecture.
#
# Wine runs in a private prefix under build-wine/, with one wine server kept
# for the whole run (a start then costs milliseconds instead of a quarter of
# a second). Without wine32 (no i386 packages), or on a machine whose kernel
# runs no 32-bit programs, the i686 builds are made and packed, but not run;
# the script says so.
#
#   bash tools/test-windows.sh            everything
#   ZALVEX_WINDOWS_ARCHS=x86_64 bash ...   one architecture
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
archs=${ZALVEX_WINDOWS_ARCHS:-x86_64 i686}

# ---- What a fresh machine lacks ----
missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-x86-64-posix)
command -v i686-w64-mingw32-g++-posix >/dev/null 2>&1 || missing+=(g++-mingw-w64-i686-posix)
command -v wine >/dev/null 2>&1 || missing+=(wine)
[ -x /usr/lib/wine/wine64 ] || missing+=(wine64)
[ -f /usr/src/googletest/CMakeLists.txt ] || missing+=(googletest)
command -v zip >/dev/null 2>&1 || command -v cpack >/dev/null 2>&1 || missing+=(zip)
echo 'int main() {}' | g++ -m32 -x c++ - -o /dev/null >/dev/null 2>&1 || missing+=(g++-multilib)
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing: ${missing[*]}"
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
bash tools/install-deps.sh

# Whether this machine runs 32-bit programs at all: a kernel without IA-32
# emulation refuses them (Exec format error), wine32 included. Then the
# 32-bit builds are made and packed, but not run.
host32=no
probe32="$root/build-wine/probe32"
mkdir -p "$root/build-wine"
if echo 'int main() { return 0; }' | g++ -m32 -x c++ - -o "$probe32" >/dev/null 2>&1 && "$probe32" 2>/dev/null; then
  host32=yes
else
  echo "This machine cannot run 32-bit programs: the 32-bit builds are made and packed, not run"
fi
rm -f "$probe32"
if [ $host32 = yes ] && [ ! -x /usr/lib/wine/wine ]; then
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386 || true
  fi
  apt-get update
  apt-get install -y --no-install-recommends wine32:i386 ||
    echo "wine32 could not be installed: the i686 tests cannot run under wine"
fi

# ---- Wine: a private prefix and one server for the run ----
if [ $host32 = no ]; then
  # wine's own starter takes the 32-bit loader whenever wine32 is installed,
  # which such a kernel cannot run: wine and wine-stable start wine64 here.
  mkdir -p "$root/build-wine/bin"
  for starter in wine wine-stable; do
    printf '#!/bin/sh\nWINELOADER=/usr/lib/wine/wine64 exec /usr/lib/wine/wine64 "$@"\n' >"$root/build-wine/bin/$starter"
    chmod +x "$root/build-wine/bin/$starter"
  done
  export PATH="$root/build-wine/bin:$PATH"
fi
export WINEPREFIX="$root/build-wine/prefix"
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="   # no prompts for Mono or Gecko
unset DISPLAY WAYLAND_DISPLAY
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  echo "Creating the wine prefix $WINEPREFIX"
  WINEARCH=win64 wineboot -i >/dev/null 2>&1 || true
fi
wineserver -p 2>/dev/null || true  # one may be running for this prefix already
trap 'wineserver -k 2>/dev/null || true' EXIT
can_run32=no
if [ $host32 = yes ] && [ -x /usr/lib/wine/wine ]; then can_run32=yes; fi

launcher=()
if command -v ccache >/dev/null 2>&1; then
  export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$root}
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi

# ---- The Linux build the Windows ones are compared with ----
cmake --preset default "${launcher[@]}" >/dev/null
cmake --build --preset default --target zalvex

# The demo tree's run in a fresh copy: console output, exit code, and every
# file afterwards (the log's time stamps masked). $1: the program, $2: where,
# $3: how the program's directory names the tree's drive C:.
demo_run() {
  local program=$1 out=$2 drive=$3
  rm -rf "$out"
  mkdir -p "$out"
  cp -r examples/demo/. "$out/tree/"
  local code=0 runner=()
  case "$program" in *.exe) runner=(wine) ;; esac
  (cd "$out/tree/work" && ZALVEX_DRIVE_C="$drive" FD='C:\FD' RA='C:\RA' "${runner[@]}" "$program" >"$out/console.out" 2>"$out/console.err") || code=$?
  echo "$code" >"$out/exit-code"
  sed -E -i 's#/ [ 0-9][0-9]:[0-9][0-9]:[0-9][0-9]  #/ hh:mm:ss  #; s#^(----------  )[A-Z][a-z][a-z] [0-9][0-9] [A-Z][a-z][a-z] [0-9][0-9],#\1DATE,#' \
    "$out/tree/c/FD/RAVELIN.LOG"
}
linux_demo="$root/build-wine/demo-linux"
demo_run "$root/build/zalvex" "$linux_demo" "$linux_demo/tree/c"
[ "$(cat "$linux_demo/exit-code")" = 0 ] || { echo "the Linux build's demo run failed"; cat "$linux_demo/console.out"; exit 1; }

failed=()
skipped=()
retried=()
# Whether a run in $1 gave what the Linux build's run gave; $2 names it.
same_as_linux() {
  local out=$1 what=$2
  if diff -r "$linux_demo/tree" "$out/tree" >/dev/null && cmp -s "$linux_demo/console.out" "$out/console.out" &&
     cmp -s "$linux_demo/exit-code" "$out/exit-code"; then
    echo "demo tree: $what gives the Linux build's console output and files byte for byte"
  else
    echo "demo tree: $what differs from the Linux build:"
    diff -r "$linux_demo/tree" "$out/tree" || true
    cmp "$linux_demo/console.out" "$out/console.out" || true
    failed+=("$what demo")
  fi
}

# ---- 32-bit Linux (i386): the same demo run ----
echo
echo "=== Linux i686"
cmake --preset linux-i686 "${launcher[@]}" >/dev/null
cmake --build --preset linux-i686 --target zalvex
if [ $host32 = yes ]; then
  linux32_demo="$root/build-wine/demo-linux-i686"
  demo_run "$root/build-linux-i686/zalvex" "$linux32_demo" "$linux32_demo/tree/c"
  same_as_linux "$linux32_demo" "zalvex (32-bit Linux)"
else
  echo "no 32-bit programs run here: the 32-bit Linux build is made, not run"
fi

for arch in $archs; do
  echo
  echo "=== Windows $arch"
  build="$root/build-mingw-$arch"
  cmake --preset "mingw-$arch" "${launcher[@]}" >/dev/null
  cmake --build --preset "mingw-$arch"
  (cd "$build" && cpack -G ZIP >/dev/null && ls -l zalvex-*.zip)

  if [ "$arch" = i686 ] && [ $can_run32 = no ]; then
    if [ $host32 = yes ]; then
      echo "wine32 is missing: the i686 build is made and packed, but not run"
    else
      echo "no 32-bit programs run here: the i686 build is made and packed, but not run"
    fi
    skipped+=("$arch runs")
    continue
  fi

  # zalvex.exe on the demo tree, as the Linux build ran it.
  demo="$root/build-wine/demo-$arch"
  windows_c="Z:$(echo "$demo/tree/c" | tr / '\\')"
  demo_run "$build/zalvex.exe" "$demo" "$windows_c"
  same_as_linux "$demo" "zalvex.exe ($arch)"

  # Wine itself is not deterministic under load (now and then a process
  # fails to start): a shard that fails is run once more, alone, and named
  # below when it passes then. The Linux tier runs the
  # same tests without a second try.
  if ! ctest --preset "mingw-$arch" -LE slow; then
    echo "Under wine, the failed tests once more:"
    if ctest --preset "mingw-$arch" -LE slow --rerun-failed -j 1; then
      retried+=("$arch")
    else
      failed+=("$arch tests")
    fi
  fi
done

echo
if [ ${#retried[@]} -gt 0 ]; then
  echo "Windows tests that failed under wine and passed on the second try: ${retried[*]} (see above)"
fi
if [ ${#failed[@]} -gt 0 ]; then
  echo "Windows builds: FAILED: ${failed[*]}"
  exit 1
fi
if [ ${#skipped[@]} -gt 0 ]; then
  echo "Windows builds: all passed ($archs), not run here: ${skipped[*]}"
else
  echo "Windows builds: all passed ($archs)"
fi
