#!/usr/bin/python3
"""Times the engine's sha256 against coreutils' sha256sum on the same 1 GiB
file, warm (file in the page cache) and cold (file evicted from the cache
before each timing), and checks that both give the same digest.

Usage: /usr/bin/python3 compare_sha256.py [--bench PATH] [--runs N] [--size BYTES]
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

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import evict, has_free_space  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "build-bench", "bench", "sha256_bench")
CHUNK = 1 << 20


def write_file(path, size):
    # Deterministic: each MiB comes from its own seeded generator.
    with open(path, "wb") as out:
        written = 0
        index = 0
        while written < size:
            count = min(CHUNK, size - written)
            out.write(random.Random(index).randbytes(count))
            written += count
            index += 1
        out.flush()
        os.fsync(out.fileno())


def timed(command):
    start = time.perf_counter()
    result = subprocess.run(command, check=True, capture_output=True, text=True)
    return time.perf_counter() - start, result.stdout.split()[0]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=DEFAULT_BENCH, help="path of the sha256_bench executable")
    parser.add_argument("--runs", type=int, default=3, help="timings per tool and cache state")
    parser.add_argument("--size", type=int, default=1 << 30, help="file size in bytes")
    args = parser.parse_args()

    bench = os.path.abspath(args.bench)
    if not os.access(bench, os.X_OK):
        sys.exit(f"no bench executable at {bench}; build with -DVOXMIRA_BUILD_BENCHMARKS=ON")
    peer = shutil.which("sha256sum")
    if peer is None:
        sys.exit("sha256sum (coreutils) not found")

    needed = args.size + (args.size // 10)
    if not has_free_space(needed):
        return 0

    folder = tempfile.mkdtemp(prefix="voxmira-sha256-bench-")
    try:
        path = os.path.join(folder, "data.bin")
        write_file(path, args.size)
        tools = {"sha256sum": [peer, path], "ours": [bench, "--hash-file", path]}
        digests = {}
        times = {(name, state): [] for name in tools for state in ("warm", "cold")}

        for name, command in tools.items():  # warm-up; reads the file into the cache
            digests[name] = timed(command)[1]
        for state in ("warm", "cold"):
            for run in range(args.runs):
                # Alternate the order so neither tool always runs first.
                order = list(tools) if run % 2 == 0 else list(reversed(list(tools)))
                for name in order:
                    if state == "cold":
                        evict(path)
                    seconds, digest = timed(tools[name])
                    if digest != digests[name]:
                        sys.exit(f"{name} gave two different digests")
                    times[(name, state)].append(seconds)

        print(f"file: {args.size} bytes, {args.runs} runs each, median wall time, MB = 10^6 bytes")
        for state in ("warm", "cold"):
            rates = {name: args.size / statistics.median(times[(name, state)]) / 1e6 for name in tools}
            print(f"{state}: ours {rates['ours']:.1f} MB/s, sha256sum {rates['sha256sum']:.1f} MB/s, "
                  f"ratio ours/sha256sum {rates['ours'] / rates['sha256sum']:.3f}")
        same = digests["ours"] == digests["sha256sum"]
        print(f"digest ours      {digests['ours']}")
        print(f"digest sha256sum {digests['sha256sum']}")
        print("digests equal" if same else "DIGESTS DIFFER")
        return 0 if same else 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
