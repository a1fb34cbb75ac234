#!/usr/bin/env bash
# Configures, builds and runs every test: the main build (all labels but the
# sanitizer-only ones), after a check that the engine's includes respect its
# layers, then an ASan/UBSan build and a TSan build that compile
# and run only the tests labelled for them. GL tests run under Xvfb.
#
# Every phase runs, whatever an earlier one did; the end of the output has
# one line per phase ("<phase>: N passed, M failed") and the names of the
# tests that failed with a few lines each of why, and the exit status is
# non-zero when any phase failed.
set -uo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
# The compiler cache takes compiles that use a precompiled header only when
# told that the header's macros and the time macros do not matter (no
# source uses __DATE__ or __TIME__); without it every test source and the
# sanitizer trees' engine compiled again in each new clone.
export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:-pch_defines,time_macros}
# On a miss the cache reads the headers a source used from the compiler's
# own dependency file, instead of preprocessing the source a second time
# (a third of a CPU second each, the precompiled header's text expanded).
export CCACHE_DEPEND=${CCACHE_DEPEND:-true}
ctest_common=(--output-on-failure -j "$jobs")
# One virtual X server per run; -a picks a free display number. -noreset:
# an X server resets whenever its last client leaves and refuses the clients
# that connect meanwhile, which parallel test processes would run into.
xvfb=(xvfb-run -a -s "-screen 0 1280x1024x24 -noreset")

summary=()
# Why each failed test failed, a few lines each, shown after the summary:
# the end of the output is what is kept of a run elsewhere.
failure_excerpts=$(mktemp)
trap 'rm -f "$failure_excerpts"' EXIT
failed_tests=()
skipped_tests=()
any_failed=0
started=$(date +%s)

minutes_since() { echo $(( ($(date +%s) - $1 + 30) / 60 )); }

# timed <file> <command...>: runs the command and writes its wall and CPU
# time to <file> ("<wall s> <user s> <system s>"), for the phase lines.
timed() {
  local file=$1; shift
  /usr/bin/time -q -f '%e %U %S' -o "$file" "$@"
}
# took <file>: the phase's times as the summary shows them.
took() {
  awk '{ printf "%.1f min wall, %.1f CPU min", $1 / 60, ($2 + $3) / 60 }' "$1" 2>/dev/null
}

# Mesa's software rasteriser starts one thread per CPU for every context, and
# ctest runs one test per CPU: a GL test rasterises on one thread of its own,
# so that the tests side by side do not oversubscribe the cores.
export LP_NUM_THREADS=${LP_NUM_THREADS:-1}

# build_tree <phase> <dir> <cmake options...>: configures and builds one tree;
# a failure is reported as the phase's result.
build_tree() {
  local phase=$1 dir=$2; shift 2
  echo "=== $phase build ($dir)"
  mkdir -p "$dir"
  if cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVOXMIRA_DEBUG_INFO=lines "$@" &&
     timed "$dir/build-times.txt" cmake --build "$dir" -j "$jobs"; then
    echo "=== $phase build took $(took "$dir/build-times.txt")"
    summary+=("$phase build: $(took "$dir/build-times.txt")")
    # ctest runs the tests it knows to be long first; a new tree knows
    # none, so it starts from the durations of a recent run.
    if [ ! -f "$dir/Testing/Temporary/CTestCostData.txt" ] && [ -f tests/ctest-costs.txt ]; then
      mkdir -p "$dir/Testing/Temporary"
      cp tests/ctest-costs.txt "$dir/Testing/Temporary/CTestCostData.txt"
    fi
    return 0
  fi
  summary+=("$phase build: failed")
  any_failed=1
  return 1
}

# test_phase <phase> <dir> <command...>: runs one ctest command (the command line
# in full, with its environment and X server) and records its counts and its
# failed tests. ctest rewrites LastTestsFailed.log only when tests fail, so
# the old one goes first.
test_phase() {
  local phase=$1 dir=$2; shift 2
  local log="$dir/ctest-$phase.log" failed_list="$dir/Testing/Temporary/LastTestsFailed.log"
  local skip_log="$dir/skipped-$phase.log" times="$dir/test-times-$phase.txt"
  echo "=== $phase tests"
  rm -f "$failed_list" "$skip_log"
  VOXMIRA_TEST_SKIP_LOG="$PWD/$skip_log" timed "$times" "$@" 2>&1 | tee "$log"
  local rc=${PIPESTATUS[0]}
  local passed=0 failed=0 line
  # "100% tests passed, 0 tests failed out of 42"
  line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1)
  if [ -n "$line" ]; then
    local total
    failed=$(sed -E 's/.* ([0-9]+) tests? failed out of ([0-9]+).*/\1/' <<<"$line")
    total=$(sed -E 's/.* failed out of ([0-9]+).*/\1/' <<<"$line")
    passed=$((total - failed))
  fi
  local result="$phase: $passed passed, $failed failed"
  if [ -f "$failed_list" ]; then
    while IFS= read -r entry; do
      [ -n "$entry" ] && failed_tests+=("$phase: ${entry#*:}")
    done <"$failed_list"
    # The phases of one tree share ctest's record: it is read now.
    /usr/bin/python3 scripts/failure-excerpts.py "$dir" "$phase" "$log" >>"$failure_excerpts" || true
  fi
  if [ "$rc" -ne 0 ]; then
    any_failed=1
    # ctest also fails without a failed test: no tests found, a discovery
    # error, a broken fixture.
    if [ "$failed" -eq 0 ]; then result+=" (ctest exited with $rc; see $log)"; fi
  fi
  summary+=("$result ($(took "$times"))")
  if [ -f "$skip_log" ]; then
    while IFS= read -r entry; do
      [ -n "$entry" ] && skipped_tests+=("$phase: $entry")
    done < <(sort -u "$skip_log")
  fi
  echo "=== $phase tests took $(took "$times")"
}

# A phase whose build failed is still named, so that the summary shows what
# did not run.
not_run() {
  local phase
  for phase in "$@"; do summary+=("$phase: not run (its build failed)"); done
}

# The layers first: it takes a second and names every include that runs
# from a lower layer of the engine into a higher one.
echo "=== layers"
if /usr/bin/python3 scripts/check-layers.py; then
  summary+=("layers: every include runs downwards")
else
  summary+=("layers: failed (includes against cmake/layers.txt, listed above)")
  any_failed=1
fi
# A quoted include that names two files builds against the nearer one, and
# the compiler cache can hide that until a clean build fails.
echo "=== includes"
if /usr/bin/python3 scripts/check-include-shadows.py; then
  summary+=("includes: each quoted name is one file")
else
  summary+=("includes: failed (quoted includes that name two files, listed above)")
  any_failed=1
fi

# The main build turns the engine's warnings into errors, so that new ones
# cannot come back.
if build_tree main build -DVOXMIRA_WERROR=ON; then
  test_phase main build ctest --test-dir build "${ctest_common[@]}" --no-tests=error -LE '^(slow|gl)$' --timeout 300
  scripts/check-gl.sh || true
  # The GL tests and the slow ones in one run under Xvfb (some slow ones
  # draw), so that the few long slow tests start first, beside the many
  # short GL ones, instead of holding a phase of their own on a few cores.
  # The limit is the GL tests'; the slow ones carry their own of 15 minutes.
  # Slow tests labelled asan as well (the fuzz tests) run once, in the ASan
  # build, where the sanitizer sees what they look for.
  test_phase gl+slow build "${xvfb[@]}" ctest --test-dir build "${ctest_common[@]}" --no-tests=error -L '^(gl|slow)$' \
    --timeout 300
else
  not_run main gl+slow
fi

# intercept_tls_get_addr=0: with it on, the runtime (up to GCC 13) takes a
# dynamic TLS block that merely starts at a certain offset into its page for
# one with an old glibc header, reads a bogus range before it, and the leak
# checker's tracer faults at a GL test's exit ("Tracer caught signal 11")
# after the test passed.
# The leak checker skips allocations made inside the software GL driver
# (tests/lsan_gldriver.supp); the engine's own leaks are still caught.
asan_environment=(LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan_gldriver.supp"
                  ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:intercept_tls_get_addr=0
                  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1)
if build_tree asan build-asan -DVOXMIRA_ASAN=ON; then
  test_phase asan build-asan env "${asan_environment[@]}" "${xvfb[@]}" ctest --test-dir build-asan "${ctest_common[@]}" \
    --no-tests=error -L asan --timeout 600
else
  not_run asan
fi

# The thread checker cannot see how Mesa's software rasteriser synchronises
# its own threads (it is not built with it): races inside it are suppressed
# (tests/sanitizers/tsan-gl.supp); the engine's own are still reported.
# A TSan test that starts the whole engine holds 2 to 5 GB (the shadow
# memory); one per CPU ran the machine out of memory and the kernel killed
# tests. As many at once as 3 GB each allows, at most one per CPU.
memory_gb=$(awk '/^MemTotal:/ { print int($2 / 1048576) }' /proc/meminfo)
tsan_jobs=$(( memory_gb / 3 ))
if [ "$tsan_jobs" -lt 1 ]; then tsan_jobs=1; fi
if [ "$tsan_jobs" -gt "$jobs" ]; then tsan_jobs=$jobs; fi
if build_tree tsan build-tsan -DVOXMIRA_TSAN=ON; then
  test_phase tsan build-tsan env TSAN_OPTIONS="halt_on_error=1:suppressions=$(pwd)/tests/sanitizers/tsan-gl.supp" "${xvfb[@]}" ctest --test-dir build-tsan --output-on-failure -j "$tsan_jobs" \
    --no-tests=error -L tsan --timeout 600
else
  not_run tsan
fi

echo
# The children's CPU time, as the shell's times builtin gives it ("XmY.Zs"),
# written from this shell: in a command substitution it would be a
# subshell's, which has no children.
times_file=$(mktemp)
times >"$times_file"
cpu_minutes=$(sed -n 2p "$times_file" | awk '{ n = 0; for (i = 1; i <= 2; i++) { split($i, p, "m"); n += p[1] * 60 + p[2] } printf "%.0f", n / 60 }')
rm -f "$times_file"
echo "=== summary ($(minutes_since "$started") min wall, $cpu_minutes CPU min)"
printf '%s\n' "${summary[@]}"
# Every skip has an allowed reason (tests/support/skipreasons.h; any other
# fails its test); they are listed so that what did not run is seen.
if ((${#skipped_tests[@]})); then
  echo "skipped tests (with their reasons):"
  printf '  %s\n' "${skipped_tests[@]}"
fi
if ((${#failed_tests[@]})); then
  echo "failed tests:"
  printf '  %s\n' "${failed_tests[@]}"
  cat "$failure_excerpts"
fi
exit "$any_failed"
