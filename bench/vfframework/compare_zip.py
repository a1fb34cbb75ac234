#!/usr/bin/python3
"""Times the engine's ZIP writer and reader against Python's zipfile on the
same data: a 1 GiB archive of 4 MiB deflated entries (level 9 on both
sides), written to a temp folder and read back entry by entry, warm (in the
page cache) and cold (the archive evicted from the cache before each read).
Reports MB/s of uncompressed data and the ratios ours/python, and checks
that every side read back exactly what was zipped.

Usage: /usr/bin/python3 compare_zip.py [--bench PATH] [--size BYTES] [--entry BYTES]
                                       [--modes parts,whole] [--runs N]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import argparse
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import zipfile
import zlib

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import evict, has_free_space  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "build-bench", "bench", "zip_bench")
MIB = 1 << 20
POOL_SIZE = 16 * MIB


def compressible_pool(size, seed=1):
    # Random runs of 8 to 63 bytes, every other one a copy from the last
    # 4 KiB: about half deflates away, at a steady speed.
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        run = rng.randrange(8, 64)
        if len(out) > 4096 and rng.random() < 0.5:
            start = len(out) - 64 - rng.randrange(4096 - 64)
            out += out[start:start + run]
        else:
            out += rng.randbytes(run)
    return bytes(out[:size])


def entries(pool, total, entry):
    # The same slices as zip_bench --write.
    starts = len(pool) - entry + 1
    index = written = 0
    while written < total:
        size = min(entry, total - written)
        offset = (index * MIB) % starts
        yield f"entries/{index}.bin", pool[offset:offset + size]
        written += size
        index += 1


def run_bench(command):
    result = subprocess.run(command, check=True, capture_output=True, text=True)
    fields = result.stdout.split()
    return {fields[i]: fields[i + 1] for i in range(0, len(fields) - 1, 2)}


def python_write(path, pool, total, entry):
    start = time.perf_counter()
    with zipfile.ZipFile(path, "w", compression=zipfile.ZIP_DEFLATED, compresslevel=9) as archive:
        for name, data in entries(pool, total, entry):
            archive.writestr(name, data)
    return time.perf_counter() - start


def python_read(path):
    start = time.perf_counter()
    crc = 0
    size = 0
    with zipfile.ZipFile(path) as archive:
        for info in archive.infolist():
            data = archive.read(info)
            crc = zlib.crc32(data, crc)
            size += len(data)
    return time.perf_counter() - start, size, crc


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=DEFAULT_BENCH, help="path of the zip_bench executable")
    parser.add_argument("--size", type=int, default=1 << 30, help="uncompressed bytes in the archive")
    parser.add_argument("--entry", type=int, default=4 * MIB, help="uncompressed bytes per entry")
    parser.add_argument("--modes", default="parts,whole", help="our writer calls: parts (AddFileInParts), whole (AddFile)")
    parser.add_argument("--runs", type=int, default=1, help="timings per measurement (median)")
    args = parser.parse_args()

    bench = os.path.abspath(args.bench)
    if not os.access(bench, os.X_OK):
        sys.exit(f"no bench executable at {bench}; build with -DVOXMIRA_BUILD_BENCHMARKS=ON")
    modes = [m for m in args.modes.split(",") if m]
    if args.entry > POOL_SIZE or any(m not in ("parts", "whole") for m in modes):
        sys.exit("entries hold at most 16 MiB; modes are parts and whole")

    # Two archives at once (ours, Python's), each at most a little above the
    # data when nothing compresses, plus the pool.
    needed = 2 * (args.size + args.size // 50) + POOL_SIZE + (256 * MIB)
    if not has_free_space(needed):
        return 0

    folder = tempfile.mkdtemp(prefix="voxmira-zip-bench-")
    try:
        pool = compressible_pool(POOL_SIZE)
        pool_path = os.path.join(folder, "pool.bin")
        with open(pool_path, "wb") as f:
            f.write(pool)
        expected_crc = 0
        for _, data in entries(pool, args.size, args.entry):
            expected_crc = zlib.crc32(data, expected_crc)

        ours_path = os.path.join(folder, "ours.zip")
        python_path = os.path.join(folder, "python.zip")
        rates = {}
        sizes = {}
        ok = True

        def rate(seconds):
            return args.size / statistics.median(seconds) / 1e6

        times = []
        for _ in range(args.runs):
            times.append(python_write(python_path, pool, args.size, args.entry))
        rates["write python"] = rate(times)
        sizes["python"] = os.path.getsize(python_path)

        for mode in modes:
            times = []
            for _ in range(args.runs):
                result = run_bench([bench, "--write", pool_path, ours_path, str(args.size), str(args.entry), mode])
                times.append(float(result["seconds"]))
            rates[f"write ours ({mode})"] = rate(times)
            sizes[f"ours ({mode})"] = os.path.getsize(ours_path)

        # Python's zipfile reads our archive too: an untimed check that the
        # container is ordinary ZIP64 where it matters.
        _, size, crc = python_read(ours_path)
        if (size, crc) != (args.size, expected_crc):
            print("zipfile reading our archive: CONTENT DIFFERS")
            ok = False

        for state in ("warm", "cold"):
            ours_times, python_times = [], []
            for run in range(args.runs):
                # Alternate the order so neither side always runs first.
                for side in (("ours", "python") if run % 2 == 0 else ("python", "ours")):
                    path = ours_path if side == "ours" else python_path
                    if state == "cold":
                        evict(path)
                    if side == "ours":
                        result = run_bench([bench, "--read", path])
                        seconds, size, crc = float(result["seconds"]), int(result["bytes"]), int(result["crc"])
                        ours_times.append(seconds)
                    else:
                        seconds, size, crc = python_read(path)
                        python_times.append(seconds)
                    if (size, crc) != (args.size, expected_crc):
                        print(f"{side} read ({state}): CONTENT DIFFERS")
                        ok = False
            rates[f"read ours ({state})"] = rate(ours_times)
            rates[f"read python ({state})"] = rate(python_times)

        print(f"data: {args.size} bytes in entries of {args.entry} bytes, deflate level 9, "
              f"{args.runs} run(s) each, median, MB = 10^6 uncompressed bytes")
        for name, size in sizes.items():
            print(f"archive {name}: {size} bytes ({size / args.size:.3f} of the data)")
        for mode in modes:
            ours = rates[f"write ours ({mode})"]
            print(f"write ({mode}): ours {ours:.1f} MB/s, python {rates['write python']:.1f} MB/s, "
                  f"ratio ours/python {ours / rates['write python']:.3f}")
        for state in ("warm", "cold"):
            ours, python = rates[f"read ours ({state})"], rates[f"read python ({state})"]
            print(f"read ({state}, ours reads the archive of its last write mode): ours {ours:.1f} MB/s, "
                  f"python {python:.1f} MB/s, ratio ours/python {ours / python:.3f}")
        print("contents equal" if ok else "CONTENTS DIFFER")
        return 0 if ok else 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
