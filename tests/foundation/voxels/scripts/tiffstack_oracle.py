#!/usr/bin/python3
"""Checks TIFF stacks written by the engine against the raw raster buffers
they were written from, reading them with tifffile and describing them with
libtiff's tiffinfo.

    tiffstack_oracle.py <manifest.json>

The manifest is a list of cases:
    name, tiff, raw          case name, written file, raw source buffer
    width, height, pages     extents of the buffer
    bpv, channels            bytes per voxel and channels of the source
    mask                     channel mask (WriteTiffChannels) or null
    exclusion                path of the 8192-byte exclusion set
                             (WriteTiff16) or null
    bigtiff                  whether the file must be a BigTIFF
    tiffinfo                 whether to run tiffinfo on it
    checked_pages            null, or the pages whose samples are compared
                             (the raw buffer then holds only these, in
                             order); tags are checked on every page
Prints "OK <name>" or "FAIL <name>: <reason>" per case; the exit status is
1 when any case failed.
"""
import json
import re
import subprocess
import sys

import numpy as np
import tifffile

TAG_ORIENTATION = 274
TAG_SAMPLE_FORMAT = 339


def expected_stack(case):
    """The pages the writer must produce, built from the raw buffer alone."""
    width, height = case["width"], case["height"]
    pages = len(case["checked_pages"]) if case.get("checked_pages") is not None else case["pages"]
    bpv, channels = case["bpv"], case["channels"]
    stride = (width * bpv + 3) & ~3
    raw = np.fromfile(case["raw"], dtype=np.uint8)
    if raw.size != stride * height * pages:
        raise ValueError("raw buffer holds %d bytes, layout needs %d" % (raw.size, stride * height * pages))
    sample_bytes = bpv // channels
    voxels = raw.reshape(pages, height, stride)[:, :, : width * bpv]
    voxels = voxels.reshape(pages, height, width, channels, sample_bytes)
    if case.get("mask") is not None:
        keep = [c for c in range(min(channels, 8)) if case["mask"] >> c & 1]
        voxels = voxels[:, :, :, keep, :]
    dtype = np.dtype("<u%d" % sample_bytes)
    samples = np.ascontiguousarray(voxels).view(dtype)[..., 0]
    if case.get("exclusion") is not None:
        bits = np.unpackbits(np.fromfile(case["exclusion"], dtype=np.uint8), bitorder="little")
        samples = np.where(bits[samples].astype(bool), 0, samples).astype(dtype)
    return samples  # pages, height, width, samples per pixel


def check_tifffile(case, expected):
    spp = expected.shape[-1]
    bits = expected.dtype.itemsize * 8
    checked = case.get("checked_pages")
    if checked is None:
        checked = list(range(case["pages"]))
    with tifffile.TiffFile(case["tiff"]) as tif:
        if tif.is_bigtiff != case["bigtiff"]:
            return "is_bigtiff %s, expected %s" % (tif.is_bigtiff, case["bigtiff"])
        if tif.byteorder != "<":
            return "byte order %r" % tif.byteorder
        if len(tif.pages) != case["pages"]:
            return "%d pages, expected %d" % (len(tif.pages), case["pages"])
        for index, page in enumerate(tif.pages):
            facts = {
                "photometric": (page.photometric, tifffile.PHOTOMETRIC.MINISBLACK),
                "compression": (page.compression, tifffile.COMPRESSION.NONE),
                "planarconfig": (page.planarconfig, tifffile.PLANARCONFIG.CONTIG),
                "bitspersample": (page.bitspersample, bits),
                "samplesperpixel": (page.samplesperpixel, spp),
                "sampleformat": (page.sampleformat, tifffile.SAMPLEFORMAT.UINT),
                "orientation": (page.tags.valueof(TAG_ORIENTATION), 1),
                "rowsperstrip": (page.rowsperstrip, min(case["width"], case["height"])),
                "dtype": (page.dtype, expected.dtype),
                "shape": (page.shape, expected.shape[1:] if spp > 1 else expected.shape[1:3]),
            }
            for what, (got, want) in facts.items():
                if got != want:
                    return "page %d %s %r, expected %r" % (index, what, got, want)
            if page.tags.get(TAG_SAMPLE_FORMAT) is not None:
                return "page %d carries a SampleFormat tag" % index
            if index not in checked:
                continue
            slot = checked.index(index)
            data = page.asarray()
            want = expected[slot] if spp > 1 else expected[slot, :, :, 0]
            if data.dtype != want.dtype or not np.array_equal(data, want):
                bad = np.argwhere(data != want)
                return "page %d differs at %s: %r != %r" % (
                    index, bad[0].tolist(), data[tuple(bad[0])], want[tuple(bad[0])])
    return None


def check_tiffinfo(case, expected):
    run = subprocess.run(["tiffinfo", case["tiff"]], capture_output=True, text=True)
    if run.returncode != 0:
        return "tiffinfo exit %d: %s" % (run.returncode, run.stderr.strip())
    blocks = re.split(r"^TIFF Directory at offset .*$", run.stdout, flags=re.M)[1:]
    if len(blocks) != case["pages"]:
        return "tiffinfo lists %d directories, expected %d" % (len(blocks), case["pages"])
    spp = expected.shape[-1]
    required = [
        "Image Width: %d Image Length: %d" % (case["width"], case["height"]),
        "Bits/Sample: %d" % (expected.dtype.itemsize * 8),
        "Compression Scheme: None",
        "Photometric Interpretation: min-is-black",
        "Planar Configuration: single image plane",
        "Orientation: row 0 top, col 0 lhs",
        "Rows/Strip: %d" % case["width"],
        "Samples/Pixel: %d" % spp,
    ]
    for index, block in enumerate(blocks):
        lines = [line.strip() for line in block.splitlines()]
        for text in required:
            if text not in lines:
                return "directory %d lacks %r in %r" % (index, text, lines)
        for line in lines:
            if line.startswith("Sample Format:") and line != "Sample Format: unsigned integer":
                return "directory %d: %s" % (index, line)
    return None


def main():
    with open(sys.argv[1]) as manifest:
        cases = json.load(manifest)
    failed = False
    for case in cases:
        try:
            expected = expected_stack(case)
            problem = check_tifffile(case, expected)
            if problem is None and case.get("tiffinfo", True):
                problem = check_tiffinfo(case, expected)
        except Exception as error:  # a file tifffile cannot read is a failure too
            problem = "%s: %s" % (type(error).__name__, error)
        if problem is None:
            print("OK %s" % case["name"])
        else:
            failed = True
            print("FAIL %s: %s" % (case["name"], problem))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
