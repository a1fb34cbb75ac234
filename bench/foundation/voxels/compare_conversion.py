#!/usr/bin/python3
"""Times the engine's conversion of a TIFF stack into a project octree
against zarr writing the same pyramid from the same file, in the same run.

The stack is a generated 16-bit multi-page TIFF of smooth structures with
sensor-like noise (about a third empty): 2048 x 2048 x 512 (2 Gi voxels,
4 GiB, a BigTIFF) by default, 1024 x 1024 x 128 (256 MiB) with --small.
Both sides build the same pyramid: bricks of the size the engine chooses
(512 x 512 x 128 for the full stack, three levels; 512 x 512 x 64 for the
small one, two levels), every coarser level the 2 x 2 x 2 mean of the one
below rounded to the nearest integer, halves up.

- engine: conversion_bench (ConversionDriver::Start over the TIFF reader,
  writing LZ4 blocks through the project store, its own worker pool and
  memory budget), with the budget --ram-limit MiB (2048 by default);
- zarr: tifffile reads the stack one brick layer of planes at a time, a
  thread per core writes the bricks of each level into one zarr array per
  level (DirectoryStore, Blosc-LZ4 clevel 5 with byte shuffle, Blosc itself
  single-threaded), numpy makes each coarser layer from the one below.

The stack is read once before the timings, so both sides read it from the
page cache. Reported per side: seconds, voxels/s and MB/s of input (full
resolution), the same per core, peak RSS (getrusage of each process), peak
anonymous memory (RssAnon sampled every 10 ms: the engine's RSS also counts
the clean file pages of the stack that libtiff maps to read it) and bytes
written; then the ratio engine / zarr. The two root bricks are
compared by their sums. Nothing is asserted about timings.

Usage: /usr/bin/python3 compare_conversion.py [--bench PATH] [--small] [--ram-limit MiB]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import argparse
import concurrent.futures
import json
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from benchcommon import has_free_space  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "..", "build-bench", "bench", "conversion_bench")
MAX_BLOCK_VOXELS = 67108864


# ---------------------------------------------------------------------------
# Data

def write_stack(path, shape):
    """Smooth blobs (interpolated coarse noise) with a little fine noise in
    the foreground, written plane by plane."""
    import tifffile

    depth, height, width = shape
    rng = np.random.default_rng(17)
    period = 64
    coarse = rng.random((depth // period + 2, height // period + 2, width // period + 2), dtype=np.float32)
    yi = np.arange(height) / period
    xi = np.arange(width) / period
    y0, x0 = yi.astype(np.int64), xi.astype(np.int64)
    ty, tx = (yi - y0).astype(np.float32), (xi - x0).astype(np.float32)

    def plane(z):
        zf = z / period
        z0 = int(zf)
        tz = np.float32(zf - z0)
        g = coarse[z0] * (1 - tz) + coarse[z0 + 1] * tz
        g = g[y0] * (1 - ty)[:, None] + g[y0 + 1] * ty[:, None]
        g = g[:, x0] * (1 - tx)[None, :] + g[:, x0 + 1] * tx[None, :]
        value = np.clip((g - 0.4) * 20000, 0, 60000).astype(np.uint16)
        noise = rng.integers(0, 32, size=value.shape, dtype=np.uint16)
        return np.where(value > 0, value + noise, 0).astype(np.uint16)

    # Classic TIFF offsets are 32-bit: a stack of 4 GiB needs BigTIFF.
    bigtiff = depth * height * width * 2 > 2 ** 32 - 2 ** 26
    tifffile.imwrite(path, (plane(z) for z in range(depth)), shape=shape, dtype=np.uint16,
                     photometric="minisblack", bigtiff=bigtiff)


def pyramid_shape(shape):
    """The engine's block size and height for a (z, y, x) stack."""
    b = [shape[2], shape[1], shape[0]]
    h = 0
    while b[0] * b[1] * b[2] > MAX_BLOCK_VOXELS:
        b = [v // 2 + v % 2 for v in b]
        h += 1
    b = [(v + 3) & ~3 for v in b]
    return (b[2], b[1], b[0]), h


# ---------------------------------------------------------------------------
# Sides

def run_engine(bench, stack, parent, ram_limit):
    command = [bench, stack, parent]
    if ram_limit:
        command += ["--ram-limit", str(ram_limit)]
    env = dict(os.environ, VOXMIRA_HOME_ROOT=os.path.join(parent, "home"))
    result = subprocess.run(command, capture_output=True, text=True, env=env)
    if result.returncode != 0:
        sys.exit("%s failed (%d):\n%s%s" % (" ".join(command), result.returncode, result.stdout, result.stderr))
    words = result.stdout.split()
    figures = dict(zip(words[0::2], words[1::2]))
    block = [int(v) for v in figures["block"].split("x")]
    return {
        "seconds": float(figures["seconds"]), "maxrss_kib": int(figures["maxrss_kib"]),
        "ram_limit": int(figures["ram_limit"]), "height": int(figures["height"]), "block": block,
        "root_sum": int(figures["root_sum"]), "root_weighted": int(figures["root_weighted"]),
        "bytes": int(figures["bytes"]), "peak_anon_kib": int(figures["peak_anon_kib"]),
    }


def halve(layer):
    """2 x 2 x 2 means of a (z, y, x) uint16 layer, rounded halves up."""
    s = layer.astype(np.uint32)
    s = s[0::2] + s[1::2]
    s = s[:, 0::2] + s[:, 1::2]
    s = s[:, :, 0::2] + s[:, :, 1::2]
    return ((s + 4) >> 3).astype(np.uint16)


def anonymous_kib():
    with open("/proc/self/status") as status:
        for line in status:
            if line.startswith("RssAnon:"):
                return int(line.split()[1])
    return 0


class AnonymousPeak:
    """Samples the process's anonymous resident memory every 10 ms."""

    def __init__(self):
        import threading
        self.peak = 0
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stopped.wait(0.01):
            self.peak = max(self.peak, anonymous_kib())

    def stop(self):
        self.stopped.set()
        self.thread.join()
        return self.peak


def run_zarr_side(stack, store_path, threads):
    """Runs in a child process (see --zarr-side) so that its peak RSS is its own."""
    peak = AnonymousPeak()
    import numcodecs
    import tifffile
    import zarr
    from numcodecs import Blosc

    numcodecs.blosc.use_threads = False
    start = time.perf_counter()
    with tifffile.TiffFile(stack) as tif:
        pages = tif.pages
        depth = len(pages)
        height, width = pages[0].shape
        brick, levels = pyramid_shape((depth, height, width))
        bz, by, bx = brick
        padded = [b * 2 ** levels for b in brick]
        compressor = Blosc(cname="lz4", clevel=5, shuffle=Blosc.SHUFFLE)
        root = zarr.open_group(zarr.DirectoryStore(store_path), mode="w")
        arrays = [root.create_dataset(str(level), shape=[p // 2 ** level for p in padded], chunks=brick,
                                      dtype=np.uint16, compressor=compressor)
                  for level in range(levels + 1)]
        pool = concurrent.futures.ThreadPoolExecutor(threads)
        # pending[level]: planes of that level not yet written as a layer of
        # bricks; a level's layer is written once bz planes are there.
        pending = [[] for _ in range(levels + 1)]

        def write_layer(level, layer, z0):
            array = arrays[level]
            jobs = []
            for y in range(0, layer.shape[1], by):
                for x in range(0, layer.shape[2], bx):
                    jobs.append(pool.submit(array.__setitem__,
                                            (slice(z0, z0 + bz), slice(y, y + by), slice(x, x + bx)),
                                            layer[:, y:y + by, x:x + bx]))
            for job in jobs:
                job.result()

        written = [0] * (levels + 1)

        def push(level, planes):
            pending[level].append(planes)
            if sum(p.shape[0] for p in pending[level]) < bz:
                return
            layer = np.concatenate(pending[level]) if len(pending[level]) > 1 else pending[level][0]
            pending[level] = []
            write_layer(level, layer, written[level])
            written[level] += bz
            if level < levels:
                push(level + 1, halve(layer))

        layer_shape = (bz, padded[1], padded[2])
        for z0 in range(0, padded[0], bz):
            layer = np.zeros(layer_shape, dtype=np.uint16)
            for p in range(bz):
                if z0 + p < depth:
                    layer[p, :height, :width] = pages[z0 + p].asarray()
            push(0, layer)
        pool.shutdown()
    seconds = time.perf_counter() - start
    maxrss = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    peak_anon = peak.stop()
    top = arrays[levels][:].astype(np.uint64).ravel()
    weights = (np.arange(top.size, dtype=np.uint64) % 7) + 1
    written_bytes = sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(store_path) for f in files)
    print(json.dumps({"seconds": seconds, "maxrss_kib": maxrss, "root_sum": int(top.sum()),
                      "root_weighted": int((top * weights).sum()), "bytes": written_bytes, "peak_anon_kib": peak_anon,
                      "height": levels, "block": [bx, by, bz]}))


def run_zarr(stack, store_path, threads):
    command = [sys.executable, os.path.abspath(__file__), "--zarr-side", stack, store_path, str(threads)]
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("zarr side failed (%d):\n%s%s" % (result.returncode, result.stdout, result.stderr))
    return json.loads(result.stdout.strip().splitlines()[-1])


# ---------------------------------------------------------------------------
# Report

def report(shape, engine, zarr_side, cores):
    voxels = shape[0] * shape[1] * shape[2]
    input_bytes = voxels * 2
    print("stack %d x %d x %d uint16 (%.0f MiB), bricks %s, %d levels, %d cores"
          % (shape[2], shape[1], shape[0], input_bytes / 2 ** 20, "x".join(map(str, engine["block"])),
             engine["height"] + 1, cores))
    header = "%-8s %9s %12s %10s %14s %12s %10s %10s %9s" % (
        "side", "seconds", "Mvoxels/s", "MB/s in", "Mvox/s/core", "MB/s/core", "RSS MiB", "anon MiB", "out MiB")
    print(header)
    print("-" * len(header))
    rows = {}
    for name, side in (("engine", engine), ("zarr", zarr_side)):
        rate = voxels / side["seconds"]
        mbs = input_bytes / side["seconds"] / 1e6
        rows[name] = rate
        print("%-8s %9.2f %12.1f %10.1f %14.2f %12.1f %10.0f %10.0f %9.0f" % (
            name, side["seconds"], rate / 1e6, mbs, rate / 1e6 / cores, mbs / cores,
            side["maxrss_kib"] / 1024, side["peak_anon_kib"] / 1024, side["bytes"] / 2 ** 20))
    print("ratio engine/zarr (voxels/s): %.2f" % (rows["engine"] / rows["zarr"]))
    budget = engine["ram_limit"]
    if budget:
        rss = engine["maxrss_kib"] * 1024
        anon = engine["peak_anon_kib"] * 1024
        print("engine budget %.0f MiB: peak RSS %.0f%% of it, peak anonymous memory %.0f%% of it"
              % (budget / 2 ** 20, 100.0 * rss / budget, 100.0 * anon / budget))
    same = (engine["root_sum"], engine["root_weighted"]) == (zarr_side["root_sum"], zarr_side["root_weighted"])
    print("root bricks %s (sum %d / %d)" % ("agree" if same else "DIFFER", engine["root_sum"], zarr_side["root_sum"]))
    return same


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--zarr-side":
        run_zarr_side(sys.argv[2], sys.argv[3], int(sys.argv[4]))
        return 0
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bench", default=DEFAULT_BENCH)
    parser.add_argument("--small", action="store_true", help="1024 x 1024 x 128 instead of 2048 x 2048 x 512")
    parser.add_argument("--ram-limit", type=int, default=2048,
                        help="the engine's memory budget in MiB (default 2048; 0: the engine's own default)")
    args = parser.parse_args()
    if not os.access(args.bench, os.X_OK):
        sys.exit("no bench executable at %s (build with -DVOXMIRA_BUILD_BENCHMARKS=ON)" % args.bench)

    shape = (128, 1024, 1024) if args.small else (512, 2048, 2048)
    input_bytes = shape[0] * shape[1] * shape[2] * 2
    # The stack, and at most its size again for each side's output.
    if not has_free_space(int(3.5 * input_bytes)):
        return 0
    cores = os.cpu_count() or 1
    folder = tempfile.mkdtemp(prefix="voxmira_conversion_bench_")
    try:
        stack = os.path.join(folder, "stack.tif")
        started = time.perf_counter()
        write_stack(stack, shape)
        print("wrote the stack in %.1f s" % (time.perf_counter() - started))
        with open(stack, "rb") as f:
            while f.read(64 << 20):
                pass
        engine = run_engine(args.bench, stack, os.path.join(folder, "engine"), args.ram_limit)
        shutil.rmtree(os.path.join(folder, "engine"), ignore_errors=True)
        zarr_side = run_zarr(stack, os.path.join(folder, "zarr"), cores)
        same = report(shape, engine, zarr_side, cores)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0 if same else 1


if __name__ == "__main__":
    sys.exit(main())
