#!/usr/bin/python3
"""Files for the fake SlideBook and Olympus libraries (their JSON scripts) and
what a reader must deliver from them, computed here with numpy from the
fakes' pixel formulas (tests/platform/fakevendorpattern.h), not by the
engine.

  vendor_fixtures.py slidebook OUTDIR FIXTURE   FIXTURE: {"name": "scan.sld",
      "captures": [{"width", "height", "planes", "timePoints", "channels",
      "indices", ...}], ...}; writes OUTDIR/<name> and OUTDIR/source.npy
      (capture 0: frames, z, y, x[, channels]) and OUTDIR/planes/plane_NNN.tif
      (frame 0, channel 0) by tifffile
  vendor_fixtures.py olympus OUTDIR FIXTURE     FIXTURE: {"name": "image.oir",
      "width", "height", "planes", "frames", "channels": [ids], "depth"};
      writes OUTDIR/<name> and OUTDIR/source.npy (every enabled channel)
Prints the path of the file written for the library.
"""
import json
import os
import sys

import numpy as np


def slidebook_sample(capture, index, t, z, c, x, y):
    return (capture * 5003 + index * 1009 + t * 257 + z * 31 + c * 7919 + y * 101 + x * 3 + 1) & 0xFFFF


def olympus_sample(id_sum, k, z, t, x, y):
    return (id_sum * 7919 + k * 131 + z * 31 + t * 1009 + y * 17 + x * 3 + 1) & 0xFFFFFFFF


def write_slidebook(outdir, fixture):
    name = fixture.pop("name")
    path = os.path.join(outdir, name)
    with open(path, "w") as f:
        json.dump(fixture, f)
    c0 = fixture["captures"][0]
    w, h = c0["width"], c0["height"]
    planes, frames = c0.get("planes", 1), c0.get("timePoints", 1)
    channels, last = c0.get("channels", 1), c0.get("indices", 1) - 1
    y, x = np.mgrid[0:h, 0:w]
    data = np.zeros((frames, planes, h, w, channels), dtype=np.uint16)
    for t in range(frames):
        for z in range(planes):
            for c in range(channels):
                data[t, z, :, :, c] = slidebook_sample(0, last, t, z, c, x, y)
    np.save(os.path.join(outdir, "source.npy"), data[..., 0] if channels == 1 else data)
    import tifffile

    os.makedirs(os.path.join(outdir, "planes"), exist_ok=True)
    for z in range(planes):
        tifffile.imwrite(os.path.join(outdir, "planes", "plane_%03d.tif" % z), data[0, z, :, :, 0])
    return path


def write_olympus(outdir, fixture):
    name = fixture["name"]
    w, h = fixture["width"], fixture["height"]
    planes, frames = fixture.get("planes", 1), fixture.get("frames", 1)
    ids, depth = fixture["channels"], fixture.get("depth", 2)
    axes = [{"name": "ZSTACK", "start": 0, "end": planes - 1, "step": 1, "maxSize": planes}]
    if frames > 1:
        axes.append({"name": "TIMELAPSE", "start": 0, "end": frames - 1, "step": 1, "maxSize": frames})
    script = {"area": {"ImageSize": [w, h], "axes": axes, "enabled": ids,
                       "channelInfo": {i: {"name": "ch " + i, "depth": depth} for i in ids}}}
    path = os.path.join(outdir, name)
    with open(path, "w") as f:
        json.dump(script, f)
    dtype = {1: np.uint8, 2: np.uint16, 4: np.uint32}[depth]
    y, x = np.mgrid[0:h, 0:w]
    kept = ids[:4]
    data = np.zeros((frames, planes, h, w, len(kept)), dtype=dtype)
    for t in range(frames):
        for z in range(planes):
            for c, i in enumerate(kept):
                sample = olympus_sample(sum(ord(u) for u in i), 0, z, t, x, y)
                data[t, z, :, :, c] = (sample & ((1 << (8 * depth)) - 1)).astype(dtype)
    np.save(os.path.join(outdir, "source.npy"), data[..., 0] if len(kept) == 1 else data)
    return path


def main():
    mode, outdir, fixture = sys.argv[1], sys.argv[2], json.loads(sys.argv[3])
    os.makedirs(outdir, exist_ok=True)
    if mode == "slidebook":
        print(write_slidebook(outdir, fixture))
    elif mode == "olympus":
        print(write_olympus(outdir, fixture))
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
