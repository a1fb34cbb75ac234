#!/usr/bin/python3
"""Lists the tests of one GoogleTest program for CTest, as a CTest script.

Run after the program is linked (tests/CMakeLists.txt). Each test becomes a
CTest test of its own, run with a filter naming it, with the program's labels,
a home folder of its own and one skip pattern: the line that the test main
prints for an allowed skip (tests/support/testmain.cpp). CMake's own
discovery adds GoogleTest's "[  SKIPPED ]" as a second pattern, which CTest
cannot take away, and which counted the tests of a suite whose set-up failed
as skipped. Disabled tests (DISABLED_) run like the others: a test that is
there is run. A timeout given (seconds) is each test's own limit in place
of the one ctest is run with.

Usage: discover_tests.py <program> <script> <target> labels=<labels> timeout=[<seconds>] <homes folder>
       <working folder>
"""
import re
import subprocess
import sys

SKIP_PATTERN = "voxmira-test: allowed skip of "


def bracket(text):
    """A CMake bracket argument holding `text` as it is."""
    level = 1
    while "]" + "=" * level + "]" in text:
        level += 1
    return "[" + "=" * level + "[" + text + "]" + "=" * level + "]"


def listed_tests(program):
    try:
        run = subprocess.run([program, "--gtest_list_tests"], capture_output=True, text=True, timeout=60)
    except subprocess.TimeoutExpired:
        sys.exit(f"discover_tests: {program} did not list its tests within 60 s")
    if run.returncode != 0:
        sys.exit(f"discover_tests: {program} --gtest_list_tests failed with status {run.returncode}:\n"
                 f"{run.stdout}{run.stderr}")
    tests = []
    suite = None
    for line in run.stdout.splitlines():
        # "Suite.", "Suite/0.  # TypeParam = int", "  Name", "  Name/1  # GetParam() = 2"
        text = line.split("  #", 1)[0].rstrip()
        if not text.strip():
            continue
        if not line.startswith(" "):
            suite = text
            continue
        if suite is None:
            sys.exit(f"discover_tests: {program} listed a test before any suite: {line!r}")
        tests.append(suite + text.strip())
    return tests


def main():
    if len(sys.argv) != 8:
        sys.exit(__doc__)
    program, script, target, labels, timeout, homes, working = sys.argv[1:]
    if not labels.startswith("labels=") or not timeout.startswith("timeout="):
        sys.exit(__doc__)
    labels = labels[len("labels="):]
    timeout = timeout[len("timeout="):]
    tests = listed_tests(program)
    lines = []
    for name in tests:
        folder = re.sub(r"[^A-Za-z0-9_]", "_", name)
        lines.append(f"add_test({bracket(name)} {bracket(program)} {bracket('--gtest_filter=' + name)} "
                     f"--gtest_also_run_disabled_tests)")
        properties = [("WORKING_DIRECTORY", working), ("SKIP_REGULAR_EXPRESSION", SKIP_PATTERN),
                      ("ENVIRONMENT", f"VOXMIRA_HOME_ROOT={homes}/{folder}")]
        if labels:
            properties.append(("LABELS", labels))
        if timeout:
            properties.append(("TIMEOUT", timeout))
        lines.append(f"set_tests_properties({bracket(name)} PROPERTIES " +
                     " ".join(f"{key} {bracket(value)}" for key, value in properties) + ")")
    lines.append(f"set({target}_TESTS " + " ".join(bracket(name) for name in tests) + ")")
    with open(script, "w") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
