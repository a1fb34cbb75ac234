#!/usr/bin/python3
"""The ray-caster sites' pictures: the shared frame commands (numpy's pixel
of a project point, a frame written as PNG) and a written picture looked at.

  sites_pictures.py pixels ... | png ...
      as tests/support/scripts/framepictures.py.
  sites_pictures.py inspect PNG
      "<width> <height> <lit>": the picture's size as PIL reads it and how
      many of its pixels are lit grey or white (every component above 20).
"""
import os
import sys

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "support", "scripts"))
from framepictures import COMMANDS  # noqa: E402


def cmd_inspect(argv):
    with Image.open(argv[0]) as image:
        rgb = np.asarray(image.convert("RGB"))
        print("%d %d %d" % (image.width, image.height, int(np.count_nonzero(rgb.min(axis=2) > 20))))


def main(argv):
    commands = dict(COMMANDS, inspect=cmd_inspect)
    commands[argv[1]](argv[2:])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
