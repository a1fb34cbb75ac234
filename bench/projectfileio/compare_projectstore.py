#!/usr/bin/python3
"""Times the native project store against zarr storing the same bricks in
the same run: 64^3 UINT16 chunks, zarr compressing with Blosc/LZ4 (its
default clevel 5 and byte shuffle), the store with its own LZ4 records.

The data is a cubic UINT16 volume of smooth noise (two octaves of
interpolated random values, a third of the volume zero as outside a
specimen, a little fine noise elsewhere) with its octree pyramid (each
coarser level every second voxel of the one below): 1024^3 (2 GiB, five
levels) by default, 512^3 (256 MiB) with --small. Both sides get the same
bytes: the store as blocks handed to AddBlock, zarr as one array per level
("0" finest ... in a group, as multiscale stores are laid out).

1. Writing: every block of every level, from all cores: the store through
   AddBlock from one producer thread per core, then Wait,
   FinalizeConversion and closing; zarr from one Python thread per core,
   each writing its share of chunks with single-threaded Blosc, and from
   one thread with Blosc using all cores. MB/s count the finest level's
   bytes only (the coarser levels add a seventh to the work of both).
2. Cold random reads: the same 10k random finest-level blocks, after
   posix_fadvise(DONTNEED) of the store's file and of every chunk file
   (the machine's caches are left alone): GetBlockSynchronous against
   zarr slicing, with one thread and with one thread per core (zarr's
   Blosc single-threaded in both).
3. Latency of a cached GetBlock hit, alone and while 8 loader threads keep
   the store's reader busy, against a std::unordered_map under a
   std::mutex (measured by projectstore_bench in the same run).

Contents are checked on every side; figures are printed as a table with
ratios store/zarr and per-core rates. Nothing is asserted about timings.

Usage: /usr/bin/python3 compare_projectstore.py [--bench PATH] [--small] [--edge N] [--runs N]
                                                [--reads N] [--threads N] [--seconds S]
                                                [--loaders N] [--cache-blocks N]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import argparse
import concurrent.futures
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
import numcodecs
from numcodecs import Blosc, blosc
import zarr

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchcommon import evict, has_free_space  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "build-bench", "bench", "projectstore_bench")
EDGE = 64
BLOCK_BYTES = EDGE ** 3 * 2
SPARSE = np.arange(64) * 4093  # the samples projectstore_bench sums per block
NAME = "bench"


# ---------------------------------------------------------------------------
# Data

def interpolation(size, period):
    """Indices and smoothstep weights that interpolate a grid of one value
    every `period` samples onto `size` samples."""
    position = np.arange(size) / period
    index = np.floor(position).astype(np.int64)
    t = position - index
    return index, (t * t * (3 - 2 * t)).astype(np.float32)


def smooth_slab(grid, period, z0, depth, size):
    """Samples z0 .. z0 + depth of the grid interpolated to size^3, as float32."""
    iz, wz = interpolation(size, period)
    iy, wy = interpolation(size, period)
    iz, wz = iz[z0:z0 + depth], wz[z0:z0 + depth]
    a = grid[iz] * (1 - wz)[:, None, None] + grid[iz + 1] * wz[:, None, None]
    a = a[:, iy, :] * (1 - wy)[None, :, None] + a[:, iy + 1, :] * wy[None, :, None]
    return a[:, :, iy] * (1 - wy)[None, None, :] + a[:, :, iy + 1] * wy[None, None, :]


def volume_slabs(size, seed=5):
    """Yields the volume in slabs of 64 z-planes (uint16, z, y, x)."""
    rng = np.random.default_rng(seed)
    coarse = rng.random((size // 32 + 2,) * 3, dtype=np.float32)
    fine = rng.random((size // 8 + 2,) * 3, dtype=np.float32)
    for z0 in range(0, size, EDGE):
        s = 0.7 * smooth_slab(coarse, 32, z0, EDGE, size) + 0.3 * smooth_slab(fine, 8, z0, EDGE, size)
        # About a third is empty space; the rest a smooth ramp with noise in
        # the low bits, as a sensor gives.
        value = np.clip((s - 0.42) * 12000, 0, 60000).astype(np.uint16)
        noise = rng.integers(0, 24, size=value.shape, dtype=np.uint16)
        yield np.where(value > 0, value + noise, 0).astype(np.uint16)


def blocks_of(volume):
    """(z, y, x) volume -> (blocks, 64, 64, 64), blocks in z, y, x order."""
    n = volume.shape[0] // EDGE
    return volume.reshape(n, EDGE, n, EDGE, n, EDGE).transpose(0, 2, 4, 1, 3, 5).reshape(-1, EDGE, EDGE, EDGE)


def make_pyramid(size):
    """Returns (levels, list of per-level block arrays finest first, all blocks
    as one array in the raw file's order)."""
    levels = (size // EDGE).bit_length() - 1
    finest = np.empty((size // EDGE) ** 3 * EDGE ** 3, dtype=np.uint16).reshape(-1, EDGE, EDGE, EDGE)
    coarse = [np.empty((size >> k,) * 3, dtype=np.uint16) for k in range(1, levels + 1)]
    n = size // EDGE
    for bz, slab in enumerate(volume_slabs(size)):
        part = slab.reshape(EDGE, n, EDGE, n, EDGE).transpose(1, 3, 0, 2, 4).reshape(-1, EDGE, EDGE, EDGE)
        finest[bz * n * n:(bz + 1) * n * n] = part
        for k in range(1, levels + 1):
            step = 1 << k
            planes = slab[::step, ::step, ::step]
            z = bz * EDGE // step
            coarse[k - 1][z:z + planes.shape[0]] = planes
    per_level = [finest] + [blocks_of(c) for c in coarse]
    return levels, per_level


def block_digest(per_level):
    """Sum over blocks (raw order) of (index + 1) x the sum of its samples, mod 2^64."""
    digest = 0
    index = 0
    for blocks in per_level:
        sums = blocks.reshape(len(blocks), -1).sum(axis=1, dtype=np.uint64)
        weights = np.arange(index + 1, index + 1 + len(blocks), dtype=np.uint64)
        digest = (digest + int((sums * weights).sum(dtype=np.uint64))) % 2 ** 64
        index += len(blocks)
    return digest


def chunk_region(index, n):
    bz, rest = divmod(index, n * n)
    by, bx = divmod(rest, n)
    return (slice(bz * EDGE, (bz + 1) * EDGE), slice(by * EDGE, (by + 1) * EDGE), slice(bx * EDGE, (bx + 1) * EDGE))


# ---------------------------------------------------------------------------
# Sides

def run_bench(command):
    result = subprocess.run(command, capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit(f"{' '.join(command)} failed ({result.returncode}):\n{result.stdout}{result.stderr}")
    return result.stdout


def fields(text):
    words = text.split()
    return {words[i]: words[i + 1] for i in range(0, len(words) - 1, 2)}


def zarr_write(path, per_level, threads):
    """Writes every chunk of every level; `threads` Python threads with
    single-threaded Blosc, or (threads = 0) one thread with Blosc on all cores."""
    compressor = Blosc(cname="lz4", clevel=5, shuffle=Blosc.SHUFFLE)
    start = time.perf_counter()
    group = zarr.open_group(zarr.DirectoryStore(path), mode="w")
    arrays = []
    for level, blocks in enumerate(per_level):
        n = round(len(blocks) ** (1 / 3))
        arrays.append(group.create_dataset(str(level), shape=(n * EDGE,) * 3, chunks=(EDGE,) * 3, dtype="<u2",
                                           compressor=compressor, fill_value=0, write_empty_chunks=True))
    jobs = [(level, i) for level, blocks in enumerate(per_level) for i in range(len(blocks))]

    def write(share):
        for level, i in share:
            n = arrays[level].shape[0] // EDGE
            arrays[level][chunk_region(i, n)] = per_level[level][i]

    if threads == 0:
        blosc.use_threads = True
        write(jobs)
    else:
        blosc.use_threads = False
        with concurrent.futures.ThreadPoolExecutor(threads) as pool:
            list(pool.map(write, [jobs[t::threads] for t in range(threads)]))
    blosc.use_threads = None
    return time.perf_counter() - start


def zarr_files(path):
    return [os.path.join(folder, name) for folder, _, names in os.walk(path) for name in names]


def zarr_read(path, indices, threads):
    """Reads the listed finest-level chunks with `threads` Python threads
    (Blosc single-threaded); returns seconds and the sparse checksum."""
    array = zarr.open_array(zarr.DirectoryStore(os.path.join(path, "0")), mode="r")
    n = array.shape[0] // EDGE
    blosc.use_threads = False

    def read(share):
        total = 0
        for i in share:
            total += int(array[chunk_region(i, n)].ravel()[SPARSE].sum(dtype=np.uint64))
        return total

    start = time.perf_counter()
    with concurrent.futures.ThreadPoolExecutor(threads) as pool:
        checksum = sum(pool.map(read, [indices[t::threads] for t in range(threads)]))
    seconds = time.perf_counter() - start
    blosc.use_threads = None
    return seconds, checksum


def zarr_digest(path, per_level):
    digest = 0
    index = 0
    for level, blocks in enumerate(per_level):
        array = zarr.open_array(zarr.DirectoryStore(os.path.join(path, str(level))), mode="r")
        n = array.shape[0] // EDGE
        for i in range(len(blocks)):
            digest = (digest + (index + 1) * int(array[chunk_region(i, n)].sum(dtype=np.uint64))) % 2 ** 64
            index += 1
    return digest


def folder_bytes(path):
    return sum(os.path.getsize(f) for f in zarr_files(path))


# ---------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=DEFAULT_BENCH, help="path of the projectstore_bench executable")
    parser.add_argument("--small", action="store_true", help="a 512^3 volume (256 MiB) for a quick run")
    parser.add_argument("--edge", type=int, help="edge of the volume: 64 x a power of two, at least 128")
    parser.add_argument("--reads", type=int, default=10000, help="random block reads")
    parser.add_argument("--threads", type=int, default=os.cpu_count(), help="cores to use (writers, readers)")
    parser.add_argument("--seconds", type=float, default=3.0, help="duration of each latency measurement")
    parser.add_argument("--runs", type=int, default=1, help="timings per write and read measurement (median)")
    parser.add_argument("--loaders", type=int, default=8, help="loader threads during the latency measurement")
    parser.add_argument("--cache-blocks", type=int, default=64, help="cache budget of the latency run, in blocks")
    args = parser.parse_args()

    bench = os.path.abspath(args.bench)
    if not os.access(bench, os.X_OK):
        sys.exit(f"no bench executable at {bench}; build with -DVOXMIRA_BUILD_BENCHMARKS=ON")
    size = args.edge or (512 if args.small else 1024)
    if size < 128 or size % EDGE or (size // EDGE) & (size // EDGE - 1):
        sys.exit("the edge must be 64 x a power of two, at least 128")
    threads = max(1, args.threads)

    finest_bytes = size ** 3 * 2
    all_bytes = finest_bytes * 8 // 7 + BLOCK_BYTES
    # The raw file, the store and two zarr stores, each at most a little
    # above the data when nothing compresses.
    if not has_free_space(4 * all_bytes + all_bytes // 10 + (256 << 20)):
        return 0

    load_at_start = os.getloadavg()[0]
    folder = tempfile.mkdtemp(prefix="voxmira-projectstore-bench-")
    try:
        started = time.perf_counter()
        levels, per_level = make_pyramid(size)
        raw_path = os.path.join(folder, "blocks.raw")
        with open(raw_path, "wb") as raw:
            for blocks in per_level:
                blocks.tofile(raw)
        # Written back before any timing: its dirty pages would otherwise
        # compete with the first writer for the disk.
        evict(raw_path)
        expected_digest = block_digest(per_level)
        print(f"data: {size}^3 UINT16 with {levels + 1} levels ({sum(len(b) for b in per_level)} blocks of 64^3), "
              f"{np.count_nonzero(per_level[0] == 0) / per_level[0].size:.0%} zero samples, "
              f"made in {time.perf_counter() - started:.1f} s", flush=True)
        ok = True

        # 1. Writing. With --runs, the sides take turns leading, so that a
        # neighbour's load on a shared machine falls on each alike.
        store_folder = os.path.join(folder, "store")
        store_file = os.path.join(store_folder, NAME + ".vxg")
        zarr_threads_path = os.path.join(folder, "threads.zarr")
        zarr_path = os.path.join(folder, "blosc.zarr")
        write_times = {"store": [], "zarr threads": [], "zarr blosc": []}
        store_size = 0

        def write_side(side):
            nonlocal store_size
            if side == "store":
                shutil.rmtree(store_folder, ignore_errors=True)
                os.mkdir(store_folder)
                result = fields(run_bench([bench, "--write", raw_path, store_folder, NAME, str(size), str(threads)]))
                store_size = int(result["file_bytes"])
                evict(store_file)
                return float(result["seconds"])
            path = zarr_threads_path if side == "zarr threads" else zarr_path
            shutil.rmtree(path, ignore_errors=True)
            seconds = zarr_write(path, per_level, threads if side == "zarr threads" else 0)
            for name in zarr_files(path):
                evict(name)
            return seconds

        sides = list(write_times)
        for run in range(args.runs):
            for side in sides[run % 3:] + sides[:run % 3]:
                write_times[side].append(write_side(side))
        zarr_size = folder_bytes(zarr_path)
        os.remove(raw_path)
        shutil.rmtree(zarr_threads_path)

        # Untimed: every block of both, against the data.
        store_digest = fields(run_bench([bench, "--verify", store_folder, NAME, str(size)]))["digest"]
        if int(store_digest) != expected_digest:
            print("store: CONTENT DIFFERS")
            ok = False
        if zarr_digest(zarr_path, per_level) != expected_digest:
            print("zarr: CONTENT DIFFERS")
            ok = False

        # 2. Cold random reads of finest-level blocks.
        rng = np.random.default_rng(11)
        indices = [int(i) for i in rng.integers(0, len(per_level[0]), size=args.reads)]
        expected_checksum = sum(int(per_level[0][i].ravel()[SPARSE].sum(dtype=np.uint64)) for i in indices)
        list_path = os.path.join(folder, "reads.txt")
        with open(list_path, "w") as handle:
            handle.write(" ".join(map(str, indices)))
        zarr_chunk_files = zarr_files(zarr_path)

        def read_side(side, count):
            nonlocal ok
            if side == "store":
                evict(store_file)
                result = fields(run_bench([bench, "--read", store_folder, NAME, str(size), list_path, str(count)]))
                seconds, checksum = float(result["seconds"]), int(result["checksum"])
            else:
                for name in zarr_chunk_files:
                    evict(name)
                seconds, checksum = zarr_read(zarr_path, indices, count)
            if checksum != expected_checksum:
                print(f"{side} read ({count} threads): CONTENT DIFFERS")
                ok = False
            return seconds

        reads = {}
        for count in sorted({1, threads}):
            times = {"store": [], "zarr": []}
            for run in range(args.runs):
                for side in (("store", "zarr") if run % 2 == 0 else ("zarr", "store")):
                    times[side].append(read_side(side, count))
            reads[count] = (statistics.median(times["store"]), statistics.median(times["zarr"]))

        # 3. Hit latency.
        latency = {}
        output = run_bench([bench, "--latency", store_folder, NAME, str(size), str(args.seconds), str(args.loaders),
                            str(args.cache_blocks)])
        for line in output.splitlines():
            if line.startswith("latency "):
                f = fields(line[len("latency "):])
                latency[(f["side"], f["phase"])] = f

        # The table.
        mb = 1e6
        print()
        print(f"cores used: {threads} (of {os.cpu_count()}); load average {load_at_start:.1f} at the start, "
              f"{os.getloadavg()[0]:.1f} at the end (1 min; other work on the machine shows here)")
        print(f"{args.runs} run(s) per write and read measurement, median; MB = 10^6 bytes of UINT16 samples; "
              f"zarr {zarr.__version__}, numcodecs {numcodecs.__version__}, Blosc lz4 clevel 5 + shuffle")
        print(f"stored sizes: store {store_size / all_bytes:.3f} of the samples, zarr {zarr_size / all_bytes:.3f} "
              f"({store_size} and {zarr_size} bytes for {all_bytes} bytes of blocks)")
        header = f"{'measurement':<52} {'store':>10} {'zarr':>10} {'store/zarr':>10} {'store/core':>11} {'zarr/core':>10}"
        print(header)
        print("-" * len(header))

        def row(name, ours, theirs, cores, unit="MB/s"):
            print(f"{name:<52} {ours:>10.1f} {theirs:>10.1f} {ours / theirs:>10.2f} {ours / cores:>11.1f} "
                  f"{theirs / cores:>10.1f}  {unit}")

        write_rate = {side: finest_bytes / statistics.median(t) / mb for side, t in write_times.items()}
        row(f"1. write {size}^3, zarr {threads} threads x 1-thread Blosc", write_rate["store"],
            write_rate["zarr threads"], threads)
        row(f"1. write {size}^3, zarr 1 thread x {threads}-thread Blosc", write_rate["store"],
            write_rate["zarr blosc"], threads)
        print(f"   (writes end in the page cache, not fsynced in the timing: when writeback throttles, both sides "
              f"run at the disk's pace; TMPDIR=/dev/shm shows the CPU-bound rates, though reads are then not cold)")
        for count, (ours, theirs) in sorted(reads.items()):
            read_bytes = args.reads * BLOCK_BYTES
            row(f"2. {args.reads} cold random block reads, {count} thread(s)", read_bytes / ours / mb,
                read_bytes / theirs / mb, count)
        print()
        print(f"3. cached GetBlock hit of one block (ns); peer: std::unordered_map<int, Raster> lookup and copy under "
              f"a std::mutex, same pattern")
        print(f"   busy = {args.loaders} loader threads per side request random other blocks (100 us polls), "
              f"store cache of {args.cache_blocks} blocks; the peer loads at the pace the store reached;")
        print(f"   both sides sampled in turn (2 us apart) on the same machine load")
        header = f"{'phase':<8} {'store p50':>10} {'map p50':>10} {'ratio':>7} {'store p99':>10} {'map p99':>10} " \
                 f"{'ratio':>7} {'store loads/s':>14} {'map loads/s':>12} {'store misses':>13}"
        print(header)
        print("-" * len(header))
        for phase in ("idle", "busy"):
            ours, theirs = latency.get(("engine", phase)), latency.get(("mutexmap", phase))
            if not ours or not theirs:
                print(f"{phase:<8} (missing)")
                ok = False
                continue
            p50, q50 = float(ours["p50_ns"]), float(theirs["p50_ns"])
            p99, q99 = float(ours["p99_ns"]), float(theirs["p99_ns"])
            print(f"{phase:<8} {p50:>10.0f} {q50:>10.0f} {p50 / q50:>7.2f} {p99:>10.0f} {q99:>10.0f} {p99 / q99:>7.2f} "
                  f"{float(ours['loads_per_s']):>14.1f} {float(theirs['loads_per_s']):>12.1f} "
                  f"{int(ours['misses']):>13}")
        for side in ("engine", "mutexmap"):
            f = latency.get((side, "busy"))
            if f and int(f["timeouts"]):
                print(f"{side}: {f['timeouts']} loader requests timed out (2 s)")
        print("contents equal" if ok else "CONTENTS DIFFER")
        return 0 if ok else 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
