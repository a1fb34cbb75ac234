#!/usr/bin/python3
"""Voxels per second of `voxmira convert` and of the zarr-python pyramid
writer of compare_conversion.py against the number of cores each may use,
1 to all of the machine's, on one generated 16-bit TIFF stack (1024 x 1024 x
256 by default), drawn into a PNG with matplotlib.

A side given k cores runs under `taskset -c 0-(k-1)`: the engine keeps its
own worker count (the machine's threads) and the kernel runs them on k
cores; the zarr side gets k threads as well. For each k the sides run in
turn (engine, zarr, engine, ...) --runs times each, the stack read into the
page cache before every run; the median wall time of a side gives its
figure. The table is printed and the picture written to --out.

Usage: /usr/bin/python3 conversion_scaling.py [--runs N] [--voxmira PATH]
       [--out PNG] [--shape ZxYxX] [--ram-limit MiB]
"""
import argparse
import importlib.util
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
_spec = importlib.util.spec_from_file_location("compare_conversion", os.path.join(HERE, "compare_conversion.py"))
cc = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(cc)


def timed(command, env):
    started = time.monotonic()
    result = subprocess.run(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    seconds = time.monotonic() - started
    if result.returncode != 0:
        sys.exit("%s failed (%d):\n%s" % (" ".join(command), result.returncode, result.stdout[-3000:]))
    return seconds


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--runs", type=int, default=2)
    parser.add_argument("--voxmira", default=cc.DEFAULT_VOXMIRA)
    parser.add_argument("--out", default=os.path.join(HERE, "conversion_scaling.png"))
    parser.add_argument("--shape", default="256x1024x1024", help="stack depth x height x width")
    parser.add_argument("--ram-limit", type=int, default=2048)
    args = parser.parse_args()
    import matplotlib
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt

    shape = tuple(int(v) for v in args.shape.split("x"))
    voxels = shape[0] * shape[1] * shape[2]
    cores = os.cpu_count() or 1
    if not cc.has_free_space(4 * voxels * 2):
        return 1
    folder = tempfile.mkdtemp(prefix="voxmira_conversion_scaling_")
    try:
        stack = os.path.join(folder, "stack.tif")
        cc.write_stack(stack, shape)
        home = os.path.join(folder, "home")
        os.makedirs(home)
        env = dict(os.environ, VOXMIRA_HOME_ROOT=home)
        # The brick and levels the engine chooses, for the zarr side.
        first = os.path.join(folder, "probe")
        os.makedirs(first)
        timed([args.voxmira, "convert", stack, first, "--name", "p", "--ram-limit", str(args.ram_limit)], env)
        info = cc.voxmira_info(args.voxmira, os.path.join(first, "p", "p.vxg"), home)
        brick = tuple(reversed(info["blockSize"]))
        levels = info["pyramidHeight"]
        shutil.rmtree(first)

        rows = []
        for k in range(1, cores + 1):
            pin = ["taskset", "-c", "0-%d" % (k - 1)]
            times = {"engine": [], "zarr": []}
            for run in range(args.runs):
                for side in ("engine", "zarr"):
                    out = os.path.join(folder, "%s%d" % (side, run))
                    os.sync()
                    cc.warm(stack)
                    if side == "engine":
                        os.makedirs(out)
                        command = pin + [args.voxmira, "convert", stack, out, "--name", "e",
                                         "--ram-limit", str(args.ram_limit)]
                    else:
                        command = pin + [sys.executable, cc.__file__, "--zarr-side", stack, out, str(k),
                                         "x".join(map(str, brick)), str(levels)]
                    times[side].append(timed(command, env))
                    shutil.rmtree(out, ignore_errors=True)
            engine = voxels / statistics.median(times["engine"]) / 1e6
            zarr = voxels / statistics.median(times["zarr"]) / 1e6
            rows.append((k, engine, zarr))
            print("%2d cores: engine %7.1f Mvoxels/s, zarr %7.1f Mvoxels/s, ratio %.2f" % (k, engine, zarr,
                                                                                            engine / zarr),
                  flush=True)

        ks = [r[0] for r in rows]
        plt.figure(figsize=(6.4, 4.0), dpi=100)
        plt.plot(ks, [r[1] for r in rows], "o-", label="voxmira convert")
        plt.plot(ks, [r[2] for r in rows], "s-", label="zarr-python (Blosc-LZ4, threads)")
        plt.xlabel("cores (taskset)")
        plt.ylabel("Mvoxels/s (median of %d runs)" % args.runs)
        plt.title("%d x %d x %d uint16 TIFF stack into a pyramid, %d-core machine"
                  % (shape[2], shape[1], shape[0], cores), fontsize=9)
        plt.xticks(ks)
        plt.grid(alpha=0.3)
        plt.legend()
        plt.tight_layout()
        plt.savefig(args.out)
        print("wrote " + args.out)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
