#!/usr/bin/python3
"""Times `voxmira convert` turning a TIFF stack into a project against
zarr-python writing the same pyramid from the same file, in the same run.

Two generated 16-bit multi-page TIFF stacks of smooth structures with
sensor-like noise (about a third empty), each in its own temp folder:
1024 x 1024 x 256 (512 MiB) and 2048 x 2048 x 512 (4 GiB, a BigTIFF);
--small converts only the first. Both sides build the same pyramid: bricks
of the shape the engine chose (read back with `voxmira info`), every coarser
level the 2 x 2 x 2 mean of the one below, rounded halves up.

- engine: `voxmira convert STACK PARENT --name N --ram-limit MiB` (2048 MiB
  by default);
- zarr: tifffile reads the stack one brick layer of planes at a time, a
  thread per core writes the bricks of each level into one zarr array per
  level (DirectoryStore, Blosc-LZ4 clevel 5 with byte shuffle, Blosc itself
  single-threaded), numpy makes each coarser layer from the one below.

Each stack is converted --runs times by each side, alternately (engine,
zarr, engine, ...; with --before, another voxmira's run follows each of the
engine's), every run in a child process, the stack read into the
page cache and the machine's dirty pages written back before each run.
Reported per side, medians over the runs: wall seconds of the child,
voxels/s, MB/s of input, CPU % ((user + sys) / wall, from the child's
resource usage) with user and sys; the highest peak over the runs of RSS
(ru_maxrss) and PSS (smaps_rollup sampled every 20 ms; a page that the
stack's file mapping shares with the page cache counts once), and of the
anonymous part of PSS; the cores busy (the child's CPU time sampled every
100 ms), median over the first 60 % of the wall time (the leaf phase) and
over the whole run. Then the ratio engine / zarr of voxels/s, the engine's
peaks as % of --ram-limit, the ceilings (reading the stack warm with cat;
the lz4 tool's one-thread compression speed on the stack times the cores;
liblz4 alone on the engine's bricks; writing as many bytes as the engine's
volume file into a new file and over it again),
and `voxmira info` on the engine's project, median of 5 warm runs.

Checks (exit 1 when one fails): the root bricks of both sides have the
same sums; every run of a side builds the same root; with --reference, the
project of that binary (run once) equals the engine's block by block:
every table entry names a record of the same frame, path and kind, whose
body decodes to the same bytes (the records' offsets may differ). Nothing
is asserted about timings.

Usage: /usr/bin/python3 compare_conversion.py [--small] [--ram-limit MiB]
       [--runs N] [--voxmira PATH] [--reference PATH] [--before PATH]
"""
import argparse
import concurrent.futures
import json
import mmap
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import tempfile
import threading
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(ROOT, "tests", "projectfileio", "scripts"))
from benchcommon import has_free_space  # noqa: E402
import volume_oracle  # noqa: E402

DEFAULT_VOXMIRA = os.path.join(ROOT, "build", "tools", "voxmira")
STACKS = [(256, 1024, 1024), (512, 2048, 2048)]
LEAF_SHARE = 0.6
INFO_RUNS = 5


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


def warm(path):
    """Reads the file so that the next run finds it in the page cache."""
    buffer = bytearray(64 << 20)
    with open(path, "rb", buffering=0) as f:
        while f.readinto(buffer):
            pass


def tree_bytes(path):
    return sum(os.path.getsize(os.path.join(d, f)) for d, _, files in os.walk(path) for f in files)


# ---------------------------------------------------------------------------
# Child processes and what they use

def proc_figures(pid):
    """(PSS KiB, anonymous PSS KiB) of a live process, None once it is gone."""
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            text = f.read()
    except OSError:
        return None
    fields = dict(re.findall(r"^(\w+):\s+(\d+) kB", text, re.M))
    if "Pss" not in fields:
        return None
    return int(fields["Pss"]), int(fields.get("Pss_Anon", 0))


def cpu_ticks(pid):
    """utime + stime of all the process's threads, in clock ticks."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except (OSError, IndexError):
        return None
    # Fields 14 and 15 of the line; the split starts at field 3.
    return int(fields[11]) + int(fields[12])


class Sampler:
    """Samples a child's PSS every 20 ms and its CPU time every 100 ms."""

    def __init__(self, pid, started):
        self.pid = pid
        self.started = started
        self.peak_pss = 0
        self.peak_anon = 0
        self.cpu = []  # (seconds since start, ticks)
        self.own_cpu = 0.0
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        last_cpu = -1.0
        while True:
            now = time.monotonic()
            figures = proc_figures(self.pid)
            if figures:
                self.peak_pss = max(self.peak_pss, figures[0])
                self.peak_anon = max(self.peak_anon, figures[1])
            if now - last_cpu >= 0.1:
                ticks = cpu_ticks(self.pid)
                if ticks is not None:
                    self.cpu.append((now - self.started, ticks))
                last_cpu = now
            if self.stopped.wait(0.02):
                break
        self.own_cpu = time.thread_time()

    def stop(self):
        self.stopped.set()
        self.thread.join()


def cores_busy(samples, until):
    """Median over the sampling intervals ending by `until` seconds of the
    CPU seconds per wall second."""
    tick = os.sysconf("SC_CLK_TCK")
    rates = [(c1 - c0) / tick / (t1 - t0)
             for (t0, c0), (t1, c1) in zip(samples, samples[1:]) if t1 <= until and t1 > t0]
    return statistics.median(rates) if rates else float("nan")


def run_child(command, env, log_path):
    """Runs a command to its end; its wall time, resource usage and samples."""
    with open(log_path, "w") as log:
        started = time.monotonic()
        child = subprocess.Popen(command, env=env, stdout=log, stderr=subprocess.STDOUT)
    sampler = Sampler(child.pid, started)
    # Wait without reaping, so that the sampler never reads a reused pid.
    os.waitid(os.P_PID, child.pid, os.WEXITED | os.WNOWAIT)
    wall = time.monotonic() - started
    sampler.stop()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    with open(log_path) as log:
        output = log.read()
    if child.returncode != 0:
        sys.exit("%s failed (%d):\n%s" % (" ".join(command), child.returncode, output[-4000:]))
    return {
        "seconds": wall, "user": usage.ru_utime, "sys": usage.ru_stime, "maxrss_kib": usage.ru_maxrss,
        "pss_kib": sampler.peak_pss, "anon_kib": sampler.peak_anon, "sampler_cpu": sampler.own_cpu,
        "cores_leaf": cores_busy(sampler.cpu, LEAF_SHARE * wall), "cores_all": cores_busy(sampler.cpu, wall),
        "started": started, "output": output,
    }


def engine_env(binary, home):
    return dict(os.environ, VOXMIRA_HOME_ROOT=home)


def reference_env(binary, home):
    env = dict(os.environ, VOXMIRA_HOME_ROOT=home)
    folder = os.path.dirname(os.path.abspath(binary))
    env["LD_LIBRARY_PATH"] = folder + (":" + env["LD_LIBRARY_PATH"] if env.get("LD_LIBRARY_PATH") else "")
    return env


def run_convert(binary, env_of, stack, folder, name, ram_limit):
    """One conversion into folder/name/name.vxg; the run's figures."""
    os.makedirs(os.path.join(folder, "home-" + name))
    command = [binary, "convert", stack, folder, "--name", name]
    if ram_limit:
        command += ["--ram-limit", str(ram_limit)]
    figures = run_child(command, env_of(binary, os.path.join(folder, "home-" + name)),
                        os.path.join(folder, name + ".log"))
    project = os.path.join(folder, name, name + ".vxg")
    if not os.path.isfile(project):
        sys.exit("%s reported success but wrote no %s:\n%s" % (" ".join(command), project, figures["output"]))
    figures["project"] = project
    figures["bytes"] = tree_bytes(os.path.join(folder, name))
    return figures


def binary_stamp(binary):
    """Changes when the binary is rebuilt between two runs. Waits (up to
    ten minutes) while it is missing, as it is for a moment of a rebuild."""
    for _ in range(600):
        if os.access(binary, os.X_OK):
            break
        time.sleep(1)
    status = os.stat(binary)
    return status.st_mtime_ns, status.st_size


def voxmira_info(binary, project, home):
    env = dict(os.environ, VOXMIRA_HOME_ROOT=home)
    result = subprocess.run([binary, "info", project], capture_output=True, text=True, env=env)
    if result.returncode != 0:
        sys.exit("voxmira info %s failed (%d):\n%s%s" % (project, result.returncode, result.stdout, result.stderr))
    return json.loads(result.stdout)


def time_info(binary, project, home):
    voxmira_info(binary, project, home)
    times = []
    for _ in range(INFO_RUNS):
        started = time.perf_counter()
        voxmira_info(binary, project, home)
        times.append(time.perf_counter() - started)
    return statistics.median(times)


# ---------------------------------------------------------------------------
# The zarr side

def halve(layer):
    """2 x 2 x 2 means of a (z, y, x) uint16 layer, rounded halves up."""
    s = layer.astype(np.uint32)
    s = s[0::2] + s[1::2]
    s = s[:, 0::2] + s[:, 1::2]
    s = s[:, :, 0::2] + s[:, :, 1::2]
    return ((s + 4) >> 3).astype(np.uint16)


def run_zarr_side(stack, store_path, threads, brick, levels):
    """Runs in a child process (see --zarr-side); prints when its work began."""
    import numcodecs
    import tifffile
    import zarr
    from numcodecs import Blosc

    numcodecs.blosc.use_threads = False
    started = time.monotonic()
    with tifffile.TiffFile(stack) as tif:
        pages = tif.pages
        depth = len(pages)
        height, width = pages[0].shape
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
    print(json.dumps({"started": started, "seconds": time.monotonic() - started}))


def run_zarr(stack, folder, name, threads, brick, levels):
    store = os.path.join(folder, name)
    command = [sys.executable, os.path.abspath(__file__), "--zarr-side", stack, store, str(threads),
               "x".join(map(str, brick)), str(levels)]
    figures = run_child(command, dict(os.environ), os.path.join(folder, name + ".log"))
    inner = json.loads([line for line in figures["output"].splitlines() if line.startswith("{")][-1])
    figures["startup"] = inner["started"] - figures["started"]
    figures["bytes"] = tree_bytes(store)
    figures["root"] = zarr_root(store, levels)
    return figures


def root_sums(top):
    """The sum of a root brick's samples in (z, y, x) order and the sum of
    each sample times (its index % 7 + 1), which also sees their places."""
    top = top.astype(np.uint64).ravel()
    weights = (np.arange(top.size, dtype=np.uint64) % 7) + 1
    return int(top.sum()), int((top * weights).sum())


def zarr_root(store, levels):
    import zarr
    return root_sums(zarr.open_group(zarr.DirectoryStore(store), mode="r")[str(levels)][:])


# ---------------------------------------------------------------------------
# Reading projects (the tests' independent reader decodes the records)

class Project:
    """A project's volume file, mapped: its main header and block table."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        data = self.data
        if len(data) < 36 + 24 or data[-4:] != volume_oracle.INDX:
            sys.exit("%s: no block table at its end" % path)
        self.main = list(struct.unpack_from("<7i", data, 8))
        (self.table_offset,) = struct.unpack_from("<Q", data, len(data) - 12)
        if not 36 <= self.table_offset <= len(data) - 24:
            sys.exit("%s: block table at %d outside the file" % (path, self.table_offset))
        self.size, self.bpf, n = struct.unpack_from("<iii", data, self.table_offset)
        if n < 0 or self.table_offset + 24 + 8 * n != len(data):
            sys.exit("%s: table of %d entries does not end the file" % (path, n))
        self.offsets = struct.unpack_from("<%dQ" % n, data, self.table_offset + 12)

    def record(self, entry):
        """(frame, path, kind, decoded body) of a table entry, None when it
        names no record."""
        offset = self.offsets[entry]
        if offset <= 1:
            return None
        (frame, path, kind, body), _ = volume_oracle.read_record(self.data, offset, self.table_offset)
        decoded, _ = volume_oracle.decode_volume_body(body)
        return frame, path, kind, decoded

    def root_sums(self):
        bx, by, bz = self.main[0:3]
        row_bytes = (bx * 2 + 3) & ~3
        root = self.record(0)
        if root is None:
            sys.exit("%s: no root block" % self.path)
        samples = np.frombuffer(root[3], dtype=np.uint16).reshape(bz * by, row_bytes // 2)[:, :bx]
        return root_sums(samples)

    def close(self):
        self.data.close()


def first_difference(a_path, b_path):
    """None when two projects hold the same blocks under the same table
    entries; otherwise what differs first. Also the number of records."""
    a, b = Project(a_path), Project(b_path)
    try:
        if a.main != b.main:
            return "main headers differ: %s / %s" % (a.main, b.main), 0
        if (a.size, a.bpf, len(a.offsets)) != (b.size, b.bpf, len(b.offsets)):
            return "tables differ: size %d / %d, %d / %d blocks per frame, %d / %d entries" % (
                a.size, b.size, a.bpf, b.bpf, len(a.offsets), len(b.offsets)), 0
        records = 0
        for entry in range(len(a.offsets)):
            ra, rb = a.record(entry), b.record(entry)
            if ra is None or rb is None:
                if (ra is None) != (rb is None) or a.offsets[entry] != b.offsets[entry]:
                    return "entry %d: %s / %s" % (entry, "record" if ra else a.offsets[entry],
                                                  "record" if rb else b.offsets[entry]), records
                continue
            records += 1
            if ra[:3] != rb[:3]:
                return "entry %d: frame, path, kind %s / %s" % (entry, ra[:3], rb[:3]), records
            if entry != ra[0] * a.bpf + ra[1]:
                return "entry %d names frame %d path %d of the first project" % (entry, ra[0], ra[1]), records
            if ra[3] != rb[3]:
                if len(ra[3]) != len(rb[3]):
                    return "entry %d (frame %d path %d): %d / %d bytes" % (
                        entry, ra[0], ra[1], len(ra[3]), len(rb[3])), records
                at = int(np.flatnonzero(np.frombuffer(ra[3], np.uint8) != np.frombuffer(rb[3], np.uint8))[0])
                return "entry %d (frame %d path %d): bodies differ from byte %d on" % (
                    entry, ra[0], ra[1], at), records
        return None, records
    finally:
        a.close()
        b.close()


# ---------------------------------------------------------------------------
# Ceilings

def cat_seconds(stack, runs):
    times = []
    for _ in range(runs):
        started = time.perf_counter()
        subprocess.run(["cat", stack], stdout=subprocess.DEVNULL, check=True)
        times.append(time.perf_counter() - started)
    return statistics.median(times)


def write_rates(folder, size, runs):
    """MB/s of writing `size` bytes (the engine's volume file) into a new file
    and over the same file again, in pieces of 48 MB by position from one
    buffer already in memory, no flush: medians over `runs`. On a machine
    whose fresh page-cache pages cost as much as fresh memory, the first is
    what any writer of that many new bytes meets."""
    piece = 48 * 10 ** 6
    buffer = os.urandom(min(piece, size))
    fresh, over = [], []
    for _ in range(runs):
        path = os.path.join(folder, "write-rate.bin")
        os.sync()
        fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        try:
            for sink in (fresh, over):
                started = time.perf_counter()
                for offset in range(0, size, piece):
                    os.pwrite(fd, buffer[:min(piece, size - offset)], offset)
                sink.append(size / (time.perf_counter() - started) / 1e6)
        finally:
            os.close(fd)
            os.unlink(path)
    return statistics.median(fresh), statistics.median(over)


def lz4_speed(stack):
    """The lz4 tool's compression speed on the stack at level 1, one thread
    (MB/s of input); None without the tool."""
    if not shutil.which("lz4"):
        return None, "no lz4 tool (Debian package lz4)"
    # lz4 before 1.10 knows no -T and benchmarks on one thread anyway.
    for command in (["lz4", "-b1", "-T1", stack], ["lz4", "-b1", stack]):
        result = subprocess.run(command, capture_output=True, text=True)
        text = (result.stdout + result.stderr).replace("\r", "\n")
        found = re.findall(r"->\s*\d+\s*\([\d.]+\),\s*([\d.]+)\s*MB/s", text)
        if result.returncode == 0 and found:
            return float(found[-1]), " ".join(command[:-1] + ["stack.tif"])
    return None, "lz4 -b1 printed no speed: " + text.strip()[-300:]


def liblz4_brick_speed(stack, brick, levels):
    """liblz4's own LZ4_compress_default on the engine's leaf bricks of the
    stack, one thread (MB/s of raw brick bytes): the bricks cut with numpy
    from the stack's pages, zero-padded as the engine pads them, each
    compressed into a buffer of its bound that was written once before."""
    import ctypes
    import ctypes.util
    import tifffile

    name = ctypes.util.find_library("lz4")
    if not name:
        return None, "no liblz4"
    lz4 = ctypes.CDLL(name)
    lz4.LZ4_compress_default.argtypes = [ctypes.c_char_p, ctypes.c_char_p, ctypes.c_int, ctypes.c_int]
    lz4.LZ4_compress_default.restype = ctypes.c_int
    lz4.LZ4_compressBound.argtypes = [ctypes.c_int]
    lz4.LZ4_compressBound.restype = ctypes.c_int
    bz, by, bx = brick
    with tifffile.TiffFile(stack) as tif:
        depth = len(tif.pages)
        height, width = tif.pages[0].shape
        padded = [b * 2 ** levels for b in brick]
        total_bytes = 0
        total_seconds = 0.0
        # At most 16 bricks: enough for a steady figure on the large stack.
        count = 0
        for z0 in range(0, padded[0], bz):
            layer = np.zeros((bz, padded[1], padded[2]), dtype=np.uint16)
            for p in range(bz):
                if z0 + p < depth:
                    layer[p, :height, :width] = tif.pages[z0 + p].asarray()
            for y in range(0, padded[1], by):
                for x in range(0, padded[2], bx):
                    data = np.ascontiguousarray(layer[:, y:y + by, x:x + bx]).tobytes()
                    bound = lz4.LZ4_compressBound(len(data))
                    out = ctypes.create_string_buffer(bound)
                    lz4.LZ4_compress_default(data, out, len(data), bound)
                    started = time.perf_counter()
                    lz4.LZ4_compress_default(data, out, len(data), bound)
                    total_seconds += time.perf_counter() - started
                    total_bytes += len(data)
                    count += 1
                    if count >= 16:
                        return total_bytes / total_seconds / 1e6, "liblz4 LZ4_compress_default, %d bricks" % count
    return total_bytes / total_seconds / 1e6, "liblz4 LZ4_compress_default, %d bricks" % count


# ---------------------------------------------------------------------------
# One stack

def convert_stack(shape, args, cores):
    """Converts one stack with every side; prints the figures. False when a
    check fails."""
    voxels = shape[0] * shape[1] * shape[2]
    input_bytes = voxels * 2
    # The stack; an engine project kept for the comparisons, the run's own
    # and the reference's, and the zarr store: none much above the input.
    if not has_free_space(6 * input_bytes):
        return True
    folder = tempfile.mkdtemp(prefix="voxmira_conversion_bench_")
    try:
        stack = os.path.join(folder, "stack.tif")
        started = time.perf_counter()
        write_stack(stack, shape)
        print("\nstack %d x %d x %d uint16 (%.0f MiB%s): written in %.1f s" % (
            shape[2], shape[1], shape[0], input_bytes / 2 ** 20,
            ", BigTIFF" if input_bytes > 2 ** 32 - 2 ** 26 else "", time.perf_counter() - started), flush=True)
        warm(stack)
        cat = cat_seconds(stack, args.runs)
        lz4, lz4_note = lz4_speed(stack)

        runs = {"engine": [], "before": [], "zarr": []}
        binary = binary_stamp(args.voxmira)
        kept = None
        brick = levels = None
        for run in range(args.runs):
            for side in ("engine", "before", "zarr") if args.before else ("engine", "zarr"):
                os.sync()
                warm(stack)
                name = "%s%d" % (side, run)
                if side == "engine":
                    binary_stamp(args.voxmira)
                    figures = run_convert(args.voxmira, engine_env, stack, folder, name, args.ram_limit)
                    project = Project(figures["project"])
                    figures["root"] = project.root_sums()
                    project.close()
                    if kept is None:
                        kept = figures["project"]
                        info = voxmira_info(args.voxmira, kept, os.path.join(folder, "home-" + name))
                        brick = tuple(reversed(info["blockSize"]))
                        levels = info["pyramidHeight"]
                    else:
                        shutil.rmtree(os.path.join(folder, name))
                elif side == "before":
                    figures = run_convert(args.before, reference_env, stack, folder, name, args.ram_limit)
                    project = Project(figures["project"])
                    figures["root"] = project.root_sums()
                    project.close()
                    shutil.rmtree(os.path.join(folder, name))
                else:
                    figures = run_zarr(stack, folder, name, cores, brick, levels)
                    shutil.rmtree(os.path.join(folder, name))
                runs[side].append(figures)
                print("  run %d %-6s %7.2f s" % (run + 1, side, figures["seconds"]), flush=True)
                if side == "engine" and binary_stamp(args.voxmira) != binary:
                    binary = binary_stamp(args.voxmira)
                    print("  note: %s changed during the runs (rebuilt?): they mix binaries" % args.voxmira)

        reference = None
        if args.reference:
            os.sync()
            warm(stack)
            reference = run_convert(args.reference, reference_env, stack, folder, "reference", args.ram_limit)
            print("  reference  %7.2f s" % reference["seconds"], flush=True)
        info_seconds = time_info(args.voxmira, kept, os.path.join(folder, "home-engine0"))

        bricks_lz4 = liblz4_brick_speed(stack, brick, levels)
        writes = write_rates(folder, int(statistics.median(f["bytes"] for f in runs["engine"])), args.runs)
        ok = report(shape, cores, brick, levels, args, runs, reference, cat, lz4, lz4_note, info_seconds,
                    bricks_lz4, writes)
        if reference:
            difference, records = first_difference(kept, reference["project"])
            if difference:
                print("projects DIFFER (engine / reference): " + difference)
                ok = False
            else:
                print("projects equal block by block (%d records)" % records)
        return ok
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def report(shape, cores, brick, levels, args, runs, reference, cat, lz4, lz4_note, info_seconds, bricks_lz4,
           writes):
    voxels = shape[0] * shape[1] * shape[2]
    input_bytes = voxels * 2
    print("bricks %s (x y z), %d levels, %d cores, %d runs per side; ram limit %s"
          % ("x".join(map(str, reversed(brick))), levels + 1, cores, args.runs,
             "%d MiB" % args.ram_limit if args.ram_limit else "the engine's default"))
    print("times, CPU and cores: medians over the runs; RSS, PSS, anon: the highest peak of the runs")
    header = "%-10s %8s %10s %8s %7s %8s %7s %8s %8s %8s %10s %10s %8s" % (
        "side", "seconds", "Mvoxels/s", "MB/s in", "CPU %", "user s", "sys s", "RSS MiB", "PSS MiB",
        "anon MiB", "cores leaf", "cores all", "out MiB")
    print(header)
    print("-" * len(header))
    rows = [("engine", runs["engine"])] + ([("before", runs["before"])] if runs["before"] else []) + [
        ("zarr", runs["zarr"])]
    if reference:
        rows.append(("reference", [reference]))
    medians = {}
    for name, figures in rows:
        m = {key: statistics.median(f[key] for f in figures)
             for key in ("seconds", "user", "sys", "cores_leaf", "cores_all", "bytes")}
        for key in ("maxrss_kib", "pss_kib", "anon_kib"):
            m[key] = max(f[key] for f in figures)
        medians[name] = m
        print("%-10s %8.2f %10.1f %8.0f %7.0f %8.2f %7.2f %8.0f %8.0f %8.0f %10.2f %10.2f %8.0f" % (
            name, m["seconds"], voxels / m["seconds"] / 1e6, input_bytes / m["seconds"] / 1e6,
            100 * (m["user"] + m["sys"]) / m["seconds"], m["user"], m["sys"], m["maxrss_kib"] / 1024,
            m["pss_kib"] / 1024, m["anon_kib"] / 1024, m["cores_leaf"], m["cores_all"], m["bytes"] / 2 ** 20))
    if reference:
        print("(reference: one run of %s)" % args.reference)
    print("cores: CPU seconds per wall second over 100 ms samples; 'leaf' covers the first %d %% of each run's"
          " wall time (the leaf phase), 'all' the whole run" % round(100 * LEAF_SHARE))
    print("anon: the anonymous part of PSS (PSS less the pages of files mapped, such as the stack)")
    engine, zarr_side = medians["engine"], medians["zarr"]
    print("ratio engine/zarr (voxels/s): %.2f" % (zarr_side["seconds"] / engine["seconds"]))
    if runs["before"]:
        print("before (%s): ratio before/zarr %.2f, system time %.0f %% of user time; engine/before %.2f" % (
            args.before, zarr_side["seconds"] / medians["before"]["seconds"],
            100.0 * medians["before"]["sys"] / max(medians["before"]["user"], 1e-9),
            medians["before"]["seconds"] / engine["seconds"]))
    if args.ram_limit:
        budget = args.ram_limit * 1024
        print("engine budget %d MiB: peak RSS %.0f %%, peak PSS %.0f %%, peak anonymous PSS %.0f %% of it" % (
            args.ram_limit, 100.0 * engine["maxrss_kib"] / budget, 100.0 * engine["pss_kib"] / budget,
            100.0 * engine["anon_kib"] / budget))
    print("zarr: %.2f s of its seconds (median) start the interpreter and import its modules"
          % statistics.median(f["startup"] for f in runs["zarr"]))
    print("the sampler took %.1f %% of a core (median of the engine runs)"
          % statistics.median(100 * f["sampler_cpu"] / f["seconds"] for f in runs["engine"]))

    print("ceilings, MB/s of input:")
    print("  read the stack warm (cat > /dev/null)  %8.2f s %8.0f MB/s" % (cat, input_bytes / cat / 1e6))
    if lz4:
        print("  lz4 level 1, one thread x %d cores     %8.0f MB/s (%.0f MB/s per thread, %s)"
              % (cores, lz4 * cores, lz4, lz4_note))
    else:
        print("  lz4: " + lz4_note)
    if bricks_lz4[0]:
        print("  %s, one thread x %d cores %8.0f MB/s (%.0f MB/s per thread); half of it %.0f MB/s"
              % (bricks_lz4[1], cores, bricks_lz4[0] * cores, bricks_lz4[0], bricks_lz4[0] * cores / 2))
    else:
        print("  bricks: " + bricks_lz4[1])
    print("  writing the engine's %.0f MiB of output: a new file %.0f MB/s (%.2f s), over it again %.0f MB/s;"
          " the engine's output at its pace: %.0f MB/s" % (
              engine["bytes"] / 2 ** 20, writes[0], engine["bytes"] / writes[0] / 1e6, writes[1],
              engine["bytes"] / engine["seconds"] / 1e6))
    print("  engine %.0f MB/s, zarr %.0f MB/s" % (input_bytes / engine["seconds"] / 1e6,
                                                  input_bytes / zarr_side["seconds"] / 1e6))
    print("engine system time %.0f %% of its user time (medians)" % (100.0 * engine["sys"] / max(engine["user"], 1e-9)))
    print("voxmira info on the engine's project: %.3f s (median of %d warm runs)" % (info_seconds, INFO_RUNS))

    ok = True
    for name, figures in rows:
        if name == "reference":
            continue
        if len(set(f["root"] for f in figures)) != 1:
            print("the %s runs built DIFFERENT roots: %s" % (name, [f["root"] for f in figures]))
            ok = False
    er, zr = runs["engine"][0]["root"], runs["zarr"][0]["root"]
    if er == zr:
        print("root bricks agree (sum %d, weighted %d)" % er)
    else:
        print("root bricks DIFFER: engine sum %d weighted %d, zarr sum %d weighted %d" % (er + zr))
        ok = False
    if runs["before"] and runs["before"][0]["root"] != er:
        print("root bricks DIFFER: engine sum %d weighted %d, before sum %d weighted %d"
              % (er + runs["before"][0]["root"]))
        ok = False
    return ok


def main():
    if len(sys.argv) > 1 and sys.argv[1] == "--zarr-side":
        brick = tuple(int(v) for v in sys.argv[5].split("x"))
        run_zarr_side(sys.argv[2], sys.argv[3], int(sys.argv[4]), brick, int(sys.argv[6]))
        return 0
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--small", action="store_true", help="only the 1024 x 1024 x 256 stack")
    parser.add_argument("--ram-limit", type=int, default=2048,
                        help="the engine's memory budget in MiB (default 2048; 0: the engine's own default)")
    parser.add_argument("--runs", type=int, default=3, help="conversions per side and stack (default 3)")
    parser.add_argument("--voxmira", default=DEFAULT_VOXMIRA, help="the engine's voxmira (default %(default)s)")
    parser.add_argument("--reference", help="a landed voxmira whose projects must equal the engine's")
    parser.add_argument("--before", help="another voxmira converted in turn with the engine, each round")
    args = parser.parse_args()
    if args.runs < 1:
        parser.error("--runs must be at least 1")
    for binary in filter(None, (args.voxmira, args.reference, args.before)):
        if not os.access(binary, os.X_OK):
            sys.exit("no executable voxmira at %s" % binary)
    args.voxmira = os.path.abspath(args.voxmira)
    if args.reference:
        args.reference = os.path.abspath(args.reference)
    if args.before:
        args.before = os.path.abspath(args.before)

    cores = os.cpu_count() or 1
    ok = True
    for shape in STACKS[:1] if args.small else STACKS:
        ok = convert_stack(shape, args, cores) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
