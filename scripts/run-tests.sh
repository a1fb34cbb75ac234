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
asan_environment=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
if ! env "${asan_environment[@]}" "${xvfb[@]}" ctest --test-dir build-asan "${ctest_common[@]}" --no-tests=error -L asan \
    --timeout 600; then
  # The leak checker's own stop-the-world tracer now and then faults at a
  # GL test's exit, after the test passed ("Tracer caught signal 11" ...
  # "LeakSanitizer has encountered a fatal error"; a known fault of the
  # sanitizer runtime, not a leak report). When that is every failure, those
  # tests run once more; any other failure fails the stage.
  temporary=build-asan/Testing/Temporary
  failed=$(wc -l < "$temporary/LastTestsFailed.log")
  tracer=$(grep -c "LeakSanitizer has encountered a fatal error" "$temporary/LastTest.log" || true)
  if [ "$failed" -eq 0 ] || [ "$failed" -ne "$tracer" ]; then exit 1; fi
  echo "=== ASan/UBSan: $failed test(s) lost to the leak checker's tracer; running them again"
  env "${asan_environment[@]}" "${xvfb[@]}" ctest --test-dir build-asan "${ctest_common[@]}" --rerun-failed --timeout 600
fi

echo "=== TSan build"
configure_and_build build-tsan -DVOXMIRA_TSAN=ON
TSAN_OPTIONS=halt_on_error=1 "${xvfb[@]}" ctest --test-dir build-tsan "${ctest_common[@]}" --no-tests=error -L tsan --timeout 600
