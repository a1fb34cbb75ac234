#!/usr/bin/python3
"""scripts/check-include-shadows.py on small trees: a quoted include that is
one file passes, one that names a header beside its file and another under
src/ or tests/ fails with both paths, and an include of the very same file
by two routes (a symbolic link) is one file."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-include-shadows.py")


def run(files, links=()):
    with tempfile.TemporaryDirectory() as root:
        for rel, text in files.items():
            path = os.path.join(root, rel)
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
        for link, target in links:
            os.makedirs(os.path.dirname(os.path.join(root, link)), exist_ok=True)
            os.symlink(os.path.join(root, target), os.path.join(root, link))
        done = subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)
        return done.returncode, done.stdout


class CheckIncludeShadows(unittest.TestCase):
    def test_names_that_are_one_file_pass(self):
        code, out = run({
            "tests/support/batches.h": "#pragma once\n",
            "tests/toolchain/a_test.cpp": '#include "support/batches.h"\n#include <vector>\n',
            "src/core/core.h": '#include "misc/log.h"\n',
            "src/misc/log.h": "#pragma once\n",
        })
        self.assertEqual(code, 0, out)
        self.assertIn("each quoted name is one file", out)

    def test_a_header_beside_the_file_shadowing_a_root_header_fails(self):
        cases = [
            ("tests", "tests/toolchain/support/batches.h", "tests/support/batches.h", "tests/toolchain/a_test.cpp"),
            ("src", "src/core/misc/log.h", "src/misc/log.h", "src/core/core.cpp"),
            ("bench", "bench/narration/support/batches.h", "tests/support/batches.h", "bench/narration/a_bench.cpp"),
        ]
        for name, near, far, including in cases:
            with self.subTest(name):
                header = os.path.relpath(near, os.path.dirname(including))
                code, out = run({near: "#pragma once\n", far: "#pragma once\n",
                                 including: f'#include "{header}"\n'})
                self.assertEqual(code, 1, out)
                self.assertIn(f'{including}:1: "{header}" is both {near} and {far}', out)

    def test_one_file_reached_through_a_link_passes(self):
        code, out = run({"tests/support/batches.h": "#pragma once\n",
                         "tests/toolchain/a_test.cpp": '#include "support/batches.h"\n'},
                        links=[("tests/toolchain/support", "tests/support")])
        self.assertEqual(code, 0, out)


if __name__ == "__main__":
    unittest.main()
