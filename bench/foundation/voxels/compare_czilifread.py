#!/usr/bin/python3
"""Times the engine's CZI and LIF readers against numpy.memmap slicing of the
same planes from the same files, and the CZI directory pass against a Python
struct walk of the same directory.

Volumes: 1024 x 1024 x 256 16-bit (512 MiB of samples each), written by the
reader tests' writers: the CZI file with one sub-block per plane, the LIF
file as one memory block. Ours is czilifread_bench --read-czi / --read-lif
(opening and every plane through ReadBlock); numpy's maps the file and copies
each plane out of the map at its offset (found from the file's tables before
timing starts). Both on one thread, both sum every sample (checked equal);
warm runs have the file in the page cache, cold runs evict that file first
(POSIX_FADV_DONTNEED on it alone). Reports MB/s of delivered samples and the
ratio ours/numpy.

Directory: 10,000 sub-blocks of 16 x 16; ours opens the file (header,
metadata and the directory pass, which reads each sub-block's header);
Python's walks the directory with struct and reads each sub-block's header
the same way. Warm only. Reports milliseconds and the ratio Python/ours
(above 1: ours is faster).

Usage: /usr/bin/python3 compare_czilifread.py [--bench PATH] [--runs N] [--depth N]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import argparse
import mmap
import os
import statistics
import struct
import subprocess
import sys
import tempfile
import time

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from benchcommon import evict, has_free_space  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
DEFAULT_BENCH = os.path.join(ROOT, "build-bench", "bench", "czilifread_bench")
SCRIPTS = os.path.join(ROOT, "tests", "foundation", "voxels", "scripts")


def czi_plane_offsets(path):
    """(offset, bytes) of every sub-block's pixels, from the directory."""
    with open(path, "rb") as f:
        data = f.read(1 << 20)
        dir_pos = struct.unpack_from("<q", data, 32 + 52)[0]
        f.seek(dir_pos)
        head = f.read(32 + 128)
        count = struct.unpack_from("<i", head, 32)[0]
        entries = f.read(count * (32 + 20 * 4))
    out = []
    at = 0
    for _ in range(count):
        position, ndims = struct.unpack_from("<q", entries, at + 6)[0], struct.unpack_from("<i", entries, at + 28)[0]
        with open(path, "rb") as f:
            f.seek(position + 32)
            meta_size, _, data_size = struct.unpack("<iiq", f.read(16))
        out.append((position + 32 + max(256, 48 + 20 * ndims) + meta_size, data_size))
        at += 32 + 20 * ndims
    return out


def lif_plane_offsets(path, planes, plane_bytes):
    with open(path, "rb") as f:
        _, n = struct.unpack("<ii", f.read(8))
        at = 8 + n
        f.seek(at + 9)
        f.read(8 + 1)
        chars = struct.unpack("<i", f.read(4))[0]
    start = at + 9 + 8 + 1 + 4 + 2 * chars
    return [(start + z * plane_bytes, plane_bytes) for z in range(planes)]


def time_ours(bench, mode, path):
    result = subprocess.run([bench, mode, path], check=True, capture_output=True, text=True)
    size, seconds, total = result.stdout.split()
    return float(seconds), int(size), int(total)


def time_numpy(path, offsets):
    start = time.perf_counter()
    mm = np.memmap(path, dtype=np.uint8, mode="r")
    size = 0
    total = 0
    for offset, length in offsets:
        plane = np.array(mm[offset:offset + length]).view("<u2")
        size += plane.nbytes
        total += int(plane.sum(dtype=np.uint64))
    del mm
    return time.perf_counter() - start, size, total


def compare_planes(bench, label, mode, path, offsets, runs):
    for state in ("warm", "cold"):
        ours, theirs = [], []
        for run in range(runs):
            order = (0, 1) if run % 2 == 0 else (1, 0)
            for side in order:
                if state == "cold":
                    evict(path)
                if side == 0:
                    seconds, size, total = time_ours(bench, mode, path)
                    ours.append((seconds, size, total))
                else:
                    theirs.append(time_numpy(path, offsets))
        for (_, a, b), (_, c, d) in zip(ours, theirs):
            if (a, b) != (c, d):
                sys.exit(f"MISMATCH in {label}: ours {a} bytes sum {b}, numpy {c} bytes sum {d}")
        a = statistics.median(size / s / 1e6 for s, size, _ in ours)
        b = statistics.median(size / s / 1e6 for s, size, _ in theirs)
        print(f"{label} {state}: ours {a:.0f} MB/s, numpy.memmap {b:.0f} MB/s, ratio {a / b:.2f}")


def python_directory_walk(path):
    start = time.perf_counter()
    with open(path, "rb") as f:
        f.seek(32)
        header = f.read(80)
        dir_pos = struct.unpack_from("<q", header, 52)[0]
        f.seek(dir_pos)
        count = struct.unpack_from("<i", f.read(32 + 128), 32)[0]
        blocks = []
        for _ in range(count):
            entry = f.read(32)
            ndims = struct.unpack_from("<i", entry, 28)[0]
            position = struct.unpack_from("<q", entry, 6)[0]
            back = f.tell()
            f.seek(position + 32)
            fixed = f.read(48 + 20 * ndims)
            dims = [struct.unpack_from("<4siifi", fixed, 48 + 20 * i) for i in range(ndims)]
            blocks.append((struct.unpack_from("<iiq", fixed, 0), dims))
            f.seek(back + 20 * ndims)
    return time.perf_counter() - start, len(blocks)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default=DEFAULT_BENCH)
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--depth", type=int, default=256)
    args = parser.parse_args()
    width = height = 1024
    plane_bytes = width * height * 2
    if not has_free_space(plane_bytes * args.depth * 2 + (64 << 20)):
        return 0
    with tempfile.TemporaryDirectory() as folder:
        for script in ("czi_fixtures.py", "lif_fixtures.py"):
            subprocess.run([sys.executable, os.path.join(SCRIPTS, script), "bench", str(width), str(height),
                            str(args.depth), folder], check=True)
        czi = os.path.join(folder, "bench.czi")
        lif = os.path.join(folder, "bench.lif")
        print(f"volume {width} x {height} x {args.depth} 16-bit: CZI {os.path.getsize(czi) / 2**20:.0f} MiB, "
              f"LIF {os.path.getsize(lif) / 2**20:.0f} MiB")
        compare_planes(args.bench, "CZI", "--read-czi", czi, czi_plane_offsets(czi), args.runs)
        compare_planes(args.bench, "LIF", "--read-lif", lif, lif_plane_offsets(lif, args.depth, plane_bytes), args.runs)
        os.remove(czi)
        os.remove(lif)

        subprocess.run([sys.executable, os.path.join(SCRIPTS, "czi_fixtures.py"), "directory", "10000", folder],
                       check=True)
        path = os.path.join(folder, "directory.czi")
        ours, theirs = [], []
        for _ in range(max(args.runs, 5)):
            result = subprocess.run([args.bench, "--directory", path], check=True, capture_output=True, text=True)
            ours.append(float(result.stdout.split()[0]))
            seconds, count = python_directory_walk(path)
            if count != 10000:
                sys.exit(f"the Python walk found {count} sub-blocks")
            theirs.append(seconds)
        a, b = statistics.median(ours), statistics.median(theirs)
        print(f"CZI directory of 10000 sub-blocks: ours {a * 1e3:.1f} ms, Python struct walk {b * 1e3:.1f} ms, "
              f"ratio {b / a:.2f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
