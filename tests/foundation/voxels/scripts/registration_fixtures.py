#!/usr/bin/python3
"""Writes the image series of the registration tests into OUTDIR.

Usage:
  registration_fixtures.py OUTDIR

Series (each a list of files, one plane per file unless named otherwise):
  tiff8    three 6 x 5 planes of 8-bit samples (tifffile)
  png16    three 6 x 5 planes of 16-bit samples (Pillow)
  dicom16  three 6 x 5 slices of signed 16-bit samples with a private tag
           block (pydicom); the first slice holds -32768, 0 and 32767
  nifti32  one 6 x 5 x 3 volume of 32-bit floats (nibabel)
  tiff16   one 6 x 5 x 3 volume as a multi-page TIFF of 16-bit samples
Bad series: a size that differs, a sample type that differs, an RGB plane,
a file that is no image, a file that does not exist, several files of a
volume each, and a MetaImage and a PNG whose headers claim far more samples
than their files hold.

Each series' samples as read go to <name>.raw (x fastest, then y, then z,
little-endian) and manifest.json lists files, sample type, size and the raw
file for the tests.
"""
import json
import os
import struct
import sys
import zlib

import nibabel
import numpy as np
import pydicom
import tifffile
from PIL import Image
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

CT_IMAGE_STORAGE = "1.2.840.10008.5.1.4.1.1.2"
DEPTH, HEIGHT, WIDTH = 3, 5, 6


def volume(dtype, low, high, seed):
    rng = np.random.default_rng(seed)
    if np.issubdtype(dtype, np.floating):
        return rng.uniform(low, high, (DEPTH, HEIGHT, WIDTH)).astype(dtype)
    return rng.integers(low, high, (DEPTH, HEIGHT, WIDTH), endpoint=True).astype(dtype)


def write_dicom(path, plane, z):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CT_IMAGE_STORAGE
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.preamble = b"\0" * 128
    ds.is_little_endian = True
    ds.is_implicit_VR = False
    ds.SOPClassUID = CT_IMAGE_STORAGE
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "CT"
    ds.PatientName = "Registration^Test"
    ds.StudyInstanceUID = "1.2.826.0.1.3680043.8.498.11"
    ds.SeriesInstanceUID = "1.2.826.0.1.3680043.8.498.12"
    ds.InstanceNumber = z + 1
    ds.ImagePositionPatient = [0.0, 0.0, float(z)]
    ds.ImageOrientationPatient = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
    ds.PixelSpacing = [1.0, 1.0]
    ds.SliceThickness = 1.0
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows = HEIGHT
    ds.Columns = WIDTH
    ds.BitsAllocated = 16
    ds.BitsStored = 16
    ds.HighBit = 15
    ds.PixelRepresentation = 1
    block = ds.private_block(0x0009, "VOXMIRA TEST", create=True)
    block.add_new(0x01, "LO", "vendor value %d" % z)
    block.add_new(0x02, "US", 1234)
    ds.PixelData = plane.astype("<i2").tobytes()
    ds.save_as(path, write_like_original=False)


def main(outdir):
    manifest = {"series": {}, "bad": {}}

    def record(name, files, pixel_id, samples):
        samples.astype(samples.dtype.newbyteorder("<")).tofile(os.path.join(outdir, name + ".raw"))
        manifest["series"][name] = {
            "files": [os.path.join(outdir, f) for f in files],
            "pixelId": pixel_id,
            "size": [WIDTH, HEIGHT, DEPTH],
            "raw": os.path.join(outdir, name + ".raw"),
        }

    tiff8 = volume(np.uint8, 0, 255, 1)
    names = []
    for z in range(DEPTH):
        names.append("tiff8_%d.tif" % z)
        tifffile.imwrite(os.path.join(outdir, names[-1]), tiff8[z])
    record("tiff8", names, 1, tiff8)

    png16 = volume(np.uint16, 100, 60000, 2)
    names = []
    for z in range(DEPTH):
        names.append("png16_%d.png" % z)
        Image.fromarray(png16[z]).save(os.path.join(outdir, names[-1]))
    record("png16", names, 3, png16)

    dicom16 = volume(np.int16, -2000, 2000, 3)
    dicom16[0, 0, 0:3] = [-32768, 0, 32767]
    names = []
    for z in range(DEPTH):
        names.append("dicom16_%d.dcm" % z)
        write_dicom(os.path.join(outdir, names[-1]), dicom16[z], z)
    record("dicom16", names, 2, dicom16)

    nifti32 = volume(np.float32, -5.0, 7.0, 4)
    # nibabel's arrays are indexed x, y, z.
    nibabel.save(nibabel.Nifti1Image(np.ascontiguousarray(nifti32.transpose(2, 1, 0)), np.eye(4)),
                 os.path.join(outdir, "nifti32.nii"))
    record("nifti32", ["nifti32.nii"], 8, nifti32)

    tiff16 = volume(np.uint16, 0, 4000, 5)
    tifffile.imwrite(os.path.join(outdir, "tiff16.tif"), tiff16, photometric="minisblack")
    record("tiff16", ["tiff16.tif"], 3, tiff16)

    # Bad series, each with the file the message must name.
    tifffile.imwrite(os.path.join(outdir, "wide.tif"), np.zeros((HEIGHT, WIDTH + 1), np.uint8))
    tifffile.imwrite(os.path.join(outdir, "sixteen.tif"), np.zeros((HEIGHT, WIDTH), np.uint16))
    Image.fromarray(np.zeros((HEIGHT, WIDTH, 3), np.uint8), "RGB").save(os.path.join(outdir, "rgb.png"))
    with open(os.path.join(outdir, "notimage.tif"), "w") as out:
        out.write("this is not an image\n")
    # Headers that claim far more samples than their files hold.
    with open(os.path.join(outdir, "huge.mhd"), "w") as out:
        out.write("ObjectType = Image\nNDims = 3\nDimSize = 100000 100000 100\nElementType = MET_USHORT\n"
                  "ElementDataFile = huge.raw\n")
    with open(os.path.join(outdir, "huge.raw"), "wb") as out:
        out.write(bytes(10))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    with open(os.path.join(outdir, "huge.png"), "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 60000, 60000, 16, 0, 0, 0, 0)) +
                  chunk(b"IDAT", zlib.compress(bytes(64))) + chunk(b"IEND", b""))
    first = manifest["series"]["tiff8"]["files"]
    bad = {
        "size": (first + [os.path.join(outdir, "wide.tif")], "wide.tif"),
        "type": (first + [os.path.join(outdir, "sixteen.tif")], "sixteen.tif"),
        "rgb": ([os.path.join(outdir, "rgb.png")], "rgb.png"),
        "notimage": ([os.path.join(outdir, "notimage.tif")], "notimage.tif"),
        "missing": (first[:1] + [os.path.join(outdir, "missing.tif")], "missing.tif"),
        "volumes": ([os.path.join(outdir, "tiff16.tif")] * 2, "tiff16.tif"),
        "hugemetaimage": ([os.path.join(outdir, "huge.mhd")], "huge.mhd"),
        "hugepng": ([os.path.join(outdir, "huge.png")], "huge.png"),
    }
    for name, (files, named) in bad.items():
        manifest["bad"][name] = {"files": files, "named": named}

    with open(os.path.join(outdir, "manifest.json"), "w") as out:
        json.dump(manifest, out, indent=1)


if __name__ == "__main__":
    main(sys.argv[1])
