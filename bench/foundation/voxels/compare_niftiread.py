#!/usr/bin/python3
"""Times the engine's NIfTI reader against nibabel loading the same volume:
a 512 x 512 x 300 INT16 .nii.gz (150 MiB of samples) written by the tests'
fixture script (nibabel's header, CT-like values). Ours is OpenNIFTI (niftilib
inflates and loads the whole volume) and then every plane read through
ReadBlock; nibabel's is nib.load and the whole int16 array (dataobj), then
every plane cut out as a contiguous array. Both on one thread; warm runs
have the file in the page cache, cold runs evict it first. Reports MB/s of
delivered samples and the ratio ours/nibabel, and checks that both sides
saw the same samples.

Usage: /usr/bin/python3 compare_niftiread.py [--bench PATH] [--runs N] [--depth N]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import nibabel as nib
import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from benchcommon import evict, has_free_space  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
DEFAULT_BENCH = os.path.join(ROOT, "build-bench", "bench", "niftiread_bench")
SCRIPT = os.path.join(ROOT, "tests", "foundation", "voxels", "scripts", "nifti_fixtures.py")


def time_ours(bench, path):
    result = subprocess.run([bench, "--read-file", path], check=True, capture_output=True, text=True)
    size, seconds, total = result.stdout.split()
    return float(seconds), int(size), int(total)


def time_nibabel(path):
    start = time.perf_counter()
    img = nib.load(path)
    data = np.asanyarray(img.dataobj).astype(np.int16, copy=False)
    total = 0
    size = 0
    for z in range(data.shape[2]):
        plane = np.ascontiguousarray(data[:, :, z].T)
        size += plane.nbytes
        total += int(plane.view(np.uint16).sum(dtype=np.uint64))
    return time.perf_counter() - start, size, total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default=DEFAULT_BENCH)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--depth", type=int, default=300)
    args = parser.parse_args()
    width = height = 512
    if not has_free_space(width * height * args.depth * 2 * 2):
        return 0
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run([sys.executable, SCRIPT, "bench", str(width), str(height), str(args.depth), folder], check=True)
        path = os.path.join(folder, "bench.nii.gz")
        print(f"volume {width} x {height} x {args.depth} INT16, {os.path.getsize(path) / 2**20:.1f} MiB gzip")
        for mode in ("warm", "cold"):
            ours, theirs = [], []
            for _ in range(args.runs):
                if mode == "cold":
                    evict(path)
                seconds, size, total = time_ours(args.bench, path)
                ours.append(size / seconds / 1e6)
                if mode == "cold":
                    evict(path)
                seconds2, size2, total2 = time_nibabel(path)
                theirs.append(size2 / seconds2 / 1e6)
                if (size, total) != (size2, total2):
                    print(f"MISMATCH: ours {size} bytes sum {total}, nibabel {size2} bytes sum {total2}")
                    return 1
            a, b = statistics.median(ours), statistics.median(theirs)
            print(f"{mode}: ours {a:.1f} MB/s, nibabel {b:.1f} MB/s, ratio {a / b:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
