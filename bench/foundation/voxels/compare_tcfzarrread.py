#!/usr/bin/python3
"""Times the engine's TCF and Zarr readers against h5py, python3-zarr and
numcodecs on the same files, in the same run (page cache warm):

- TCF: a 512 x 512 x 128 UINT16 "RI" file written by h5py; every 128^3 block
  read through TCFReader on 1 and 8 threads against h5py reading the same
  hyperslabs on 1 and 8 threads.
- OME-Zarr: stores of the same size, chunks 32 x 128 x 128, raw and Blosc-lz4
  (byte shuffle), written by python3-zarr; every 128^3 block through
  ZarrReader against zarr reading the same regions (one thread each).
- Blosc: every chunk of the lz4 store decompressed by c-blosc
  (blosc_decompress_ctx) against numcodecs' Blosc.decode.

Reports MB/s of delivered samples and the ratio ours/peer, and checks that
both sides saw the same samples.

Usage: /usr/bin/python3 compare_tcfzarrread.py [--bench PATH] [--runs N]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time
from concurrent.futures import ThreadPoolExecutor

import h5py
import numpy as np
import zarr
from numcodecs import Blosc

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
DEFAULT_BENCH = os.path.join(ROOT, "build", "bench", "tcfzarrread_bench")
SHAPE = (128, 512, 512)
BLOCK = 128


def ours(bench, *args):
    result = subprocess.run([bench, *args], check=True, capture_output=True, text=True)
    size, seconds, total = result.stdout.split()
    return int(size), float(seconds), int(total)


def blocks():
    return [(z, y, x) for z in range(0, SHAPE[0], BLOCK) for y in range(0, SHAPE[1], BLOCK)
            for x in range(0, SHAPE[2], BLOCK)]


def peer_blocks(read, threads):
    start = time.perf_counter()
    with ThreadPoolExecutor(threads) as pool:
        parts = list(pool.map(lambda p: read(*p), blocks()))
    seconds = time.perf_counter() - start
    return sum(p.nbytes for p in parts), seconds, sum(int(p.sum(dtype=np.uint64)) for p in parts)


def compare(label, run_ours, run_peer, runs):
    mine, theirs = [], []
    for _ in range(runs):
        size, seconds, total = run_ours()
        size2, seconds2, total2 = run_peer()
        if (size, total) != (size2, total2):
            sys.exit(f"MISMATCH in {label}: ours {size} bytes sum {total}, peer {size2} bytes sum {total2}")
        mine.append(size / seconds / 1e6)
        theirs.append(size2 / seconds2 / 1e6)
    a, b = statistics.median(mine), statistics.median(theirs)
    print(f"{label:40s} ours {a:9.1f} MB/s  peer {b:9.1f} MB/s  ratio {a / b:5.2f}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default=DEFAULT_BENCH)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    rng = np.random.default_rng(5)
    # Smooth-ish values, so that Blosc has something to compress.
    data = (rng.integers(0, 4096, size=SHAPE, dtype=np.uint16) // 16 * 16).astype(np.uint16)
    with tempfile.TemporaryDirectory() as folder:
        tcf = os.path.join(folder, "bench.tcf")
        with h5py.File(tcf, "w") as f:
            group = f.create_group("Data").create_group("3D")
            for name, value in zip(("SizeX", "SizeY", "SizeZ", "DataCount"), (SHAPE[2], SHAPE[1], SHAPE[0], 1)):
                group.attrs.create(name, value, dtype="<i4")
            group.create_dataset("000000", data=data).attrs.create("ScalarType", 0, dtype="<i4")
        with h5py.File(tcf, "r") as f:
            dset = f["Data/3D/000000"]
            read = lambda z, y, x: dset[z:z + BLOCK, y:y + BLOCK, x:x + BLOCK]
            for threads in (1, 8):
                compare(f"TCF 128^3 blocks, {threads} thread(s) vs h5py",
                        lambda: ours(args.bench, "--tcf", tcf, str(threads), str(BLOCK)),
                        lambda: peer_blocks(read, threads), args.runs)

        for name, compressor in (("raw", None), ("blosc-lz4", Blosc(cname="lz4", clevel=5, shuffle=Blosc.SHUFFLE))):
            store = os.path.join(folder, name)
            array = zarr.create(shape=SHAPE, chunks=(32, 128, 128), dtype="<u2", compressor=compressor,
                                store=zarr.DirectoryStore(os.path.join(store, "0")), fill_value=0)
            array[...] = data
            axes = [{"name": a, "type": "space"} for a in "zyx"]
            with open(os.path.join(store, ".zattrs"), "w") as f:
                json.dump({"multiscales": [{"axes": axes, "datasets": [{"path": "0"}]}]}, f)
            read = lambda z, y, x: array[z:z + BLOCK, y:y + BLOCK, x:x + BLOCK]
            compare(f"Zarr {name} 128^3 blocks vs python3-zarr",
                    lambda: ours(args.bench, "--zarr", os.path.join(store, ".zattrs"), "1", str(BLOCK)),
                    lambda: peer_blocks(read, 1), args.runs)

        chunk_dir = os.path.join(folder, "blosc-lz4", "0")
        files = sorted(os.path.join(chunk_dir, n) for n in os.listdir(chunk_dir) if not n.startswith("."))
        codec = Blosc()

        def numcodecs_decode():
            chunks = [open(p, "rb").read() for p in files]
            start = time.perf_counter()
            out = [codec.decode(c) for c in chunks]
            seconds = time.perf_counter() - start
            views = [np.frombuffer(o, dtype=np.uint8) for o in out]
            return sum(v.nbytes for v in views), seconds, sum(int(v[v.nbytes // 2]) for v in views)

        compare("Blosc-lz4 chunk decompression vs numcodecs", lambda: ours(args.bench, "--blosc", *files),
                numcodecs_decode, args.runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
