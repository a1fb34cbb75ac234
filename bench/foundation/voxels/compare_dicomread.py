#!/usr/bin/python3
"""Times the engine's DICOM reader against pydicom reading the same series:
512 slices of 512 x 512 16-bit samples (256 MiB decoded), one explicit VR
little endian file per slice, written by pydicom to a temp folder: an
unsigned series and a signed one (CT-like, Rescale Intercept -1024; the
reader then finds the series' lowest sample first, which costs it a second
pass over the files). Each side takes the folder's files, orders the slices
by Image Position (ours inside OpenDICOMs, pydicom by sorting the read data
sets) and decodes every plane on one thread. Warm runs have the files in the
page cache, cold runs evict them before each timing. Reports MB/s of
decoded samples and the ratio ours/pydicom, and checks that both sides saw
the same samples (for the signed series, pydicom's values raised by the
shift that the reader reports).

Usage: /usr/bin/python3 compare_dicomread.py [--bench PATH] [--runs N] [--slices N]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time

import numpy as np
import pydicom
from pydicom.dataset import FileDataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))))
from benchcommon import has_free_space, warm_cold_medians  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "..", "build-bench", "bench", "dicomread_bench")
WIDTH = HEIGHT = 512
ROOT = "1.2.826.0.1.3680043.8.498.99"


def write_series(folder, slices, signed):
    rng = np.random.default_rng(3)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH]
    base = (x * 4 + y * 2).astype(np.int32)
    for z in range(slices):
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = "1.2.840.10008.5.1.4.1.1.2"
        meta.MediaStorageSOPInstanceUID = "%s.%d" % (ROOT, z + 1)
        meta.TransferSyntaxUID = ExplicitVRLittleEndian
        ds = FileDataset("x", {}, file_meta=meta, preamble=b"\0" * 128)
        ds.is_little_endian = True
        ds.is_implicit_VR = False
        ds.SOPClassUID = meta.MediaStorageSOPClassUID
        ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
        ds.Modality = "CT"
        ds.InstanceNumber = z + 1
        ds.ImagePositionPatient = [0, 0, float(z)]
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.PixelSpacing = [0.5, 0.5]
        ds.Rows, ds.Columns = HEIGHT, WIDTH
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.BitsAllocated = ds.BitsStored = 16
        ds.HighBit = 15
        values = base + z + rng.integers(0, 16, size=(HEIGHT, WIDTH))
        if signed:
            ds.PixelRepresentation = 1
            ds.RescaleIntercept = -1024
            ds.RescaleSlope = 1
            pixels = (values - 1024 - z).astype("<i2")
        else:
            ds.PixelRepresentation = 0
            pixels = values.astype("<u2")
        ds.PixelData = pixels.tobytes()
        ds["PixelData"].VR = "OW"
        # Names that do not sort in slice order: the readers must order them.
        ds.save_as(os.path.join(folder, "slice_%04d.dcm" % ((z * 7919) % slices)), write_like_original=False)


def time_ours(bench, folder):
    result = subprocess.run([bench, "--read-series", folder], check=True, capture_output=True, text=True)
    size, seconds, total, shift = result.stdout.split()
    return float(seconds), int(size), int(total), int(shift)


def time_pydicom(folder):
    start = time.perf_counter()
    datasets = [pydicom.dcmread(os.path.join(folder, name)) for name in os.listdir(folder)]
    datasets.sort(key=lambda ds: float(ds.ImagePositionPatient[2]))
    size = 0
    total = 0
    lowest = 0
    arrays = []
    for ds in datasets:
        array = ds.pixel_array
        size += array.nbytes
        arrays.append(array)
    seconds = time.perf_counter() - start
    for array in arrays:
        total += int(array.sum(dtype=np.int64))
        lowest = min(lowest, int(array.min()))
    return seconds, size, total, lowest, sum(a.size for a in arrays)


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench", default=DEFAULT_BENCH, help="path of the dicomread_bench executable")
    parser.add_argument("--runs", type=int, default=3, help="timings per reader, series and cache state")
    parser.add_argument("--slices", type=int, default=512, help="slices of the series")
    args = parser.parse_args()

    bench = os.path.abspath(args.bench)
    if not os.access(bench, os.X_OK):
        sys.exit(f"no bench executable at {bench}; build with -DVOXMIRA_BUILD_BENCHMARKS=ON")
    series_bytes = WIDTH * HEIGHT * 2 * args.slices
    if not has_free_space(series_bytes * 2 + series_bytes // 10):
        return 0

    root = tempfile.mkdtemp(prefix="voxmira-dicomread-bench-")
    failed = False
    try:
        print(f"series: {WIDTH} x {HEIGHT} x {args.slices} 16-bit ({series_bytes / 2**20:.0f} MiB decoded), "
              f"{args.runs} runs each, median, MB = 10^6 bytes")
        for label, signed in (("unsigned", False), ("signed", True)):
            folder = os.path.join(root, label)
            os.makedirs(folder)
            write_series(folder, args.slices, signed)
            files = [os.path.join(folder, n) for n in os.listdir(folder)]
            for path in files:
                with open(path, "rb+") as handle:
                    os.fsync(handle.fileno())
            _, _, our_sum, shift = time_ours(bench, folder)
            _, _, their_sum, lowest, count = time_pydicom(folder)
            expected = their_sum - shift * count if signed else their_sum
            if our_sum != expected or (signed and shift != lowest):
                print(f"{label}: SAMPLES DIFFER: ours {our_sum} (shift {shift}), pydicom {expected} (lowest {lowest})")
                failed = True
            readers = {"ours": lambda f=folder: time_ours(bench, f)[:2],
                       "pydicom": lambda f=folder: time_pydicom(f)[:2]}
            medians = warm_cold_medians(readers, files, args.runs, series_bytes)
            for state in ("warm", "cold"):
                rates = {name: series_bytes / medians[(name, state)] / 1e6 for name in readers}
                print(f"{label}, {state}: ours {rates['ours']:.0f} MB/s, pydicom {rates['pydicom']:.0f} MB/s, "
                      f"ratio ours/pydicom {rates['ours'] / rates['pydicom']:.2f}")
            shutil.rmtree(folder, ignore_errors=True)
        print("samples equal" if not failed else "SAMPLES DIFFER")
        return 1 if failed else 0
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
