#!/usr/bin/env bash
# Builds ZALVEX and zalvex-dump (quietly: the build's lines show only when
# it fails) and runs ZALVEX on a fresh copy of the bundled demo tree
# (examples/demo): shows FOLDER.FD, MESSAGES.RA and
# MESSAGES.RDX as they are, runs a dry run (which prints everything and
# writes nothing), then the real run, then shows the same files again, what
# changed in them, and the area lists and the log it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
# The build's own lines only when it fails.
mkdir -p build
build_log=build/demo-build.log
if ! { cmake --preset default && cmake --build --preset default --target zalvex zalvex-dump; } >"$build_log" 2>&1; then
  cat "$build_log"
  echo "demo.sh: the build failed; its output is above and in $build_log" >&2
  exit 1
fi
echo "Built build/zalvex and build/zalvex-dump (the build's output is in $build_log)."

run=build/demo-run
rm -rf "$run"
mkdir -p "$run"
cp -r examples/demo/. "$run/"
cd "$run/work"
export ZALVEX_DRIVE_C="$PWD/../c"
export FD='C:\FD'
export RA='C:\RA'

# zalvex-dump from the top of the tree copy, so it shows short paths. Exit
# code 1 only says that two versions differ.
dump() {
  local code=0
  (cd .. && ../zalvex-dump "$@") || code=$?
  if [ "$code" -gt 1 ]; then echo "--- zalvex-dump exit code $code"; fi
}

echo
echo "=== before the run: the mailer's folders, the BBS's message areas and their index"
mkdir -p ../before
cp ../c/FD/FOLDER.FD ../c/RA/MESSAGES.RA ../c/RA/MESSAGES.RDX ../before/
dump c/FD/FOLDER.FD
dump c/RA/MESSAGES.RA
dump c/RA/MESSAGES.RDX

echo
echo "The demo's area database gives board 3 to two areas, DOS.GAMES and DUPE.BOARD, on purpose:"
echo "both runs below warn about it (\"WARNING: Board 3 (DUPE.BOARD) already used\", and a line on"
echo "standard error saying which area fills the board and what to do)."
echo
echo "=== zalvex --dry-run (nothing is written)"
set +e
../../zalvex --dry-run
code=$?
set -e
lists=$(cd ../c/LISTS && ls -- *.LST 2>/dev/null || true)
echo "--- exit code $code; area lists in c/LISTS after the dry run: ${lists:-none}"

echo
echo "=== zalvex"
set +e
../../zalvex
code=$?
set -e
echo "--- exit code $code"

echo
echo "=== after the run"
dump c/FD/FOLDER.FD
dump c/RA/MESSAGES.RA
dump c/RA/MESSAGES.RDX

echo
echo "=== what the run changed (zalvex-dump OLD NEW)"
dump before/FOLDER.FD c/FD/FOLDER.FD
dump before/MESSAGES.RA c/RA/MESSAGES.RA

echo
echo "=== the area lists and the log"
for f in ../c/LISTS/*.LST; do
  echo "--- ${f#../}"
  tr -d '\r' < "$f"
done
echo "--- c/FD/RAVELIN.LOG"
tr -d '\r' < ../c/FD/RAVELIN.LOG
echo
echo "The tree after the run: $run (the files before it: $run/before)"
