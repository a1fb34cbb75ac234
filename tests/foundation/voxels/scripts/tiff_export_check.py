#!/usr/bin/python3
"""Checks a mask and image TIFF export with tifffile against numpy crops of
the project's volume file (the project-store tests' parser) and of its mask
file (the mask box model over the Python-written mask file).

  tiff_export_check.py CASE.json

CASE: {"vxg", "mask": {"file", "block", "frames", "levels", "k", "blocks"}
or null, "folder", "name", "pos", "size", "channels", "stereology"}.
A project of one frame gives a file per plane of the box, numbered from 0;
more frames give a file per frame with a page per plane. Mask files are
"Mask/<name>_C-0_Z-%05d.tiff" (16-bit ids; in stereology mode the ids met
on the box's three lower faces in frame 0 read 0), image files
"Image/<name>_C-1_Z-%05d.tiff" with the listed channels. Pages carry no
SampleFormat tag and the rows per strip that tiffinfo reads.
Prints "ok N files" or "FAIL: ...".
"""
import json
import os
import re
import subprocess
import sys

import numpy as np
import tifffile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import block_box_oracle  # noqa: E402
import mask_box_model  # noqa: E402


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def mask_volume(m, frame, pos, size):
    g, stored = mask_box_model.setup(m)
    out = np.zeros((size[2], size[1], size[0]), dtype=np.uint16)
    for z in range(size[2]):
        for y in range(size[1]):
            for x in range(size[0]):
                q = np.array(pos, dtype=float) + np.array([x, y, z])
                out[z, y, x] = mask_box_model.stored_value(m, g, stored, frame, m["levels"], q)
    return out


def check_file(path, pages, want, samples):
    if not os.path.exists(path):
        fail("%s is missing" % path)
    with tifffile.TiffFile(path) as tif:
        if len(tif.pages) != pages:
            fail("%s has %d pages, expected %d" % (path, len(tif.pages), pages))
        for i, page in enumerate(tif.pages):
            if page.samplesperpixel != samples:
                fail("%s page %d has %d samples per pixel" % (path, i, page.samplesperpixel))
            if 339 in page.tags:
                fail("%s page %d has a SampleFormat tag" % (path, i))
            data = page.asarray()
            expected = want[i] if samples == 1 else want[i]
            if data.dtype != expected.dtype or data.shape != expected.shape:
                fail("%s page %d is %s %s, expected %s %s" % (path, i, data.dtype, data.shape, expected.dtype,
                                                              expected.shape))
            if not np.array_equal(data, expected):
                where = tuple(np.argwhere(data != expected)[0])
                fail("%s page %d differs at %s: %s != %s" % (path, i, where, data[where], expected[where]))
        rows = tif.pages[0].tags["RowsPerStrip"].value
    info = subprocess.run(["tiffinfo", path], capture_output=True, text=True).stdout
    shown = re.search(r"Rows/Strip:\s*(\d+)", info)
    if shown is None or int(shown.group(1)) != rows:
        fail("%s: RowsPerStrip %s, tiffinfo shows %s" % (path, rows, shown and shown.group(1)))


def main():
    with open(sys.argv[1]) as f:
        c = json.load(f)
    vols, kind, channels = block_box_oracle.levels_of(c["vxg"])
    frames = max(f for f, _ in vols) + 1
    height = max(level for _, level in vols)
    pos, size = c["pos"], c["size"]
    time_series = frames > 1
    count = frames if time_series else size[2]
    written = 0
    folder = c["folder"]
    if c["mask"] is not None:
        m = c["mask"]
        excluded = set()
        if c["stereology"]:
            first = mask_volume(m, 0, pos, size)
            for face in (first[:, :, 0], first[:, 0, :], first[0, :, :]):
                excluded |= set(int(v) for v in np.unique(face) if v != 0)
        volumes = [mask_volume(m, f, pos, size) for f in range(frames)]
        for n in range(count):
            vol = volumes[n] if time_series else volumes[0][n:n + 1]
            want = vol.copy()
            for label in excluded:
                want[want == label] = 0
            check_file(os.path.join(folder, "Mask", "%s_C-0_Z-%05d.tiff" % (c["name"], n)), vol.shape[0], want, 1)
            written += 1
        extra = set(os.listdir(os.path.join(folder, "Mask"))) - set(
            "%s_C-0_Z-%05d.tiff" % (c["name"], n) for n in range(count))
        if extra:
            fail("unexpected mask files %s" % sorted(extra))
    elif os.path.exists(os.path.join(folder, "Mask")):
        fail("a Mask folder was made")
    if c["channels"]:
        for n in range(count):
            frame = n if time_series else 0
            vol = vols[(frame, height)]
            z0, z1 = (pos[2], pos[2] + size[2]) if time_series else (pos[2] + n, pos[2] + n + 1)
            crop = block_box_oracle.crop(vol, [pos[0], pos[1], z0], [size[0], size[1], z1 - z0])
            crop = crop[..., c["channels"]]
            want = crop[..., 0] if len(c["channels"]) == 1 else crop
            check_file(os.path.join(folder, "Image", "%s_C-1_Z-%05d.tiff" % (c["name"], n)), z1 - z0, want,
                       len(c["channels"]))
            written += 1
    elif os.path.exists(os.path.join(folder, "Image")):
        fail("an Image folder was made")
    print("ok %d files" % written)


if __name__ == "__main__":
    main()
