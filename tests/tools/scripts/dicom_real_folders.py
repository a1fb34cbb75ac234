#!/usr/bin/python3
"""Folders of real DICOM files from pydicom's own test data, for the series
discovery cases that only real folders showed, and the voxels the conversion
of each must store, decoded by pydicom (GDCM for JPEG).

Usage: dicom_real_folders.py OUTDIR

  OUTDIR/tie    one series number holding two 12-bit unsigned JPEG files and
                two 16-bit signed JPEG 2000 files (a tie of two sample
                layouts), beside a file of another study;
                OUTDIR/tie.npy the JPEG pair as the conversion stores it,
                OUTDIR/tie-j2k.npy JPEG2000.dcm (its pair's other file
                repeats its slice with a code stream no decoder reads)
  OUTDIR/copy   MR_small.dcm and MR_truncated.dcm, a copy of its slice cut
                short (same Instance Number and Image Position), beside a
                file of another study; OUTDIR/copy.npy MR_small's voxels
  OUTDIR/inplace  every file of pydicom's test folder, linked: many series,
                many files that cannot be read or whose series cannot be
                told; JPEG2000.dcm and JPEG-lossy.dcm convert to tie-j2k.npy
                and tie.npy from there
  OUTDIR/padded MR_small_padded.dcm, whose pixel data runs 128 zero bytes
                past the image; OUTDIR/padded.npy its voxels
  OUTDIR/deflated image_dfl.dcm (Deflated Explicit VR Little Endian);
                OUTDIR/deflated.npy its voxels
Prints "ok", or "skip: ..." when pydicom's test files are not installed.
"""
import os
import shutil
import sys

import numpy as np

DATA = "/usr/lib/python3/dist-packages/pydicom/data/test_files"
FOLDERS = {
    "tie": ["JPEG-lossy.dcm", "JPGExtended.dcm", "JPEG2000.dcm", "JPEG2000-embedded-sequence-delimiter.dcm",
            "CT_small.dcm"],
    "copy": ["MR_small.dcm", "MR_truncated.dcm", "CT_small.dcm"],
    "padded": ["MR_small_padded.dcm"],
    "deflated": ["image_dfl.dcm"],
}
# The files that make up the converted volume, in Instance Number and then
# name order.
KEPT = {"tie": ["JPEG-lossy.dcm", "JPGExtended.dcm"], "tie-j2k": ["JPEG2000.dcm"], "copy": ["MR_small.dcm"],
        "padded": ["MR_small_padded.dcm"], "deflated": ["image_dfl.dcm"]}


def stored(ds):
    """The slice as the DICOM reader stores it: signed samples raised by the
    most negative value, 12 stored bits widened to 16 by 65535 / 4095."""
    pixels = ds.pixel_array.astype(np.int64)
    if int(ds.PixelRepresentation) == 1:
        pixels -= min(int(pixels.min()), 0)
    if int(ds.BitsStored) == 12:
        pixels = np.floor(pixels.astype(np.float32) * np.float32(16.003662109375)).astype(np.int64)
    return pixels.astype(np.uint16 if int(ds.BitsAllocated) == 16 else np.uint8)


def main():
    out = sys.argv[1]
    missing = [n for names in FOLDERS.values() for n in names if not os.path.exists(os.path.join(DATA, n))]
    if missing:
        print("skip: pydicom's test files lack %s" % ", ".join(missing))
        return
    import pydicom
    from pydicom.pixel_data_handlers import gdcm_handler, numpy_handler

    pydicom.config.pixel_data_handlers = [numpy_handler, gdcm_handler]
    for folder, names in FOLDERS.items():
        os.makedirs(os.path.join(out, folder), exist_ok=True)
        for name in names:
            shutil.copy(os.path.join(DATA, name), os.path.join(out, folder, name))
    inplace = os.path.join(out, "inplace")
    os.makedirs(inplace, exist_ok=True)
    for name in sorted(os.listdir(DATA)):
        os.symlink(os.path.join(DATA, name), os.path.join(inplace, name))
    for volume, names in KEPT.items():
        slices = [stored(pydicom.dcmread(os.path.join(DATA, name))) for name in names]
        np.save(os.path.join(out, volume + ".npy"), np.stack(slices)[np.newaxis])
    print("ok")


if __name__ == "__main__":
    main()
