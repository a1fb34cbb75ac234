#!/usr/bin/python3
"""Times OctreeDriver::Update on a settled view of 4,681 nodes (cut of 4,096
bricks) against the Python model of the refinement
(tests/foundation/voxels/scripts/octree_model.py) replaying the same update
from the same state and view, in the same run. The model first checks the
recorded update (nothing requested, the cut equal to its fixpoint), so a
driver that refines wrongly cannot post a figure.

Usage: xvfb-run -a -s "-screen 0 1280x1024x24" /usr/bin/python3 compare_octreeupdate.py [--bench PATH] [--runs N]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
DEFAULT_BENCH = os.path.join(ROOT, "build-bench", "bench", "octreeupdate_bench")
sys.path.insert(0, os.path.join(ROOT, "tests", "foundation", "voxels", "scripts"))
import octree_model  # noqa: E402


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=DEFAULT_BENCH, help="path of the octreeupdate_bench executable")
    parser.add_argument("--runs", type=int, default=200, help="driver updates timed")
    parser.add_argument("--model-runs", type=int, default=5, help="model updates timed")
    args = parser.parse_args()

    bench = os.path.abspath(args.bench)
    if not os.access(bench, os.X_OK):
        sys.exit(f"no bench executable at {bench}; build with -DVOXMIRA_BUILD_BENCHMARKS=ON")
    folder = tempfile.mkdtemp(prefix="voxmira-octreeupdate-bench-")
    try:
        dump_path = os.path.join(folder, "settled.json")
        run = subprocess.run([bench, "--settled-updates", dump_path, str(args.runs)], capture_output=True, text=True)
        if run.returncode != 0:
            sys.exit(f"the bench failed: {run.stderr.strip()}")
        ours = [float(line) for line in run.stdout.split()]
        with open(dump_path) as f:
            dump = json.load(f)

        check = octree_model.compare(dump)
        tree = octree_model.Tree(dump["project"])
        update = dump["updates"][0]
        view = octree_model.View(dump["project"], update["view"])
        before = update["before"]
        theirs = []
        stops = None
        for _ in range(args.model_runs):
            start = time.perf_counter()
            _, _, _, _, stops = octree_model.run_update(tree, view, before["loaded"], before["frames"],
                                                        before["empty"], before["leaf"])
            theirs.append(time.perf_counter() - start)

        ours_median = statistics.median(ours)
        theirs_median = statistics.median(theirs)
        print(f"settled view: {tree.count} nodes, {sum(before['loaded'])} loaded, cut of {len(stops)} bricks "
              f"(K = {tree.k}, height {tree.height}, {dump['project']['blockSize'][0]:.0f}^3 bricks)")
        print(f"driver update {ours_median * 1e3:.3f} ms (median of {len(ours)})")
        print(f"model update  {theirs_median * 1e3:.1f} ms (median of {len(theirs)}, float64 numpy)")
        print(f"ratio driver/model {ours_median / theirs_median:.4f} (model/driver {theirs_median / ours_median:.0f}x)")
        print("driver agrees with the model" if check["ok"] else "DRIVER DISAGREES: %s" % check["errors"])
        return 0 if check["ok"] else 1
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
