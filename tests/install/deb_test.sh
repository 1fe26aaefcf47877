#!/usr/bin/env bash
# The Debian package as a user gets it: built with cpack, unpacked with
# dpkg-deb into a fresh root, its control fields and files checked, and the
# unpacked zalvex run on a copy of the demo tree, where it must do what the
# build's own zalvex does.
#   deb_test.sh BUILD_DIR SOURCE_DIR VERSION WITH_DUMP
set -euo pipefail
build=$1 source=$2 version=$3 with_dump=$4
work=$build/deb-test
rm -rf "$work"
mkdir -p "$work"
fail() { echo "deb_package: $*" >&2; exit 1; }

cpack -G DEB --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; fail "cpack -G DEB failed"; }
debs=("$work"/pkg/zalvex_"$version"_*.deb)
[ -f "${debs[0]}" ] || fail "no zalvex_${version}_*.deb in $work/pkg"
deb=${debs[0]}

# Control: a synopsis under 80 characters, a maintainer that is no local mailbox.
summary=$(dpkg-deb -f "$deb" Description | head -n 1)
[ ${#summary} -lt 80 ] || fail "the synopsis has ${#summary} characters: $summary"
maintainer=$(dpkg-deb -f "$deb" Maintainer)
case "$maintainer" in
  *localhost* | "") fail "maintainer '$maintainer'" ;;
  "ZALVEX authors <"*">") ;;
  *) fail "maintainer '$maintainer' is not the ZALVEX authors" ;;
esac

root=$work/root
dpkg-deb -x "$deb" "$root"

# Only the user's documents, the copyright file and the changelog.
expected="README.md changelog.gz copyright docs/configuration.md docs/linux.md docs/messages.md
docs/reliability.md docs/remoteaccess.md docs/windows.md examples/ZALVEX.CFG"
found=$(cd "$root/usr/share/doc/zalvex" && find . -type f | sed 's#^\./##' | LC_ALL=C sort | tr '\n' ' ')
want=$(echo $expected | tr ' ' '\n' | LC_ALL=C sort | tr '\n' ' ')
[ "$found" = "$want" ] || fail "usr/share/doc/zalvex holds: $found; expected: $want"

# The licence: the machine-readable copyright format, MIT (Expat).
copyright=$root/usr/share/doc/zalvex/copyright
head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
  fail "copyright is not in the machine-readable format"
grep -qx 'License: Expat' "$copyright" || fail "copyright names no Expat (MIT) licence"
grep -q '^Copyright: 2026-2027 the ZALVEX authors$' "$copyright" || fail "copyright names no copyright holder"
grep -q 'Permission is hereby granted, free of charge' "$copyright" || fail "copyright lacks the licence text"

# Manual pages and changelog compressed as gzip -9n: no name and no time in
# the header (bytes 3 to 7 zero).
pages=(zalvex.1.gz)
[ "$with_dump" = 1 ] && pages+=(zalvex-dump.1.gz)
for gz in "${pages[@]/#/usr/share/man/man1/}" usr/share/doc/zalvex/changelog.gz; do
  [ -f "$root/$gz" ] || fail "$gz is missing"
  gzip -t "$root/$gz" || fail "$gz is no gzip file"
  [ "$(od -An -tx1 -j3 -N5 "$root/$gz" | tr -d ' \n')" = 0000000000 ] || fail "$gz keeps a name or a time"
done
[ -z "$(find "$root/usr/share/man" -name '*.1')" ] || fail "uncompressed manual pages"

# The unpacked program, started as installed, on the demo tree; the build's
# zalvex on another copy. Console, standard error, exit code and files agree.
run_demo() {
  local program=$1 dir=$2 code=0
  cp -r "$source/examples/demo" "$dir"
  (cd "$dir/work" && env -u FD -u RA ZALVEX_DRIVE_C="$dir/c" FD='C:\FD' RA='C:\RA' \
     "$program" >"$dir.out" 2>"$dir.err" </dev/null) || code=$?
  echo "$code" >"$dir.code"
  rm -f "$dir/c/FD/RAVELIN.LOG"  # its time stamps differ
}
run_demo "$root/usr/bin/zalvex" "$work/demo-deb"
run_demo "$build/zalvex" "$work/demo-build"
[ "$(cat "$work/demo-deb.code")" = 0 ] || { cat "$work/demo-deb.out" "$work/demo-deb.err"; fail "the unpacked zalvex ended with $(cat "$work/demo-deb.code")"; }
for part in out err code; do
  cmp "$work/demo-build.$part" "$work/demo-deb.$part" || fail "the unpacked zalvex's $part differs"
done
diff -r "$work/demo-build" "$work/demo-deb" || fail "the unpacked zalvex wrote other files"
grep -q 'Program ended ok' "$work/demo-deb.out" || fail "the demo run did not end ok"

"$root/usr/bin/zalvex" --version | grep -q '^MIT licence' || fail "zalvex --version names no licence"
if [ "$with_dump" = 1 ]; then
  "$root/usr/bin/zalvex-dump" "$work/demo-deb/c/FD/FOLDER.FD" >/dev/null || fail "the unpacked zalvex-dump failed"
fi
rm -rf "$work"
echo "deb_package: $(basename "$deb") unpacked and run on the demo tree"
