#!/usr/bin/env bash
# Runs the fuzz harnesses, each for SECONDS on a copy of its seed corpus, and
# prints one summary line per harness. Exits 1 when any harness found
# something (a crash, a leak, a timeout, a sanitizer report) or failed.
#
#   fuzz/run.sh [-j JOBS] SECONDS [HARNESS...]
#
# Harnesses are named after fuzz/<name>_fuzz.cpp; all when none is given.
# JOBS harnesses run at a time (default 1). Build them first:
#   cmake --preset fuzz && cmake --build --preset fuzz
# ZALVEX_FUZZ_BUILD names another build directory (default build-fuzz).
# Work directories, logs and findings go to <build>/fuzz-runs/<harness>/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${ZALVEX_FUZZ_BUILD:-$root/build-fuzz}

jobs=1
if [ "${1:-}" = "-j" ]; then
  jobs=$2
  shift 2
fi
if [ $# -lt 1 ] || ! [[ $1 =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh [-j JOBS] SECONDS [HARNESS...]" >&2
  exit 2
fi
seconds=$1
shift
if [ $# -gt 0 ]; then
  harnesses=("$@")
else
  harnesses=()
  for source in fuzz/*_fuzz.cpp; do
    name=$(basename "$source" _fuzz.cpp)
    harnesses+=("$name")
  done
fi
for h in "${harnesses[@]}"; do
  if [ ! -x "$build/fuzz/${h}_fuzz" ]; then
    echo "fuzz/run.sh: $build/fuzz/${h}_fuzz is not built" >&2
    exit 2
  fi
done

# One harness: a fresh copy of the seeds, then libFuzzer until the time is up
# or the first finding. Writes the summary line to <work>/summary.
run_one() {
  local h=$1
  local work=$build/fuzz-runs/$h
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/findings"
  if [ -d "fuzz/corpus/$h" ]; then cp -R "fuzz/corpus/$h/." "$work/corpus/"; fi
  local options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1
                 -artifact_prefix="$work/findings/")
  if [ -f "fuzz/$h.dict" ]; then options+=(-dict="fuzz/$h.dict"); fi
  local status=0
  "$build/fuzz/${h}_fuzz" "${options[@]}" "$work/corpus" >"$work/log" 2>&1 || status=$?
  local executions corpus findings
  executions=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -n 1)
  corpus=$(find "$work/corpus" -type f | wc -l)
  findings=$(find "$work/findings" -type f | wc -l)
  local line
  line=$(printf 'fuzz %-14s %10s executions, corpus %5d inputs, %d findings' \
         "$h:" "${executions:-?}" "$corpus" "$findings")
  if [ "$status" -ne 0 ] || [ "$findings" -ne 0 ] || [ -z "$executions" ]; then
    line="$line  FAILED (exit $status, see $work/log)"
  fi
  echo "$line" >"$work/summary"
}

running=0
for h in "${harnesses[@]}"; do
  run_one "$h" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait

failed=0
for h in "${harnesses[@]}"; do
  summary=$build/fuzz-runs/$h/summary
  if [ -f "$summary" ]; then cat "$summary"; else echo "fuzz $h: no result  FAILED"; fi
  if [ ! -f "$summary" ] || grep -q FAILED "$summary"; then
    failed=1
    for f in "$build/fuzz-runs/$h/findings"/*; do [ -e "$f" ] && echo "  finding: $f"; done
    [ -f "$build/fuzz-runs/$h/log" ] && grep -m 3 -E "ERROR|SUMMARY|fuzz harness" "$build/fuzz-runs/$h/log" | sed 's/^/  /'
  fi
done
exit $failed
