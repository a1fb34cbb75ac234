#!/usr/bin/env bash
# Configures, builds and runs every test: the main build (all labels but the
# sanitizer-only ones), then an ASan/UBSan build and a TSan build that compile
# and run only the tests labelled for them. GL tests run under Xvfb.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
ctest_common=(--output-on-failure -j "$jobs")
# One virtual X server per run; -a picks a free display number. -noreset:
# an X server resets whenever its last client leaves and refuses the clients
# that connect meanwhile, which parallel test processes would run into.
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")

configure_and_build() {
  local dir=$1; shift
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@"
  cmake --build "$dir" -j "$jobs"
}

echo "=== main build"
configure_and_build build
echo "=== tests (all but slow)"
ctest --test-dir build "${ctest_common[@]}" --no-tests=error -LE '^(slow|gl)$' --timeout 300
echo "=== OpenGL tests under Xvfb"
scripts/check-gl.sh
# Tests that are slow as well run in the slow stage only.
"${xvfb[@]}" ctest --test-dir build "${ctest_common[@]}" --no-tests=error -L '^gl$' -LE '^slow$' --timeout 300
echo "=== slow tests (time budget: 15 minutes each)"
# Under Xvfb: some of them draw. Slow tests labelled asan as well (the fuzz
# tests) run once, in the ASan build, where the sanitizer sees what they look
# for.
"${xvfb[@]}" ctest --test-dir build "${ctest_common[@]}" --no-tests=ignore -L slow -LE '^asan$' --timeout 900

echo "=== ASan/UBSan build"
configure_and_build build-asan -DVOXMIRA_ASAN=ON
# LP_NUM_THREADS=0: llvmpipe rasterises on the calling thread, so no
# rasteriser threads are winding down when the leak checker stops the world
# at a GL test's exit (its tracer once faulted there: "Tracer caught signal
# 11"). The pictures are the same with any number of threads.
LP_NUM_THREADS=0 ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  "${xvfb[@]}" ctest --test-dir build-asan "${ctest_common[@]}" --no-tests=error -L asan --timeout 600

echo "=== TSan build"
configure_and_build build-tsan -DVOXMIRA_TSAN=ON
TSAN_OPTIONS=halt_on_error=1 "${xvfb[@]}" ctest --test-dir build-tsan "${ctest_common[@]}" --no-tests=error -L tsan --timeout 600
