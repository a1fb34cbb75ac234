#!/usr/bin/python3
"""Times 2x down-sampling of a 512^3 UINT16 raster by the engine against
numpy's reshape-mean on the same data in the same run, and checks that both
give the same voxels (means rounded half up).

Usage: /usr/bin/python3 compare_downsample.py [--bench PATH] [--runs N] [--edge N]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from benchcommon import has_free_space  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "..", "build-bench", "bench", "downsample_bench")


def numpy_downsample(volume):
    n = volume.shape[0] // 2
    mean = volume.reshape(n, 2, n, 2, n, 2).mean(axis=(1, 3, 5))
    return np.floor(mean + 0.5).astype(np.uint16)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=DEFAULT_BENCH, help="path of the downsample_bench executable")
    parser.add_argument("--runs", type=int, default=5, help="timings per side")
    parser.add_argument("--edge", type=int, default=512, help="edge of the cubic UINT16 raster (even)")
    args = parser.parse_args()

    bench = os.path.abspath(args.bench)
    if not os.access(bench, os.X_OK):
        sys.exit(f"no bench executable at {bench}; build with -DVOXMIRA_BUILD_BENCHMARKS=ON")
    edge = args.edge
    voxels = edge ** 3
    if not has_free_space(voxels * 2 + voxels // 4):
        return 0

    rng = np.random.default_rng(42)
    volume = rng.integers(0, 65536, size=(edge, edge, edge), dtype=np.uint16)
    folder = tempfile.mkdtemp(prefix="voxmira-downsample-bench-")
    try:
        source = os.path.join(folder, "in.raw")
        result = os.path.join(folder, "out.raw")
        volume.tofile(source)

        run = subprocess.run([bench, "--downsample-file", source, result, str(edge), str(edge), str(edge),
                              str(args.runs)], check=True, capture_output=True, text=True)
        ours = [float(line) for line in run.stdout.split()]

        theirs = []
        for _ in range(args.runs):
            start = time.perf_counter()
            reference = numpy_downsample(volume)
            theirs.append(time.perf_counter() - start)

        ours_rate = voxels / statistics.median(ours)
        numpy_rate = voxels / statistics.median(theirs)
        ours_result = np.fromfile(result, dtype=np.uint16).reshape(reference.shape)
        same = np.array_equal(ours_result, reference)
        print(f"raster: {edge}^3 UINT16, {args.runs} runs each, median, rates in source voxels per second")
        print(f"ours  {ours_rate / 1e6:.1f} Mvoxels/s ({statistics.median(ours) * 1e3:.1f} ms)")
        print(f"numpy {numpy_rate / 1e6:.1f} Mvoxels/s ({statistics.median(theirs) * 1e3:.1f} ms, reshape-mean + round)")
        print(f"ratio ours/numpy {ours_rate / numpy_rate:.2f}")
        print("results equal" if same else "RESULTS DIFFER")
        return 0 if same else 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
