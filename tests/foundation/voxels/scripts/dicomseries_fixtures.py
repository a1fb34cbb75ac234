#!/usr/bin/python3
"""Writes small DICOM files for the image-series discovery tests with pydicom.

Usage:
  dicomseries_fixtures.py OUTDIR SPEC

SPEC is a JSON list; each entry writes one file OUTDIR/<name> and may hold:
  "study"        Study ID (0020,0010) text, written as given (pydicom pads an
                 odd length with one space, as the standard asks)
  "series"       Series Number (0020,0011); left out when absent
  "instance"     Instance Number (0020,0013); left out when absent
  "description"  Series Description (0008,103E)
  "fill"         the value of every pixel (16-bit unsigned, 4 x 3 pixels)
  "z"            the z of Image Position (Patient)
  "implicit"     true for implicit VR little endian (default explicit)
  "rows"         Rows (default 3); "bits" Bits Stored (default 16)
  "cut"          "pixels": the file ends 2 bytes before its pixel data does;
                 "position": it ends inside Image Position (Patient), after
                 the Instance Number
  "syntax"       true: the transfer syntax UID is replaced by one no reader
                 knows (of the same length), so the data set cannot be read

Every file is a Part-10 CT image, so any DICOM reader can check it.
"""
import json
import sys

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, ImplicitVRLittleEndian, generate_uid

CT_IMAGE_STORAGE = "1.2.840.10008.5.1.4.1.1.2"
ROWS, COLUMNS = 3, 4
UNKNOWN_SYNTAX = b"1.2.3.4.5.6.7.8.9.1\0"


def write(outdir, entry):
    implicit = bool(entry.get("implicit", False))
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = CT_IMAGE_STORAGE
    meta.MediaStorageSOPInstanceUID = generate_uid()
    meta.TransferSyntaxUID = ImplicitVRLittleEndian if implicit else ExplicitVRLittleEndian

    ds = Dataset()
    ds.file_meta = meta
    ds.preamble = b"\0" * 128
    ds.is_little_endian = True
    ds.is_implicit_VR = implicit
    ds.SOPClassUID = CT_IMAGE_STORAGE
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.Modality = "CT"
    ds.PatientName = "Series^Test"
    ds.StudyInstanceUID = "1.2.826.0.1.3680043.8.498.1"
    ds.SeriesInstanceUID = "1.2.826.0.1.3680043.8.498.2.%s" % entry.get("series", 0)
    if "study" in entry:
        ds.StudyID = entry["study"]
    if "series" in entry:
        ds.SeriesNumber = entry["series"]
    if "instance" in entry:
        ds.InstanceNumber = entry["instance"]
    if "description" in entry:
        ds.SeriesDescription = entry["description"]
    ds.ImagePositionPatient = [0.0, 0.0, float(entry.get("z", 0.0))]
    ds.ImageOrientationPatient = [1.0, 0.0, 0.0, 0.0, 1.0, 0.0]
    ds.PixelSpacing = [1.0, 1.0]
    ds.SliceThickness = 1.0
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    rows = int(entry.get("rows", ROWS))
    ds.Rows = rows
    ds.Columns = COLUMNS
    ds.BitsAllocated = 16
    ds.BitsStored = int(entry.get("bits", 16))
    ds.HighBit = ds.BitsStored - 1
    ds.PixelRepresentation = 0
    pixels = np.full((rows, COLUMNS), int(entry.get("fill", 0)), dtype="<u2")
    ds.PixelData = pixels.tobytes()
    path = outdir + "/" + entry["name"]
    ds.save_as(path, write_like_original=False)
    damage(path, entry)
    if "cut" in entry or "syntax" in entry:
        return

    # Read back with pydicom so that a fixture the tests rely on is known to
    # be a valid file with the attributes asked for.
    check = pydicom.dcmread(path)
    if "instance" in entry and int(check.InstanceNumber) != int(entry["instance"]):
        raise SystemExit("instance number not written")


def damage(path, entry):
    with open(path, "rb") as f:
        data = f.read()
    if entry.get("syntax"):
        syntax = ExplicitVRLittleEndian.encode() + b"\0"
        assert len(syntax) == len(UNKNOWN_SYNTAX) and data.count(syntax) == 1
        data = data.replace(syntax, UNKNOWN_SYNTAX)
    ds = pydicom.dcmread(path)
    if entry.get("cut") == "pixels":
        data = data[:len(data) - 2]
    elif entry.get("cut") == "position":
        at = ds.get_item(0x00200032).value_tell
        assert ds.get_item(0x00200013).value_tell < at
        data = data[:at + 2]
    with open(path, "wb") as f:
        f.write(data)


def main():
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    outdir, spec = sys.argv[1], json.loads(sys.argv[2])
    for entry in spec:
        write(outdir, entry)


if __name__ == "__main__":
    main()
