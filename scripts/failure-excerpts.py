#!/usr/bin/python3
"""Prints, for each test that failed in a ctest run, the few lines of its
output that say why: a GoogleTest failure and what follows it, a sanitizer's
report line, a watchdog's message, ctest's own outcome. The end of the run's
output is often all that is kept of a run elsewhere; the names of failed
tests alone do not say what to look for.

    failure-excerpts.py <build tree> [<phase> [<console log>]]

The console log (ctest's own output with --output-on-failure) is read for a
failed test that ctest's record lacks.
"""
import re
import sys
from pathlib import Path

PER_TEST = 8
TESTS = 8
WIDTH = 200
REASON = re.compile(r"(: Failure$|^Not finished after|Sanitizer|runtime error:|^SUMMARY:|"
                    r"Segmentation fault|terminate called|what\(\):|^Exception|\*\*\*Exception|Aborted)")


def blocks(log_text):
    """Yields (name, output lines, outcome) per test in ctest's LastTest.log."""
    for match in re.finditer(r"^\d+/\d+ Testing: (.+?)\n(.*?)^\"\1\" end time", log_text, re.M | re.S):
        name, body = match.group(1), match.group(2)
        output = body.split("Output:\n" + "-" * 58 + "\n", 1)[-1].split("<end of output>", 1)
        lines = output[0].splitlines()
        outcome = ""
        if len(output) > 1:
            tail = [line for line in output[1].splitlines() if line.strip() and not line.startswith("---")]
            outcome = " ".join(tail[:2])
        yield name, lines, outcome


def console_block(console_text, name):
    """The output that --output-on-failure printed after the test's result line."""
    lines = console_text.splitlines()
    result = re.compile(r"Test +#\d+: " + re.escape(name) + r" \.*")
    next_entry = re.compile(r"^\s*(\d+/\d+ Test +#\d+:|Start +\d+:|\d+% tests passed)")
    for index, line in enumerate(lines):
        if result.search(line) and "Passed" not in line:
            block = []
            for following in lines[index + 1:]:
                if next_entry.search(following):
                    break
                block.append(following)
            return block, line.strip()
    return None


def reasons(lines):
    picked = []
    for index, line in enumerate(lines):
        if REASON.search(line):
            picked.append(line)
            if line.endswith(": Failure"):
                picked.extend(lines[index + 1:index + 6])
        if len(picked) >= PER_TEST:
            break
    if not picked:
        picked = [line for line in lines if line.strip()][-3:]
    return [line[:WIDTH] for line in picked[:PER_TEST]]


def main():
    tree = Path(sys.argv[1])
    phase = sys.argv[2] if len(sys.argv) > 2 else tree.name
    temporary = tree / "Testing" / "Temporary"
    failed_list = temporary / "LastTestsFailed.log"
    if not failed_list.is_file():
        return 0
    failed = [line.split(":", 1)[-1].strip() for line in failed_list.read_text(errors="replace").splitlines() if line.strip()]
    log = temporary / "LastTest.log"
    text = log.read_text(errors="replace") if log.is_file() else ""
    found = {name: (lines, outcome) for name, lines, outcome in blocks(text) if name in failed}
    console = Path(sys.argv[3]) if len(sys.argv) > 3 else None
    console_text = console.read_text(errors="replace") if console is not None and console.is_file() else ""
    for name in failed:
        if name not in found and console_text:
            block = console_block(console_text, name)
            if block is not None:
                found[name] = block
    for name in failed[:TESTS]:
        print("why %s: %s" % (phase, name))
        if name not in found:
            print("    (no output recorded)")
            continue
        lines, outcome = found[name]
        for line in reasons(lines):
            print("    " + line)
        if outcome:
            print("    " + outcome[:WIDTH])
    if len(failed) > TESTS:
        print("(%d more failed tests in %s)" % (len(failed) - TESTS, log))
    return 0


if __name__ == "__main__":
    sys.exit(main())
