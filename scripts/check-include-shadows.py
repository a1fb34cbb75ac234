#!/usr/bin/python3
"""Fails when a quoted include names two different files.

A quoted include is looked up first beside the file that includes it, then
under the include roots (src/ and tests/). When a header beside the file
and one under a root share the name, the nearer one wins, silently; and the
compiler cache, which finds a source's headers from its last compile, keeps
handing out objects built against the other one until something else
changes. A clean build then fails, or builds against the wrong header.
Names must be unambiguous.

Usage: check-include-shadows.py [project root]   (default: the one above this script)
"""
import os
import re
import sys

ROOTS = ["src", "tests"]
FOLDERS = ["src", "tests", "tools", "bench"]
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    top = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(here, "..")
    problems = []
    for start in FOLDERS:
        for folder, _, files in os.walk(os.path.join(top, start)):
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".cpp", ".inl")):
                    continue
                path = os.path.join(folder, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    for number, line in enumerate(f, 1):
                        match = INCLUDE.match(line)
                        if not match:
                            continue
                        header = match.group(1)
                        beside = os.path.realpath(os.path.join(folder, header))
                        if not os.path.isfile(beside):
                            continue
                        for root in ROOTS:
                            other = os.path.realpath(os.path.join(top, root, header))
                            if os.path.isfile(other) and other != beside:
                                rel = os.path.relpath(path, top)
                                problems.append(f"{rel}:{number}: \"{header}\" is both "
                                                f"{os.path.relpath(beside, top)} and {os.path.relpath(other, top)}")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} include(s) that name two files; rename one of each pair")
        return 1
    print("includes: each quoted name is one file")
    return 0


if __name__ == "__main__":
    sys.exit(main())
