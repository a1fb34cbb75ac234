#!/usr/bin/python3
"""What the HDF5 structure check costs per open, on a small and a 1 GB file
(page cache warm), in the same run:

- small: an Imaris file of 1 x 32 x 128 x 128 UINT16 voxels, two levels,
  gzip (tool_fixtures.py's writer) and a TCF file of 2 x 32 x 128 x 128;
- 1 GB: an Imaris file of 1 x 512 x 1024 x 1024 UINT16 voxels (1 GiB) in
  chunks of 64 x 256 x 256, gzip level 1, with four levels, written with
  the Imaris tests' writer into the temp folder after checking its free
  space, removed at the end.

For each: the median time of the check alone and of the reader's whole
open (which runs the check first), the open without the check (their
difference) and the ratio of the open with it to the open without it; for
the 1 GB file also one `voxmira convert` and the check's share of it.

Usage: /usr/bin/python3 compare_hdf5check.py [--bench PATH] [--voxmira PATH] [--runs N] [--skip-large]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..", "..")
sys.path.insert(0, os.path.join(ROOT, "bench"))
sys.path.insert(0, os.path.join(ROOT, "tests", "tools", "scripts"))
sys.path.insert(0, os.path.join(ROOT, "tests", "foundation", "voxels", "scripts"))

import benchcommon  # noqa: E402

DEFAULT_BENCH = os.path.join(ROOT, "build-bench", "bench", "hdf5check_bench")
DEFAULT_VOXMIRA = os.path.join(ROOT, "build-bench", "tools", "voxmira")
LARGE_SHAPE = (512, 1024, 1024)


def measure(bench, kind, path, runs):
    result = subprocess.run([bench, "--" + kind, path, str(runs)], check=True, capture_output=True, text=True)
    check, whole = (float(v) for v in result.stdout.split())
    without = max(whole - check, 1e-9)
    size = os.path.getsize(path)
    print(f"{kind} {size / 2**20:9.1f} MiB  check {check * 1e3:8.2f} ms  open with it {whole * 1e3:8.2f} ms  "
          f"without {without * 1e3:8.2f} ms  ratio {whole / without:6.2f}")
    return check


def write_small(folder):
    import tool_fixtures

    ims = os.path.join(folder, "small_ims")
    tcf = os.path.join(folder, "small_tcf")
    os.makedirs(ims)
    os.makedirs(tcf)
    tool_fixtures.write_ims(ims, {"shape": [1, 32, 128, 128], "dtype": "uint16", "levels": 2})
    tool_fixtures.write_tcf(tcf, {"shape": [2, 32, 128, 128], "kinds": ["RI"], "resolution": [1, 1, 1],
                                  "source": "RI"})
    return os.path.join(ims, "image.ims"), os.path.join(tcf, "image.tcf")


def write_large(folder):
    import ims_writer

    # Noise, so that the gzip data sets keep about the 1 GiB on disk.
    volume = np.random.default_rng(7).integers(0, 65535, size=LARGE_SHAPE, dtype=np.uint16)
    path = os.path.join(folder, "large.ims")
    ims_writer.write(path, [volume], levels=4, compression="gzip")
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", default=DEFAULT_BENCH)
    parser.add_argument("--voxmira", default=DEFAULT_VOXMIRA)
    parser.add_argument("--runs", type=int, default=9)
    parser.add_argument("--skip-large", action="store_true")
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="hdf5check-")
    try:
        small_ims, small_tcf = write_small(folder)
        measure(args.bench, "ims", small_ims, args.runs)
        measure(args.bench, "tcf", small_tcf, args.runs)
        # The file, its compressed copy being written and a project of it.
        if args.skip_large or not benchcommon.has_free_space(4 * 2**30):
            return
        started = time.monotonic()
        large = write_large(folder)
        print(f"wrote {large} in {time.monotonic() - started:.1f} s")
        check = measure(args.bench, "ims", large, args.runs)
        project = os.path.join(folder, "project")
        os.makedirs(project, exist_ok=True)
        started = time.monotonic()
        subprocess.run([args.voxmira, "convert", large, project, "--name", "p"], check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        convert = time.monotonic() - started
        print(f"convert 1 GiB {convert:.2f} s  check {check * 1e3:.2f} ms  share {100 * check / convert:.3f} %")
        print(json.dumps({"check_s": check, "convert_s": convert}))
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
