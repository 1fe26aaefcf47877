#!/usr/bin/env bash
# Builds ZALVEX and runs it on a fresh copy of the bundled demo tree
# (examples/demo): first a dry run, which prints everything and writes
# nothing, then the real run; then shows what it wrote.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/install-deps.sh
cmake --preset default >/dev/null
cmake --build --preset default --target zalvex

run=build/demo-run
rm -rf "$run"
mkdir -p "$run"
cp -r examples/demo/. "$run/"
cd "$run/work"
export ZALVEX_DRIVE_C="$PWD/../c"
export FD='C:\FD'
export RA='C:\RA'

# --- before: the files as they are (a place for an inspection of FOLDER.FD
# and MESSAGES.RA before the run)

echo "=== zalvex --dry-run (nothing is written)"
set +e
../../zalvex --dry-run
code=$?
set -e
lists=$(cd ../c/LISTS && ls -- *.LST 2>/dev/null || true)
echo "--- exit code $code; area lists in c/LISTS after the dry run: ${lists:-none}"

echo "=== zalvex"
set +e
../../zalvex
code=$?
set -e
echo "--- exit code $code"

# --- after: the place for an inspection of FOLDER.FD and MESSAGES.RA after the run

for f in ../c/LISTS/*.LST; do
  echo "--- ${f#../}"
  tr -d '\r' < "$f"
done
echo "--- c/FD/RAVELIN.LOG"
tr -d '\r' < ../c/FD/RAVELIN.LOG
echo "--- c/RA/MESSAGES.RDX: the record of area number 1, 2, ... before and after the run"
od -An -tu2 -v -w400 ../../../examples/demo/c/RA/MESSAGES.RDX
od -An -tu2 -v -w400 ../c/RA/MESSAGES.RDX
echo "--- the tree after the run: $run (FOLDER.FD, MESSAGES.RA and MESSAGES.RDX were rewritten)"
