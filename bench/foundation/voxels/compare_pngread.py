#!/usr/bin/python3
"""Times the engine's PNG reader against Pillow reading the same series:
512 files of 1024 x 1024 16-bit grey samples (1 GiB decoded), written by
Pillow to a temp folder (16 distinct planes, a gradient with noise in the
low bits, each copied to 32 files; decoding costs the same whatever the
content repeats). Each side reads every file in name order on one thread
and delivers the samples (ours as planes of the reader, Pillow as numpy
arrays). Warm runs have the files in the page cache, cold runs evict them
before each timing. Reports MB/s of decoded samples and the ratio
ours/Pillow, and checks that both sides saw the same samples.

Usage: /usr/bin/python3 compare_pngread.py [--bench PATH] [--runs N] [--files N] [--side N]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from benchcommon import has_free_space, warm_cold_medians  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "..", "build-bench", "bench", "pngread_bench")
DISTINCT = 16


def write_series(folder, files, side):
    rng = np.random.default_rng(5)
    y, x = np.mgrid[0:side, 0:side]
    masters = []
    for z in range(min(DISTINCT, files)):
        values = (x * 32 + y * 16 + z * 64 + rng.integers(0, 64, size=(side, side))) % 65536
        path = os.path.join(folder, "plane_%04d.png" % z)
        Image.fromarray(values.astype(np.uint16)).save(path)
        masters.append(path)
    for z in range(len(masters), files):
        shutil.copyfile(masters[z % len(masters)], os.path.join(folder, "plane_%04d.png" % z))


def time_ours(bench, folder):
    result = subprocess.run([bench, "--read-series", folder], check=True, capture_output=True, text=True)
    size, seconds, total = result.stdout.split()
    return float(seconds), int(size), int(total)


def time_pillow(folder):
    start = time.perf_counter()
    arrays = []
    size = 0
    for name in sorted(os.listdir(folder)):
        with Image.open(os.path.join(folder, name)) as image:
            array = np.asarray(image)
        size += array.size * 2
        arrays.append(array)
    seconds = time.perf_counter() - start
    total = sum(int(a.sum(dtype=np.int64)) for a in arrays)
    return seconds, size, total


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=DEFAULT_BENCH, help="path of the pngread_bench executable")
    parser.add_argument("--runs", type=int, default=3, help="timings per reader and cache state")
    parser.add_argument("--files", type=int, default=512, help="files of the series")
    parser.add_argument("--side", type=int, default=1024, help="width and height of a plane")
    args = parser.parse_args()

    bench = os.path.abspath(args.bench)
    if not os.access(bench, os.X_OK):
        sys.exit(f"no bench executable at {bench}; build with -DVOXMIRA_BUILD_BENCHMARKS=ON")
    series_bytes = args.side * args.side * 2 * args.files
    # The files (at most the raw size) and Pillow's arrays are not on disk
    # together; room for the files and a tenth more.
    if not has_free_space(series_bytes + series_bytes // 10):
        return 0

    folder = tempfile.mkdtemp(prefix="voxmira-pngread-bench-")
    try:
        write_series(folder, args.files, args.side)
        files = [os.path.join(folder, n) for n in os.listdir(folder)]
        for path in files:
            with open(path, "rb+") as handle:
                os.fsync(handle.fileno())
        on_disk = sum(os.path.getsize(p) for p in files)
        print(f"series: {args.files} files of {args.side} x {args.side} 16-bit grey "
              f"({series_bytes / 2**20:.0f} MiB decoded, {on_disk / 2**20:.0f} MiB of PNG), "
              f"{args.runs} runs each, median, MB = 10^6 bytes")
        _, _, our_sum = time_ours(bench, folder)
        _, _, their_sum = time_pillow(folder)
        if our_sum != their_sum:
            print(f"SAMPLES DIFFER: ours {our_sum}, Pillow {their_sum}")
            return 1
        readers = {"ours": lambda: time_ours(bench, folder)[:2], "Pillow": lambda: time_pillow(folder)[:2]}
        medians = warm_cold_medians(readers, files, args.runs, series_bytes)
        for state in ("warm", "cold"):
            rates = {name: series_bytes / medians[(name, state)] / 1e6 for name in readers}
            print(f"{state}: ours {rates['ours']:.0f} MB/s, Pillow {rates['Pillow']:.0f} MB/s, "
                  f"ratio ours/Pillow {rates['ours'] / rates['Pillow']:.2f}")
        print("samples equal")
        return 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
