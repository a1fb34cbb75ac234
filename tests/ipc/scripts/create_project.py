#!/usr/bin/python3
"""Fixtures and independent checks for the project creation command.

  create_project.py tiffs DIR PREFIX COUNT WIDTH HEIGHT SEED
      writes COUNT single-page uint16 TIFF files DIR/PREFIX000.tif, ... with
      tifffile (random samples over the whole 16-bit range, resolution 4 x 2
      pixels per unit, no unit), and prints the first file's path
  create_project.py pngs DIR COUNT
      writes COUNT 8-bit grey PNG files DIR/png000.png, ... with PIL and
      prints the first file's path
  create_project.py voxels VOLUME DEPTH FILE...
      the project's volume file against the files read with tifffile, one
      slice per file in the order given; with DEPTH 8 the model keeps the
      high byte of each sample (v >> 8); checked block by block by the
      conversion oracle of the conversion tests
  create_project.py library INDEX NAME PATH DATATYPE
      the volume library index read with json: the project's record must be
      of type "dense", at PATH, of DATATYPE, with "signed" 2 (unknown), local
      and not mandatory
  create_project.py nolibrary INDEX NAME
      the index holds no project NAME
  create_project.py meta ARCHIVE X Y Z [DEFAULT~TEXT ...]
      the metadata archive unzipped with zipfile and opened with plyvel: the
      voxel size record holds the float32 values X, Y, Z, and no render
      default that an optical model, window or contrast of the source would
      write exists but those named (each by its key's suffix, e.g.
      renders::MultipurposeShader::enabledOptions), each holding TEXT

Prints "OK" (or the oracle's "ok ..." line) and exits 0, else prints
"FAIL: <reason>" and exits 1.
"""
import json
import os
import struct
import sys
import tempfile
import zipfile

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "foundation", "voxels", "scripts"))

# What ApplyWindowDefaults, ApplyContrastDefaults, ApplyAbsorptionModel and
# ApplyMIPModel of the project store write (after the experiment's prefix).
RENDER_DEFAULTS = [
    "renders::MultipurposeShader::enabledOptions",
    "renders::MultipurposeShader::u_opacity",
    "renders::MultipurposeShader::u_contrast",
    "renders::MultipurposeShader::u_channelContrasts",
    "renders::MultipurposeShader::u_threshold",
    "renders::MultipurposeShader::u_select",
    "renders::MultipurposeShader::u_channelWindowsLow",
    "renders::MultipurposeShader::u_channelWindowsHigh",
    "renders::MultipurposeShader::u_channelThresholdsLow",
]


def fail(message):
    print("FAIL: " + message)
    sys.exit(1)


def write_tiffs(folder, prefix, count, width, height, seed):
    import tifffile
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(seed)
    paths = []
    for index in range(count):
        plane = rng.integers(0, 65536, size=(height, width), dtype=np.uint16)
        path = os.path.join(folder, "%s%03d.tif" % (prefix, index))
        tifffile.imwrite(path, plane, resolution=(4, 2), resolutionunit=1)
        paths.append(path)
    print(paths[0])


def write_pngs(folder, count):
    from PIL import Image
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(7)
    paths = []
    for index in range(count):
        plane = rng.integers(0, 256, size=(16, 24), dtype=np.uint8)
        path = os.path.join(folder, "png%03d.png" % index)
        Image.fromarray(plane, mode="L").save(path)
        paths.append(path)
    print(paths[0])


def check_voxels(volume, depth, files):
    import tifffile
    import conversion_oracle
    planes = []
    for path in files:
        with tifffile.TiffFile(path) as tif:
            if len(tif.pages) != 1:
                fail("%s has %d pages" % (path, len(tif.pages)))
            planes.append(tif.pages[0].asarray())
    stack = np.stack(planes)
    if stack.dtype != np.uint16:
        fail("the fixture is %s, not uint16" % stack.dtype)
    if depth == 8:
        stack = (stack >> 8).astype(np.uint8)
        code = "u1"
    else:
        code = "u2"
    z, y, x = stack.shape
    with tempfile.TemporaryDirectory() as folder:
        raw = os.path.join(folder, "model.raw")
        stack.astype(stack.dtype.newbyteorder("<")).tofile(raw)
        conversion_oracle.check(volume, "raw:%s:%d,%d,%d:1:1:%s" % (raw, x, y, z, code), False)


def library_record(index, name):
    with open(index, encoding="utf-8") as f:
        document = json.load(f)
    projects = document.get("Projects") or {}
    return projects.get(name)


def check_library(index, name, path, data_type):
    record = library_record(index, name)
    if record is None:
        fail("the index has no project %s" % name)
    expected = {"name": name, "path": path, "type": "dense", "dataType": data_type, "signed": 2,
                "local": True, "mandatory": False}
    for key, value in expected.items():
        if record.get(key) != value:
            fail("%s of %s is %r, not %r" % (key, name, record.get(key), value))
    print("OK")


def check_no_library(index, name):
    if library_record(index, name) is not None:
        fail("the index holds a project %s" % name)
    print("OK")


def check_meta(archive, size, expected_defaults=()):
    import plyvel
    with zipfile.ZipFile(archive) as z, tempfile.TemporaryDirectory() as folder:
        z.extractall(folder)
        db = plyvel.DB(folder, create_if_missing=False)
        stored = dict(db.iterator())
        db.close()
    value = stored.get(b"voxelSize")
    if value is None:
        fail("no voxel size record")
    if len(value) != 12:
        fail("the voxel size record holds %d bytes" % len(value))
    got = struct.unpack("<3f", value)
    want = tuple(float(np.float32(v)) for v in size)
    if got != want:
        fail("voxel size %s, expected %s" % (got, want))
    expected = dict(entry.split("~", 1) for entry in expected_defaults)
    found = set()
    for key in stored:
        text = key.decode("utf-8", "replace")
        for suffix in RENDER_DEFAULTS:
            if not text.endswith("::" + suffix):
                continue
            if suffix not in expected:
                fail("a render default was written: %s = %r" % (text, stored[key]))
            if expected[suffix].encode() not in stored[key]:
                fail("the render default %s = %r lacks %r" % (text, stored[key], expected[suffix]))
            found.add(suffix)
    for suffix in expected:
        if suffix not in found:
            fail("no render default %s was written" % suffix)
    print("OK")


def main(argv):
    if len(argv) < 2:
        fail("usage: see the module's text")
    command, args = argv[1], argv[2:]
    if command == "tiffs" and len(args) == 6:
        write_tiffs(args[0], args[1], int(args[2]), int(args[3]), int(args[4]), int(args[5]))
    elif command == "pngs" and len(args) == 2:
        write_pngs(args[0], int(args[1]))
    elif command == "voxels" and len(args) >= 3:
        check_voxels(args[0], int(args[1]), args[2:])
    elif command == "library" and len(args) == 4:
        check_library(*args)
    elif command == "nolibrary" and len(args) == 2:
        check_no_library(*args)
    elif command == "meta" and len(args) >= 4:
        check_meta(args[0], [float(v) for v in args[1:4]], args[4:])
    else:
        fail("usage: see the module's text")


if __name__ == "__main__":
    main(sys.argv)
