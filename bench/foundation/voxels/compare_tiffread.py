#!/usr/bin/python3
"""Times the engine's TIFF reader against tifffile reading the same
multi-page 16-bit TIFF plane by plane: a 1024 x 1024 x 256 stack (512 MiB)
written by tifffile to a temp folder, uncompressed and, with --deflate, also
deflate-compressed. Each side opens the file and decodes every page in
order on one thread; warm runs have the file in the page cache, cold runs
evict it before each timing. Reports MB/s of decoded samples and the ratio
ours/tifffile, and checks that both sides summed the same sample values.

Usage: /usr/bin/python3 compare_tiffread.py [--bench PATH] [--runs N] [--depth N] [--deflate]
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
import tifffile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from benchcommon import evict, has_free_space  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "..", "build-bench", "bench", "tiffread_bench")
WIDTH = HEIGHT = 1024


def write_stack(path, depth, compression):
    # A gradient with noise in the low bits: neither constant nor random.
    rng = np.random.default_rng(7)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    base = (x * 16 + y * 8).astype(np.uint16)

    def pages():
        for z in range(depth):
            yield base + np.uint16(z) + rng.integers(0, 16, size=(HEIGHT, WIDTH), dtype=np.uint16)

    tifffile.imwrite(path, pages(), shape=(depth, HEIGHT, WIDTH), dtype=np.uint16, photometric="minisblack",
                     compression=compression)
    with open(path, "rb+") as handle:
        os.fsync(handle.fileno())


def time_ours(bench, path):
    result = subprocess.run([bench, "--read-file", path], check=True, capture_output=True, text=True)
    size, seconds, total = result.stdout.split()
    return float(seconds), int(size), int(total)


def time_tifffile(path):
    start = time.perf_counter()
    size = 0
    with tifffile.TiffFile(path) as tif:
        pages = list(tif.pages)
        for page in pages:
            array = page.asarray(maxworkers=1)  # one thread, as ours
            size += array.nbytes
    seconds = time.perf_counter() - start
    total = 0
    with tifffile.TiffFile(path) as tif:
        for page in tif.pages:
            total += int(page.asarray(maxworkers=1).sum(dtype=np.uint64))
    return seconds, size, total


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=DEFAULT_BENCH, help="path of the tiffread_bench executable")
    parser.add_argument("--runs", type=int, default=5, help="timings per reader, file and cache state")
    parser.add_argument("--depth", type=int, default=256, help="pages of the stack")
    parser.add_argument("--deflate", action="store_true", help="also time a deflate-compressed copy")
    args = parser.parse_args()

    bench = os.path.abspath(args.bench)
    if not os.access(bench, os.X_OK):
        sys.exit(f"no bench executable at {bench}; build with -DVOXMIRA_BUILD_BENCHMARKS=ON")

    stack_bytes = WIDTH * HEIGHT * 2 * args.depth
    files = [("uncompressed", None)] + ([("deflate", "zlib")] if args.deflate else [])
    if not has_free_space(stack_bytes * len(files) + stack_bytes // 10):
        return 0

    folder = tempfile.mkdtemp(prefix="voxmira-tiffread-bench-")
    failed = False
    try:
        print(f"stack: {WIDTH} x {HEIGHT} x {args.depth} uint16 ({stack_bytes / 2**20:.0f} MiB decoded), "
              f"{args.runs} runs each, median, MB = 10^6 bytes")
        for label, compression in files:
            path = os.path.join(folder, label + ".tif")
            write_stack(path, args.depth, compression)
            readers = {"ours": lambda p=path: time_ours(bench, p), "tifffile": lambda p=path: time_tifffile(p)}
            sums = {name: reader()[2] for name, reader in readers.items()}  # warm-up, fills the cache
            if sums["ours"] != sums["tifffile"]:
                print(f"{label}: SAMPLE SUMS DIFFER: ours {sums['ours']}, tifffile {sums['tifffile']}")
                failed = True
            times = {(name, state): [] for name in readers for state in ("warm", "cold")}
            for state in ("warm", "cold"):
                for run in range(args.runs):
                    order = list(readers) if run % 2 == 0 else list(reversed(list(readers)))
                    for name in order:
                        if state == "cold":
                            evict(path)
                        seconds, size, _ = readers[name]()
                        if size != stack_bytes:
                            sys.exit(f"{name} decoded {size} bytes, expected {stack_bytes}")
                        times[(name, state)].append(seconds)
            file_mib = os.path.getsize(path) / 2**20
            for state in ("warm", "cold"):
                rates = {name: stack_bytes / statistics.median(times[(name, state)]) / 1e6 for name in readers}
                print(f"{label} ({file_mib:.0f} MiB file), {state}: ours {rates['ours']:.0f} MB/s, "
                      f"tifffile {rates['tifffile']:.0f} MB/s, ratio ours/tifffile "
                      f"{rates['ours'] / rates['tifffile']:.2f}")
            os.remove(path)
        print("sample sums equal" if not failed else "SAMPLE SUMS DIFFER")
        return 1 if failed else 0
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
