#!/usr/bin/env bash
# Runs the GL and slow tests of a built tree several times in a row while
# stress-ng keeps every core busy, the way a shared CI machine loads them:
# a test that depends on the machine being idle (a frame count, a timeout
# with no margin) fails here first. Stops at the first round that fails.
# Usage: bench/testrun/gl-under-load.sh [build dir] [rounds]
set -uo pipefail
cd "$(dirname "$0")/../.."
dir=${1:-build}
rounds=${2:-5}
[ -f "$dir/CTestTestfile.cmake" ] || { echo "$dir: not a built tree (no CTestTestfile.cmake)"; exit 2; }
command -v stress-ng >/dev/null || { echo "stress-ng is missing: run scripts/install-deps.sh"; exit 2; }
cores=$(nproc)
export LP_NUM_THREADS=${LP_NUM_THREADS:-1}
# A test that aborts here leaves its core beside it (the kernel's
# core_pattern decides where), so that a failure seen once can be read.
ulimit -c unlimited 2>/dev/null || true
stress-ng --cpu "$cores" --timeout 0 --quiet &
load=$!
# Each round runs in a session of its own, so that a stopped script takes
# the round's test programs with it: left running, they hold their sockets
# and homes, and the next run's tests of the same names fail on them.
round_session=""
stop_all() {
  [ -n "$round_session" ] && kill -- "-$round_session" 2>/dev/null
  kill "$load" 2>/dev/null
  wait 2>/dev/null
}
trap stop_all EXIT
trap 'exit 130' INT TERM
for round in $(seq "$rounds"); do
  started=$(date +%s)
  setsid xvfb-run -a -s "-screen 0 1280x1024x24 -noreset" \
    ctest --test-dir "$dir" --output-on-failure -j "$cores" --no-tests=error -L '^(gl|slow)$' --timeout 300 \
    > "$dir/ctest-under-load-$round.log" 2>&1 &
  round_session=$!
  wait "$round_session"
  rc=$?
  round_session=""
  echo "round $round of $rounds: $(grep -E 'tests passed|tests failed' "$dir/ctest-under-load-$round.log" | tail -1)" \
       "in $(( $(date +%s) - started )) s (log $dir/ctest-under-load-$round.log)"
  if [ "$rc" -ne 0 ]; then
    sed -n '/The following tests FAILED/,$p' "$dir/ctest-under-load-$round.log"
    exit 1
  fi
done
