#!/usr/bin/python3
"""Times `voxmira convert` of generated series of the plane and chunk readers
(DICOM raw and JPEG 2000, PNG, OME-Zarr with Blosc in chunks and in planes,
Imaris with gzip) with
two builds in turn ("before" and "after"), on a machine that may be shared:
runs alternate between the builds, and the medians of wall time, user + sys
CPU time and cores busy ((user + sys) / wall) are reported with the load
average seen before each run. The series are written by
tests/tools/scripts/tool_fixtures.py (pydicom, opj_compress, Pillow,
python3-zarr, h5py) into a temp folder; the project of every build's first
run is checked leaf by leaf against the fixture's numpy source by the same
script's independent parser.

Usage: /usr/bin/python3 compare_convertreaders.py --before PATH --after PATH
           [--runs N] [--kinds dicom,dicomj2k,png,zarr,ims] [--keep DIR]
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
ROOT = os.path.join(HERE, "..", "..", "..")
FIXTURES = os.path.join(ROOT, "tests", "tools", "scripts", "tool_fixtures.py")

# kind: (tool_fixtures mode, fixture, the file named on the command line)
KINDS = {
    "dicom": ("dicom", {"shape": [256, 512, 512], "spacing": [0.5, 1.0]}, None),
    "dicomj2k": ("dicom", {"shape": [96, 512, 512], "spacing": [0.5, 1.0], "signedJ2K": True}, None),
    "png": ("png", {"shape": [192, 1024, 1024], "dtype": "uint16"}, "plane_000.png"),
    "zarr": ("zarr", {"axes": "zyx", "shape": [256, 1024, 1024], "chunks": [32, 128, 128], "dtype": "<u2",
                      "blosc": True, "separator": "/", "scale": [1, 1, 1]}, "image.zarr/.zattrs"),
    "zarrplanes": ("zarr", {"axes": "zyx", "shape": [256, 1024, 1024], "chunks": [1, 256, 256], "dtype": "<u2",
                            "blosc": True, "separator": "/", "scale": [1, 1, 1]}, "image.zarr/.zattrs"),
    "ims": ("ims", {"shape": [1, 256, 1024, 1024], "dtype": "uint16", "smooth": True}, "image.ims"),
}


def generate(kind, folder):
    mode, fixture, reference = KINDS[kind]
    os.makedirs(folder, exist_ok=True)
    subprocess.run([sys.executable, FIXTURES, mode, folder, json.dumps(fixture)], check=True)
    if reference is None:
        reference = sorted(name for name in os.listdir(folder) if name.isdigit())[0]
    return os.path.join(folder, reference)


def convert(tool, reference, parent, name):
    """(wall seconds, user + sys seconds) of one conversion."""
    start = time.monotonic()
    process = subprocess.Popen([tool, "convert", reference, parent, "--name", name], stdout=subprocess.DEVNULL,
                               stderr=subprocess.PIPE, env=dict(os.environ, HOME=parent))
    _, status, usage = os.wait4(process.pid, 0)
    wall = time.monotonic() - start
    error = process.stderr.read().decode(errors="replace")
    process.stderr.close()
    if status != 0:
        raise SystemExit("%s convert %s failed: %s" % (tool, reference, error))
    return wall, usage.ru_utime + usage.ru_stime


def check(volume, source):
    out = subprocess.run([sys.executable, FIXTURES, "check", volume, source], capture_output=True, text=True)
    return (out.stdout + out.stderr).strip()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--before", required=True)
    parser.add_argument("--after", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--kinds", default="dicom,dicomj2k,png,zarr,zarrplanes,ims")
    parser.add_argument("--keep", help="folder for the generated series, kept between calls")
    args = parser.parse_args()
    builds = {"before": args.before, "after": args.after}
    work = tempfile.mkdtemp(prefix="convertreaders_")
    series = args.keep or os.path.join(work, "series")
    try:
        for kind in args.kinds.split(","):
            folder = os.path.join(series, kind)
            mode, fixture, reference = KINDS[kind]
            if not os.path.exists(os.path.join(folder, "source.npy")):
                reference = generate(kind, folder)
            elif reference is None:
                reference = os.path.join(folder, sorted(n for n in os.listdir(folder) if n.isdigit())[0])
            else:
                reference = os.path.join(folder, reference)
            figures = {build: {"wall": [], "cpu": [], "load": []} for build in builds}
            for run in range(args.runs):
                order = list(builds) if run % 2 == 0 else list(reversed(list(builds)))
                for build in order:
                    parent = os.path.join(work, "%s_%s_%d" % (kind, build, run))
                    os.makedirs(parent)
                    figures[build]["load"].append(os.getloadavg()[0])
                    wall, cpu = convert(builds[build], reference, parent, kind)
                    figures[build]["wall"].append(wall)
                    figures[build]["cpu"].append(cpu)
                    if run == 0:
                        verdict = check(os.path.join(parent, kind, kind + ".vxg"), os.path.join(folder, "source.npy"))
                        print("%s %s: %s" % (kind, build, verdict), flush=True)
                        if not verdict.startswith("ok"):
                            raise SystemExit(1)
                    shutil.rmtree(parent)
            for build in builds:
                f = figures[build]
                wall = statistics.median(f["wall"])
                cpu = statistics.median(f["cpu"])
                busy = statistics.median(c / w for c, w in zip(f["cpu"], f["wall"]))
                print("%-10s %-6s wall %6.2f s  user+sys %6.2f s  cores busy %5.2f  load %5.2f  (%d runs)" %
                      (kind, build, wall, cpu, busy, statistics.median(f["load"]), len(f["wall"])), flush=True)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
