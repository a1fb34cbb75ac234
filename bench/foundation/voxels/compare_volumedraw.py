#!/usr/bin/python3
"""Times the volume drawing pass (OctreeDriver::Draw) at a fixed, settled
view of the streaming tests' 128^3 project (64 leaf bricks of 32^3,
maximum intensity, nearest sampling, 512x512) against the tests' numpy
caster of the same ray model (tests/foundation/voxels/scripts/ray_caster.py)
casting the same picture, in the same run. The picture is first checked
against the caster (>= 99.5 % of pixels within 2 levels), so a pass that
draws wrongly cannot post a figure.

Samples per frame are the ray model's: the lattice points of each pixel's
ray inside the volume box (docs/raymodel.md), the same for both sides.

Usage: xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 compare_volumedraw.py [--bench PATH] [--runs N]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import argparse
import json
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
DEFAULT_BENCH = os.path.join(ROOT, "build-bench", "bench", "volumedraw_bench")
sys.path.insert(0, os.path.join(ROOT, "tests", "foundation", "voxels", "scripts"))
import ray_caster  # noqa: E402


def sample_count(case):
    """Lattice samples of every pixel's ray inside the box -1..1, as the
    caster takes them (step 2/256 from the eye)."""
    size = case["size"]
    view = np.array(case["view"], float).reshape(4, 4).T
    camera = np.linalg.inv(view)
    eye = camera[:3, 3]
    tan = math.tan(math.radians(case["fov"]) / 2.0)
    dt = 2.0 / 256.0
    centres = (np.arange(size) + 0.5) / size * 2 - 1
    x, y = np.meshgrid(centres, centres)
    local = np.stack([x * tan, y * tan, -np.ones_like(x)], axis=-1)
    d = local @ camera[:3, :3].T
    d /= np.linalg.norm(d, axis=-1, keepdims=True)
    with np.errstate(divide="ignore", invalid="ignore"):
        inv = 1.0 / d
        a = (-1.0 - eye) * inv
        b = (1.0 - eye) * inv
    enter = np.maximum(np.nanmax(np.minimum(a, b), axis=-1), 0.0)
    leave = np.nanmin(np.maximum(a, b), axis=-1)
    counts = np.where(leave > enter, np.ceil(leave / dt) - np.ceil(enter / dt), 0)
    return int(np.maximum(counts, 0).sum())


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=DEFAULT_BENCH, help="path of the volumedraw_bench executable")
    parser.add_argument("--runs", type=int, default=50, help="frames of the drawing pass timed")
    parser.add_argument("--caster-runs", type=int, default=1, help="numpy casts timed")
    args = parser.parse_args()

    bench = os.path.abspath(args.bench)
    if not os.access(bench, os.X_OK):
        sys.exit(f"no bench executable at {bench}; build with -DVOXMIRA_BUILD_BENCHMARKS=ON")
    folder = tempfile.mkdtemp(prefix="voxmira-volumedraw-bench-")
    try:
        run = subprocess.run([bench, "--frames", folder, str(args.runs)], capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f"the bench failed: {run.stderr.strip()}")
        ours = [float(line) for line in run.stdout.split()]
        with open(os.path.join(folder, "case.json"), encoding="utf-8") as handle:
            case = json.load(handle)
        size = case["size"]
        rendered = np.fromfile(os.path.join(folder, "picture.rgba"), dtype=np.uint8).reshape(size, size, 4)
        rendered = rendered[:, :, :3].astype(float)

        theirs = []
        expected = None
        for _ in range(args.caster_runs):
            start = time.perf_counter()
            expected = ray_caster.cast(case)
            theirs.append(time.perf_counter() - start)
        error = np.abs(rendered - expected).max(axis=2)
        good = float((error <= 2).mean())
        agrees = rendered.max() >= 50 and good >= 0.995

        samples = sample_count(case)
        ours_median = statistics.median(ours)
        theirs_median = statistics.median(theirs)
        print(f"fixed view: {size}x{size}, 64 leaf bricks of 32^3 (128^3 UINT16), maximum intensity, "
              f"{samples} samples per frame")
        print(f"drawing pass {ours_median * 1e3:.2f} ms/frame, {samples / ours_median / 1e6:.1f} M samples/s "
              f"(median of {len(ours)} frames, Draw + glFinish)")
        print(f"numpy caster {theirs_median * 1e3:.0f} ms/frame, {samples / theirs_median / 1e6:.3f} M samples/s "
              f"(median of {len(theirs)})")
        print(f"ratio pass/caster {ours_median / theirs_median:.5f} (caster/pass {theirs_median / ours_median:.0f}x)")
        print(f"picture agrees with the caster on {100 * good:.2f}% of pixels" if agrees
              else f"PICTURE DISAGREES: {100 * good:.2f}% of pixels within 2 levels")
        return 0 if agrees else 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
