#!/usr/bin/python3
"""Runs check_raycaster_icons.py's shape checks on the generator's own icons
(written to a temporary folder by tools/textures/generate_raycaster_icons.py)
and on copies with one fault each: the two stick icons swapped, one picture
for both, the site without its pin, and the site's outline gone. The good
icons must pass and each fault must be named.

  check_raycaster_icons_test.py GENERATOR

Prints one line per case that went wrong; exits 1 when there is any.
"""
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_raycaster_icons as checker  # noqa: E402

SIDE = 128


def load(folder, name):
    data = open(os.path.join(folder, name), "rb").read()[-SIDE * SIDE * 4:]
    return np.frombuffer(data, np.uint8).reshape(SIDE, SIDE, 4).copy()


def main(argv):
    generator = argv[1]
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, generator, folder], check=True)
        up, down, site = (load(folder, n) for n in checker.WHITE)
    pinless = site.copy()
    pinless[36:96, 40:88] = 0
    unframed = site.copy()
    unframed[:20, :] = 0
    unframed[108:, :] = 0
    cases = [
        ("the generator's icons", (up, down, site), []),
        ("the stick icons swapped", (down, up, site), ["must point up"]),
        ("one picture for both sticks", (up, up, site), ["is not Drone_SelfieStickUP.pvr turned upside down",
                                                         "are the same picture"]),
        ("the site without its pin", (up, down, pinless), ["its middle is empty"]),
        ("the site without its outline", (up, down, unframed), ["its border is empty"]),
    ]
    failures = []
    for name, (a, b, c), wanted in cases:
        problems = []
        checker.check_shapes({checker.UP: a, checker.DOWN: b, checker.SITE: c}, problems)
        if not wanted and problems:
            failures.append("%s: reported %s" % (name, problems))
        for text in wanted:
            if not any(text in p for p in problems):
                failures.append("%s: no problem says \"%s\" (got %s)" % (name, text, problems))
    for line in failures:
        print(line)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
