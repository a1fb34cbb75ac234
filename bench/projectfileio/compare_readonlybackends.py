#!/usr/bin/python3
"""Times the read-only back ends against peers on the same files, in the
same run (page cache warm):

- Imaris: a 4-level UINT16 file of 512 x 512 x 256 voxels written by h5py
  (the reader tests' writer); every block of the back end's octree through
  GetBlock and the read queue against h5py reading the same hyperslabs of
  the same levels (blocks/s and MB/s); GetBlockSynchronous of one
  full-resolution block (median) against one h5py read of it.
- A cached GetBlock hit of the Imaris back end against the native back
  end's hit.
- MouseLight: a tree of 73 blocks (levels 2, 128 x 128 x 64 UINT16, every
  other block LZ4) loaded through GetBlock on all cores against one
  thread calling Raster::Import on the same files.

Usage: /usr/bin/python3 compare_readonlybackends.py [--bench PATH] [--runs N]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import h5py
import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "foundation", "voxels", "scripts"))
sys.path.insert(0, os.path.join(ROOT, "tests", "projectfileio", "scripts"))
import ims_writer  # noqa: E402
import mouselight_tree  # noqa: E402

DEFAULT_BENCH = os.path.join(ROOT, "build", "bench", "readonlybackends_bench")


def run(bench, *args):
    return subprocess.run([bench, *args], check=True, capture_output=True, text=True).stdout.split()


def h5py_blocks(path, blocks):
    start = time.perf_counter()
    total = 0
    size = 0
    with h5py.File(path, "r") as f:
        for level, x, y, z, sx, sy, sz in blocks:
            data = f[f"DataSet/ResolutionLevel {level}/TimePoint 0/Channel 0/Data"]
            part = data[z:z + sz, y:y + sy, x:x + sx]
            total += int(part.sum(dtype=np.uint64))
            size += sx * sy * sz * 2
    return size, time.perf_counter() - start, total


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default=DEFAULT_BENCH)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    rng = np.random.default_rng(47)
    with tempfile.TemporaryDirectory() as tmp:
        ims = os.path.join(tmp, "bench.ims")
        volume = rng.integers(0, 4096, size=(256, 512, 512), dtype=np.uint16)
        ims_writer.write(ims, [volume], levels=4)
        blocks = [tuple(int(v) for v in line.split()) for line in
                  subprocess.run([args.bench, "--blocks", ims], check=True, capture_output=True,
                                 text=True).stdout.splitlines()]
        ours_rate, peer_rate, ours_blocks, peer_blocks = [], [], [], []
        for _ in range(args.runs):
            count, size, seconds, total = run(args.bench, "--queue", ims)
            size2, seconds2, total2 = h5py_blocks(ims, blocks)
            # h5py's slices stop at the data set; the back end pads blocks
            # with zeros, so the sums must agree.
            if int(total) != total2:
                sys.exit(f"MISMATCH: ours sum {total}, h5py sum {total2}")
            ours_rate.append(int(size) / float(seconds) / 1e6)
            peer_rate.append(size2 / seconds2 / 1e6)
            ours_blocks.append(int(count) / float(seconds))
            peer_blocks.append(len(blocks) / seconds2)
        a, b = statistics.median(ours_rate), statistics.median(peer_rate)
        print(f"{'Imaris GetBlock via queue, MB/s':44s} ours {a:9.1f}  h5py {b:9.1f}  ratio {a / b:5.2f}")
        a, b = statistics.median(ours_blocks), statistics.median(peer_blocks)
        print(f"{'Imaris GetBlock via queue, blocks/s':44s} ours {a:9.2f}  h5py {b:9.2f}  ratio {a / b:5.2f}")

        # Path 1: the first full-resolution block when the height is 1.
        level, x, y, z, sx, sy, sz = blocks[1]
        ours_sync = float(run(args.bench, "--sync", ims, "1", str(args.runs * 4))[0])
        times = []
        with h5py.File(ims, "r") as f:
            data = f[f"DataSet/ResolutionLevel {level}/TimePoint 0/Channel 0/Data"]
            for _ in range(args.runs * 4):
                start = time.perf_counter()
                data[z:z + sz, y:y + sy, x:x + sx]
                times.append(time.perf_counter() - start)
        peer_sync = statistics.median(times)
        print(f"{'Imaris GetBlockSynchronous p50, ms':44s} ours {ours_sync * 1e3:9.2f}  h5py {peer_sync * 1e3:9.2f}"
              f"  ratio {peer_sync / ours_sync:5.2f} (speed)")

        hit = float(run(args.bench, "--hits", ims, str(args.runs * 4))[0])
        native = float(run(args.bench, "--native-hits", str(args.runs * 4))[0])
        print(f"{'cached GetBlock hit, ns':44s} imaris {hit:8.1f}  native {native:8.1f}  ratio {native / hit:5.2f} (speed)")

        root = os.path.join(tmp, "trees")
        os.makedirs(root)
        mouselight_tree.tree(pathlib_path(root), "bench", 2, (128, 128, 64), np.uint16,
                             {"levels": 2, "block_filename": "block.raw"}, compress=True)
        desc = os.path.join(root, "bench", "bench.json")
        ours_ml, peer_ml = [], []
        for _ in range(args.runs):
            count, seconds = run(args.bench, "--mouselight", desc)
            count2, seconds2 = run(args.bench, "--import", desc, "2", "block.raw")
            ours_ml.append(int(count) / float(seconds))
            peer_ml.append(int(count2) / float(seconds2))
        a, b = statistics.median(ours_ml), statistics.median(peer_ml)
        print(f"{'MouseLight loads/s (pool vs one Import thread)':44s} ours {a:9.1f}  peer {b:9.1f}  ratio {a / b:5.2f}")


def pathlib_path(text):
    import pathlib
    return pathlib.Path(text)


if __name__ == "__main__":
    main()
