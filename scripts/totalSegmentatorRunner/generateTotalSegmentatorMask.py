#!/usr/bin/python3
"""Stand-in for the organ segmentation script, run by the engine's embedded
interpreter: it checks the options the engine passes (the affine column by
column as --a00 .. --a33, --bias, --scale, --bitsPerPixel, --vxgBias, each
a decimal number, and --pyLocation) and ends cleanly when they are all
there and readable, with status 2 otherwise. It segments nothing and writes
no label volume, so the engine reports that the inference failed."""

import argparse
import sys


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, allow_abbrev=False)
    for column in range(4):
        for row in range(4):
            parser.add_argument(f"--a{column}{row}", type=float, required=True)
    for name in ("--bias", "--scale", "--bitsPerPixel", "--vxgBias"):
        parser.add_argument(name, type=float, required=True)
    parser.add_argument("--pyLocation", required=True)
    parser.parse_args(argv)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
