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
# intercept_tls_get_addr=0: with it on, the runtime (up to GCC 13) takes a
# dynamic TLS block that merely starts at a certain offset into its page for
# one with an old glibc header, reads a bogus range before it, and the leak
# checker's tracer faults at a GL test's exit ("Tracer caught signal 11")
# after the test passed.
asan_environment=(ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
                  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
env "${asan_environment[@]}" "${xvfb[@]}" ctest --test-dir build-asan "${ctest_common[@]}" --no-tests=error -L asan \
  --timeout 600

echo "=== TSan build"
configure_and_build build-tsan -DVOXMIRA_TSAN=ON
TSAN_OPTIONS=halt_on_error=1 "${xvfb[@]}" ctest --test-dir build-tsan "${ctest_common[@]}" --no-tests=error -L tsan --timeout 600
