#!/usr/bin/env bash
# The Windows builds: installs mingw-w64 and wine when missing, cross-builds
# zalvex.exe and zalvex-dump.exe (static) for x86_64 and i686, runs the unit
# and end-to-end tests under wine, checks that both zalvex.exe builds give the
# Linux build's console output and files byte for byte on the demo tree (and
# that a 32-bit Linux build does), and packs a ZIP per architecture. Each ZIP
# is then checked as a sysop gets it: its files listed, unpacked into a new
# wine prefix as docs/windows.md says, and its sample TOSS.BAT (the one the
# page shows) run there on a copy of the demo tree; ZALVEX.OUT and every file
# must be the Linux run's, byte for byte.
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
command -v unzip >/dev/null 2>&1 || missing+=(unzip)   # the ZIPs are unpacked as a sysop would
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
trap 'wineserver -k 2>/dev/null || true; WINEPREFIX="$root/build-wine/zip-prefix" wineserver -k 2>/dev/null || true' EXIT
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

# ---- The ZIPs as a sysop uses them (docs/windows.md) ----
# The Linux build's run in TOSS.BAT's layout: the demo's drive C: with its
# ZALVEX.CFG and HEADER.TXT in C:\FD, run there with both outputs appended
# to ZALVEX.OUT, as TOSS.BAT runs zalvex.exe.
version=$(sed -n 's/^project(zalvex VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
mask_log() {
  sed -E -i 's#/ [ 0-9][0-9]:[0-9][0-9]:[0-9][0-9]  #/ hh:mm:ss  #; s#^(----------  )[A-Z][a-z][a-z] [0-9][0-9] [A-Z][a-z][a-z] [0-9][0-9],#\1DATE,#' "$1"
}
toss_layout() {
  cp -r examples/demo/c "$1"
  cp examples/demo/work/ZALVEX.CFG examples/demo/work/HEADER.TXT "$1/FD/"
}
toss_linux="$root/build-wine/toss-linux"
rm -rf "$toss_linux"
mkdir -p "$toss_linux"
toss_layout "$toss_linux/C"
(cd "$toss_linux/C/FD" && env -i PATH=/usr/bin:/bin ZALVEX_DRIVE_C="$toss_linux/C" FD='C:\FD' RA='C:\RA' \
   "$root/build/zalvex" >>ZALVEX.OUT 2>&1 </dev/null) || { echo "the Linux build's TOSS.BAT run failed"; exit 1; }
mask_log "$toss_linux/C/FD/RAVELIN.LOG"

# One new wine prefix for the ZIPs, made once per run of this script; each
# ZIP is unpacked into a fresh C:\ZALVEX, beside a fresh C:\DOSBOX\C.
zip_prefix="$root/build-wine/zip-prefix"
zip_prefix_made=no
zip_wine() {
  env -i HOME="$HOME" PATH="$PATH" WINEPREFIX="$zip_prefix" WINEDEBUG=-all WINEDLLOVERRIDES="$WINEDLLOVERRIDES" "$@"
}
# $1: the ZIP, $2: its folder's name, $3: whether to run it (yes/no).
zip_check() {
  local zip=$1 folder=$2 run=$3 what="$(basename "$1")"
  # What it holds: one folder with the programs, the licence, the user's
  # documents and the samples; nothing under usr/.
  local listed expected
  listed=$(unzip -Z1 "$zip" | grep -v '/$' | LC_ALL=C sort | tr '\n' ' ')
  expected=$(printf "$folder/%s\n" zalvex.exe zalvex-dump.exe README.md LICENSE.TXT \
               docs/configuration.md docs/linux.md docs/messages.md docs/reliability.md docs/remoteaccess.md \
               docs/windows.md sample/ZALVEX.CFG sample/HEADER.TXT sample/TOSS.BAT | LC_ALL=C sort | tr '\n' ' ')
  if [ "$listed" != "$expected" ]; then
    echo "$what holds: $listed"
    echo "expected:    $expected"
    failed+=("$what contents")
    return
  fi
  local licence
  licence=$(unzip -p "$zip" "$folder/LICENSE.TXT")
  if ! grep -q $'^MIT License\r$' <<<"$licence"; then
    echo "$what: LICENSE.TXT is not the MIT licence with CR LF"
    failed+=("$what licence")
  fi
  [ "$run" = yes ] || return 0
  if [ $zip_prefix_made = no ]; then
    rm -rf "$zip_prefix"
    echo "Creating the wine prefix $zip_prefix for the ZIPs"
    zip_wine env WINEARCH=win64 wineboot -i >/dev/null 2>&1 || true
    zip_prefix_made=yes
  fi
  local drive="$zip_prefix/drive_c"
  rm -rf "$drive/ZALVEX" "$drive/DOSBOX" "$drive/$folder"
  # As docs/windows.md says: unpack into C:\, rename the folder to ZALVEX.
  unzip -q "$zip" -d "$drive"
  mv "$drive/$folder" "$drive/ZALVEX"
  mkdir -p "$drive/DOSBOX"
  toss_layout "$drive/DOSBOX/C"
  cp "$drive/ZALVEX/sample/TOSS.BAT" "$drive/DOSBOX/TOSS.BAT"
  local code=0
  (cd "$drive" && zip_wine wine cmd /c 'C:\DOSBOX\TOSS.BAT' >"$zip_prefix/toss.out" 2>&1 </dev/null) || code=$?
  mask_log "$drive/DOSBOX/C/FD/RAVELIN.LOG"
  if [ $code = 0 ] && [ ! -s "$zip_prefix/toss.out" ] && diff -r "$toss_linux/C" "$drive/DOSBOX/C" >/dev/null; then
    echo "$what: unpacked into a new wine prefix, TOSS.BAT gives ZALVEX.OUT and the files of the Linux run byte for byte"
  else
    echo "$what: TOSS.BAT (exit code $code) differs from the Linux run:"
    cat "$zip_prefix/toss.out"
    diff -r "$toss_linux/C" "$drive/DOSBOX/C" || true
    cmp "$toss_linux/C/FD/ZALVEX.OUT" "$drive/DOSBOX/C/FD/ZALVEX.OUT" || true
    failed+=("$what TOSS.BAT")
  fi
}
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
  case $arch in x86_64) folder=zalvex-$version-win64 ;; *) folder=zalvex-$version-win32 ;; esac
  rm -f "$build/$folder.zip"
  (cd "$build" && cpack -G ZIP >/dev/null && ls -l "$folder.zip")
  runs=yes
  if [ "$arch" = i686 ] && [ $can_run32 = no ]; then runs=no; fi
  zip_check "$build/$folder.zip" "$folder" $runs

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
