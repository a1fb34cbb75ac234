#!/usr/bin/python3
"""What the DICOM reader must make of every DICOM file that Debian's
python3-pydicom ships.

Usage: dicom_pydicom_sweep.py <folder>

Writes manifest.json with one entry per file:
  expect "match": a transfer syntax the reader reads, pixels pydicom (with
          python3-gdcm for JPEG 2000, or dcmdjpeg for JPEG) decodes, and a
          sample format the reader delivers; the planes after the reader's
          own transforms are written as raw files
  expect "empty": the reader must answer an empty description (a syntax
          outside its table, JPEG-LS which no registered decoder reads,
          or a sample format it refuses, or uncompressed pixel data longer
          than the image by a frame or more, or by sample values)
  expect "any":   files without pixel data or that pydicom itself cannot
          decode; the reader must only not crash
"""
import glob
import json
import os
import sys

import numpy as np
import pydicom

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import dicom_fixtures  # noqa: E402

ROOT = os.path.join(os.path.dirname(pydicom.__file__), "data", "test_files")
TABLE = {
    "1.2.840.10008.1.2", "1.2.840.10008.1.2.1", "1.2.840.10008.1.2.2", "1.2.840.10008.1.2.1.99",
    "1.2.840.10008.1.2.4.50", "1.2.840.10008.1.2.4.51", "1.2.840.10008.1.2.4.55",
    "1.2.840.10008.1.2.4.57", "1.2.840.10008.1.2.4.58", "1.2.840.10008.1.2.4.70",
    "1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.4.81",
    "1.2.840.10008.1.2.4.90", "1.2.840.10008.1.2.4.91",
}
JPEG_LS = {"1.2.840.10008.1.2.4.80", "1.2.840.10008.1.2.4.81"}


def candidates():
    for path in sorted(glob.glob(os.path.join(ROOT, "**", "*"), recursive=True)):
        if os.path.isfile(path) and not path.endswith((".txt", ".json", ".dump", ".gz", ".py")):
            yield path


def classify(path, folder, index):
    entry = {"file": path, "expect": "any"}
    try:
        ds = pydicom.dcmread(path, force=True)
    except Exception as error:  # noqa: BLE001 - pydicom's own failure is the answer
        entry["why"] = "pydicom cannot read: %s" % error
        return entry
    meta = getattr(ds, "file_meta", None)
    syntax = meta.get("TransferSyntaxUID") if meta is not None else None
    if "PixelData" not in ds or "Rows" not in ds:
        entry["why"] = "no pixel data"
        return entry
    if syntax is None:
        if not (ds.is_implicit_VR and ds.is_little_endian):
            entry["why"] = "no meta group, not implicit VR little endian"
            return entry
    elif syntax not in TABLE:
        entry["expect"] = "empty"
        entry["why"] = "transfer syntax %s outside the table" % syntax
        return entry
    if syntax in JPEG_LS:
        entry["expect"] = "empty"
        entry["why"] = "JPEG-LS has no registered decoder"
        return entry
    allocated = int(ds.get("BitsAllocated", 0))
    samples = int(ds.get("SamplesPerPixel", 1))
    if allocated not in (8, 16) or samples not in (1, 3):
        entry["expect"] = "empty"
        entry["why"] = "%d bits allocated, %d samples: refused" % (allocated, samples)
        return entry
    if syntax is not None and not syntax.is_compressed and \
            ds.get("PhotometricInterpretation", "") == "YBR_FULL_422":
        entry["expect"] = "empty"
        entry["why"] = "subsampled YBR_FULL_422 samples are not read"
        return entry
    if syntax is not None and not syntax.is_compressed:
        frames = int(ds.get("NumberOfFrames", 1) or 1)
        needed = (int(ds.Rows) * int(ds.Columns) * frames * allocated * samples + 7) // 8
        frame = needed // frames
        excess = ds.PixelData[needed:]
        # Zeros short of a frame are padding that pydicom passes over too.
        padding = len(excess) < frame and not any(excess)
        if len(ds.PixelData) > needed + 1 and not padding:
            entry["expect"] = "empty"
            entry["why"] = "%d bytes of pixel data, more than the %d the image needs and a padding byte" % (
                len(ds.PixelData), needed)
            return entry
    try:
        decoded, array, _ = dicom_fixtures.decoded_frames(path)
    except Exception as error:  # noqa: BLE001
        entry["why"] = "pydicom cannot decode: %s" % error
        return entry
    if syntax is not None:
        decoded.file_meta.TransferSyntaxUID = syntax
        if syntax.is_compressed:
            decoded.PixelData = ds.PixelData
    if syntax is not None and syntax.startswith("1.2.840.10008.1.2.4.9"):
        # The reader follows the codestream's precision and size, but the
        # data set's signedness (as pydicom's JPEG 2000 correction does).
        data = ds.PixelData
        siz = data.find(b"\xff\x4f\xff\x51")
        ssiz = data[siz + 42]
        precision = (ssiz & 0x7F) + 1
        width = int.from_bytes(data[siz + 8:siz + 12], "big") - int.from_bytes(data[siz + 16:siz + 20], "big")
        height = int.from_bytes(data[siz + 12:siz + 16], "big") - int.from_bytes(data[siz + 20:siz + 24], "big")
        if precision > 16 or \
                (precision > 8) != (allocated == 16) or (width, height) != (int(ds.Columns), int(ds.Rows)):
            entry["why"] = "JPEG 2000 codestream disagrees with the data set"
            return entry
    frames = array.shape[0]
    shift = 0
    if int(decoded.PixelRepresentation) == 1:
        shift = min(0, int(array.min()))
    planes = []
    for z in range(frames):
        name = "sweep%d.plane%d.raw" % (index, z)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(dicom_fixtures.transform(array[z], decoded, shift))
        planes.append(name)
    entry.update(expect="match", size=[int(ds.Columns), int(ds.Rows), frames], planes=planes,
                 channels=samples, shift=shift)
    return entry


def main(folder):
    entries = [classify(path, folder, i) for i, path in enumerate(candidates())]
    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(entries, f, indent=1)


if __name__ == "__main__":
    os.makedirs(sys.argv[1], exist_ok=True)
    main(sys.argv[1])
