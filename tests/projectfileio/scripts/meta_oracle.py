#!/usr/bin/python3
"""Reads a closed metadata database with LevelDB's own Python binding and
checks the records that the project's metadata operations wrote, byte for
byte, against encodings built here with struct (little-endian, no padding).

  meta_oracle.py properties DB   the project properties and DVID fields
  meta_oracle.py render DB       the render defaults of experiment "default"
  meta_oracle.py services DB BLOCK TYPE CHANNELS
                                 the handle's project-wide records; BLOCK is
                                 the root block's raw bytes (rows packed),
                                 TYPE one of u8, u16, u32

Exit status 0 when every record matches; the differences are printed.
"""
import hashlib
import re
import struct
import sys

import numpy
import plyvel


def s(text):
    data = text.encode("utf-8") if isinstance(text, str) else text
    return struct.pack("<i", len(data)) + data


def f(*values):
    return struct.pack("<" + "f" * len(values), *values)


REGISTRY = {b"::dirs::default": s("default")}

PROPERTIES = {
    **REGISTRY,
    b"::dirs::e1": s("e1"),
    b"currentExp": s("e1"),
    b"citation": s("Doe et al. (2024)"),
    b"blockHash": s("ab" * 32),
    b"acquisitionCoordinate": f(1.5, -2.0, 3.25),
    b"liveDirectory": s("/scope/run 1"),
    b"liveFilesPerImage": struct.pack("<i", 12),
    b"grayLevelDensityRatio": f(0.25),
    b"sampleWeight": f(2.5),
    b"useDensityRatio": b"\x01",
    b"originalImageDimensions": struct.pack("<iii", 1000, 2000, 3),
    b"medianFilterSize": struct.pack("<H", 5),
    b"e1::dvid_server": s("http://dvid:8000"),
    b"e1::dvid_uuid": s("a1b2"),
    b"e1::dvid_datatypename": s("grayscale"),
}

RENDER_PREFIX = b"default::renders::MultipurposeShader::"
RENDER = {
    **REGISTRY,
    b"currentExp": s("default"),
    RENDER_PREFIX + b"u_channelWindowsLow": s("-3 -2 -4.0 -4.0"),
    RENDER_PREFIX + b"u_channelWindowsHigh": s("-1 0 -4.0 -4.0"),
    RENDER_PREFIX + b"u_channelThresholdsLow": s("-3 -2 -4.0 -4.0"),
    RENDER_PREFIX + b"u_channelContrasts": s("1.5 2.5 1.0 1.0"),
    RENDER_PREFIX + b"enabledOptions": s("MAXPROJECTION "),
    RENDER_PREFIX + b"u_opacity": s("0.693147"),
}


def compare(stored, expected):
    problems = []
    for key in sorted(set(stored) | set(expected)):
        if stored.get(key) != expected.get(key):
            problems.append("%r: stored %r, expected %r" % (key, stored.get(key), expected.get(key)))
    return problems


def histogram(block, dtype, channels):
    """256 bins of the top byte of every sample per channel, each channel
    scaled by its largest count over bins 1 to 255 (at least 1), in single
    precision as the engine computes it."""
    samples = numpy.frombuffer(block, dtype=dtype).reshape(-1, channels)
    shift = 8 * (samples.dtype.itemsize - 1)
    counts = numpy.zeros((256, 4), dtype=numpy.uint64)
    for c in range(channels):
        top = (samples[:, c].astype(numpy.uint64) >> numpy.uint64(shift)).astype(numpy.int64)
        counts[:, c] = numpy.bincount(top, minlength=256)
    largest = numpy.maximum(counts[1:].max(axis=0), 1)
    scale = numpy.float32(1.0) / largest.astype(numpy.float32)
    return (counts.astype(numpy.float32) * scale).astype(numpy.float32)


def services(stored, block_path, type_name, channels):
    with open(block_path, "rb") as handle:
        block = handle.read()
    dtype = {"u8": "<u1", "u16": "<u2", "u32": "<u4"}[type_name]
    hist = histogram(block, dtype, channels)
    matrix = [c * 4 + r + 0.5 for c in range(4) for r in range(4)]
    expected = {
        **REGISTRY,
        b"voxelSize": f(0.5, 0.5, 2.0),
        b"voxelUnit": s(b"\xb5m"),
        b"NIfTIAffineTransform": f(*matrix),
        b"DCMBiasAndScale": f(-1024.0, 1.0, 0.0, 0.0),
        b"blockHash": s(hashlib.sha256(block).hexdigest()),
        b"estimatedHistogram": struct.pack("<i", 256) + hist.astype("<f4").tobytes(),
    }
    problems = []
    stamp = stored.pop(b"creationTimestamp", None)
    if stamp is None or not re.fullmatch(rb"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ", stamp[4:]) or \
            struct.unpack("<i", stamp[:4])[0] != len(stamp) - 4:
        problems.append("creationTimestamp: %r" % (stamp,))
    return problems + compare(stored, expected)


def main():
    case, path = sys.argv[1], sys.argv[2]
    db = plyvel.DB(path, create_if_missing=False)
    stored = dict(db.iterator())
    db.close()
    if case == "properties":
        problems = compare(stored, PROPERTIES)
    elif case == "render":
        problems = compare(stored, RENDER)
    elif case == "services":
        problems = services(stored, sys.argv[3], sys.argv[4], int(sys.argv[5]))
    else:
        problems = ["unknown case " + case]
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
