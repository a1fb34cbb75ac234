#!/usr/bin/python3
"""The numpy peer of swcpatch_bench: the median milliseconds of the patch
analysis's vectorised numpy port (tests/toolchain/scripts/patch_model.py)
over the bench's 512 x 512 image, and whether its centre and radius are
the engine's.

  swcpatch_peer.py IMAGE CX CY ESTIMATE
"""
import os
import statistics
import sys
import time

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "toolchain",
                                "scripts"))
import patch_model  # noqa: E402


def main(argv):
    image = np.fromfile(argv[1], dtype=np.uint8).reshape(512, 512)
    times = []
    for _ in range(15):
        start = time.perf_counter()
        result = patch_model.analyse_one(image)
        times.append((time.perf_counter() - start) * 1000)
    estimate = result["estimate"]
    if (result["cx"], result["cy"]) != (int(argv[2]), int(argv[3])) or estimate is None or \
            abs(estimate - float(argv[4])) > 1e-4 * estimate:
        print("0")
        return 1
    print("%.4f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
