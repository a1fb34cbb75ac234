#!/usr/bin/python3
"""DICOM fixtures and their expected values, for the DICOM reader tests.

Usage: dicom_fixtures.py <mode> <folder>

Files are written with pydicom or made from images with dcmtk's tools
(img2dcm, dcmodify, dcmcjpeg) and gdcm (gdcmconv --j2k). What the engine
must find is taken from pydicom (python3-gdcm decodes JPEG 2000) and from
dcmdjpeg (JPEG), never from the engine, and written to manifest.json; the
planes the reader must deliver are written as raw files (rows packed).

Modes:
  walker  small files in every encoding the tag walker reads, with
          pydicom's pixel data offset and length for each
  series  slice series (uncompressed, JPEG lossless, JPEG baseline,
          JPEG 2000, multi-frame uncompressed, JPEG 2000 and JPEG lossless,
          ties, instance order) with the expected
          order, spacing, rescale, window string, affine and planes
  j2k     raw JPEG 2000 codestreams made with opj_compress
  codecs  one file per folder in each JPEG and JPEG 2000 form the reader
          decodes (dcmcjpeg's 8-bit baseline, 12-bit extended, lossless;
          opj_compress codestreams in one fragment, after an offset table,
          split over fragments, padded to even length, wrapped as JP2),
          with the planes pydicom's GDCM handler decodes and how far a lossy
          codec may stray from them
  damaged five-slice series with one slice cut in its pixel data or in its
          header, in the middle or at the end, and a file that is no DICOM
  mutants single files with the damage fuzzing found (pixel data longer
          than the image, JPEG 2000 codestreams cut short) and the reason
          the reader must give
  fields  single files whose sample layout contradicts itself or the
          frame's own header, and the field the reader must name
"""
import json
import math
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

import numpy as np
import pydicom
from pydicom.dataset import Dataset, FileDataset, FileMetaDataset
from pydicom.encaps import encapsulate
from pydicom.sequence import Sequence
from pydicom.uid import (ExplicitVRBigEndian, ExplicitVRLittleEndian,
                         ImplicitVRLittleEndian, JPEG2000Lossless)

UID_ROOT = "1.2.826.0.1.3680043.8.498.7"
CT_STORAGE = "1.2.840.10008.5.1.4.1.1.2"
SC_STORAGE = "1.2.840.10008.5.1.4.1.1.7"
TWELVE_BIT = np.float32(16.003662109375)


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def new_dataset(syntax, sop_class=CT_STORAGE, instance="1"):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = sop_class
    meta.MediaStorageSOPInstanceUID = UID_ROOT + ".1." + str(zlib.crc32(instance.encode()))
    meta.TransferSyntaxUID = syntax
    meta.ImplementationClassUID = UID_ROOT + ".9"
    ds = FileDataset("x", {}, file_meta=meta, preamble=b"\0" * 128)
    ds.is_little_endian = syntax != ExplicitVRBigEndian
    ds.is_implicit_VR = syntax == ImplicitVRLittleEndian
    ds.SOPClassUID = sop_class
    ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.StudyInstanceUID = UID_ROOT + ".2"
    ds.SeriesInstanceUID = UID_ROOT + ".3"
    return ds


def set_image(ds, pixels, signed=False, stored=None, big_endian=False):
    """pixels: (frames, rows, cols[, samples])."""
    frames = pixels.shape[0]
    samples = pixels.shape[3] if pixels.ndim == 4 else 1
    allocated = pixels.dtype.itemsize * 8
    ds.Rows = pixels.shape[1]
    ds.Columns = pixels.shape[2]
    if frames > 1:
        ds.NumberOfFrames = frames
    ds.SamplesPerPixel = samples
    ds.PhotometricInterpretation = "RGB" if samples == 3 else "MONOCHROME2"
    if samples == 3:
        ds.PlanarConfiguration = 0
    ds.BitsAllocated = allocated
    ds.BitsStored = stored or allocated
    ds.HighBit = ds.BitsStored - 1
    ds.PixelRepresentation = 1 if signed else 0
    order = ">" if big_endian else "<"
    ds.PixelData = pixels.astype(pixels.dtype.newbyteorder(order)).tobytes()
    ds["PixelData"].VR = "OW" if allocated == 16 else "OB"


def add_nested_sequences(ds):
    """Two undefined-length items, the first holding an undefined-length
    sequence of its own, and a defined-length sequence after them."""
    code = Dataset()
    code.CodeValue = "121311"
    code.CodingSchemeDesignator = "DCM"
    code.CodeMeaning = "Localizer"
    first = Dataset()
    first.ReferencedSOPClassUID = CT_STORAGE
    first.ReferencedSOPInstanceUID = UID_ROOT + ".77"
    first.PurposeOfReferenceCodeSequence = Sequence([code])
    first["PurposeOfReferenceCodeSequence"].is_undefined_length = True
    first.is_undefined_length_sequence_item = True
    code.is_undefined_length_sequence_item = True
    second = Dataset()
    second.ReferencedSOPClassUID = CT_STORAGE
    second.ReferencedSOPInstanceUID = UID_ROOT + ".78"
    second.is_undefined_length_sequence_item = True
    ds.ReferencedImageSequence = Sequence([first, second])
    ds["ReferencedImageSequence"].is_undefined_length = True
    empty = Dataset()
    ds.SourceImageSequence = Sequence([empty])
    ds["SourceImageSequence"].is_undefined_length = True


def describe_attributes(ds):
    spacing = [float(v) for v in ds.get("PixelSpacing", [1, 1])]
    position = [float(v) for v in ds.get("ImagePositionPatient", [0, 0, 0])]
    return {
        "columns": int(ds.Columns),
        "rows": int(ds.Rows),
        "frames": int(ds.get("NumberOfFrames", 1)),
        "samples": int(ds.get("SamplesPerPixel", 1)),
        "allocated": int(ds.BitsAllocated),
        "stored": int(ds.BitsStored),
        "signed": int(ds.PixelRepresentation) == 1,
        "spacing": spacing,
        "position": position,
        "series": int(ds.get("SeriesNumber", 0)),
        "instance": int(ds.get("InstanceNumber", 0)) if "InstanceNumber" in ds else None,
        "study_id": ds.get("StudyID", ""),
        "modality": ds.get("Modality", ""),
        "window_center": float(ds.get("WindowCenter", 0)) if "WindowCenter" in ds else 0.0,
        "rescale_intercept": float(ds.get("RescaleIntercept", 0)),
        "rescale_slope": float(ds.get("RescaleSlope", 1)),
    }


def pixel_location(path):
    """Offset and length of the pixel data as pydicom reads them; for
    encapsulated data the offset of the first fragment's bytes."""
    ds = pydicom.dcmread(path, defer_size=None, force=True)
    raw = ds.get_item(0x7FE00010)
    offset = raw.value_tell
    if ds.file_meta.TransferSyntaxUID.is_compressed:
        value = raw.value
        assert value[0:4] == b"\xfe\xff\x00\xe0"
        table = int.from_bytes(value[4:8], "little")
        offset += 8 + table + 8
    else:
        # The element may carry a padding byte beyond the image.
        assert raw.length in (image_bytes(ds), image_bytes(ds) + 1), raw.length
    return offset, image_bytes(ds)


def image_bytes(ds):
    samples = int(ds.get("SamplesPerPixel", 1))
    frames = int(ds.get("NumberOfFrames", 1))
    return int(ds.Rows) * int(ds.Columns) * frames * samples * (int(ds.BitsAllocated) // 8)


def walker(folder):
    manifest = []
    rng = np.random.default_rng(7)

    def base(syntax, name, pixels, signed=False, stored=None, nested=True):
        ds = new_dataset(syntax, instance=str(len(manifest) + 1))
        ds.Modality = "CT"
        ds.StudyID = "STUDY7"
        ds.SeriesNumber = 4
        ds.InstanceNumber = 12
        ds.AcquisitionDate = "20240102"
        ds.StudyDescription = "Walker study"
        ds.SeriesDescription = "Walker series"
        ds.SliceThickness = "2.5"
        ds.SpacingBetweenSlices = "3.0"
        ds.ImagePositionPatient = ["-125.0", "-125.0", "80.5"]
        ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.PixelSpacing = ["0.5", "0.8"]
        ds.WindowCenter = "40"
        ds.WindowWidth = "400"
        ds.RescaleIntercept = "-1024"
        ds.RescaleSlope = "1"
        if nested:
            add_nested_sequences(ds)
        set_image(ds, pixels, signed=signed, stored=stored,
                  big_endian=syntax == ExplicitVRBigEndian)
        return ds

    def record(name, ds=None, encoding=""):
        path = os.path.join(folder, name)
        if ds is not None:
            ds.save_as(path, write_like_original=False)
        check = pydicom.dcmread(path, force=True)
        entry = describe_attributes(check)
        entry["file"] = name
        entry["encoding"] = encoding
        entry["offset"], entry["length"] = pixel_location(path)
        manifest.append(entry)

    pixels16 = rng.integers(0, 4096, size=(1, 16, 20), dtype=np.uint16)
    record("explicit_le.dcm", base(ExplicitVRLittleEndian, "e", pixels16, stored=12), "explicit")
    record("implicit_le.dcm", base(ImplicitVRLittleEndian, "i", pixels16, stored=12), "implicit")
    record("big_endian.dcm", base(ExplicitVRBigEndian, "b", pixels16, stored=12), "big")
    signed = rng.integers(-1024, 2000, size=(1, 16, 20)).astype(np.int16)
    record("signed.dcm", base(ExplicitVRLittleEndian, "s", signed, signed=True, stored=16), "explicit")
    frames8 = rng.integers(0, 256, size=(5, 12, 10), dtype=np.uint8)
    record("multiframe8.dcm", base(ExplicitVRLittleEndian, "m", frames8, nested=False), "explicit")
    rgb = rng.integers(0, 256, size=(1, 9, 7, 3), dtype=np.uint8)
    record("rgb.dcm", base(ExplicitVRLittleEndian, "r", rgb, nested=False), "explicit")

    # The pixel data group's length element in front of the pixel data, and
    # trailing padding after it, so that the pixels end before the file does.
    # pydicom drops group lengths when it writes, so the element is put in
    # front of the pixel data element afterwards; pydicom reads it back.
    for syntax, name, encoding in ((ExplicitVRLittleEndian, "group_length_explicit.dcm", "explicit"),
                                   (ImplicitVRLittleEndian, "group_length_implicit.dcm", "implicit"),
                                   (ExplicitVRBigEndian, "group_length_big.dcm", "big")):
        ds = base(syntax, "g", pixels16, stored=12, nested=False)
        ds.add_new(0xFFFCFFFC, "OB", b"\0" * 16)
        path = os.path.join(folder, name)
        ds.save_as(path, write_like_original=False)
        at = pydicom.dcmread(path, force=True, defer_size=None).get_item(0x7FE00010).value_tell
        at -= 8 if syntax == ImplicitVRLittleEndian else 12
        big = syntax == ExplicitVRBigEndian
        order = ">" if big else "<"
        with open(path, "rb") as f:
            data = f.read()
        group = (8 if syntax == ImplicitVRLittleEndian else 12) + len(ds.PixelData)  # the pixel data element
        element = struct.pack(order + "HH", 0x7FE0, 0x0000)
        element += struct.pack("<I", 4) if syntax == ImplicitVRLittleEndian else b"UL" + struct.pack(order + "H", 4)
        element += struct.pack(order + "I", group)
        with open(path, "wb") as f:
            f.write(data[:at] + element + data[at:])
        assert pydicom.dcmread(path, force=True).get_item(0x7FE00000) is not None
        record(name, encoding=encoding)

    # A bare data set: implicit VR little endian without preamble or meta group.
    ds = base(ImplicitVRLittleEndian, "n", pixels16, stored=12, nested=False)
    for tag in [t for t in ds.keys() if t.group < 0x0008]:
        del ds[tag]
    path = os.path.join(folder, "no_preamble.dcm")
    ds.preamble = None
    ds.file_meta = FileMetaDataset()
    pydicom.filewriter.dcmwrite(path, ds, write_like_original=True)
    with open(path, "rb") as f:
        head = f.read(2)
    assert head == b"\x08\x00", head
    entry = describe_attributes(pydicom.dcmread(path, force=True))
    check = pydicom.dcmread(path, force=True, defer_size=None)
    raw = check.get_item(0x7FE00010)
    entry.update(file="no_preamble.dcm", encoding="implicit", offset=raw.value_tell, length=image_bytes(check))
    manifest.append(entry)

    # Compressed: dcmcjpeg lossless and baseline, gdcm JPEG 2000.
    run("dcmcjpeg", "+e1", os.path.join(folder, "explicit_le.dcm"), os.path.join(folder, "jpeg_lossless.dcm"))
    record("jpeg_lossless.dcm", encoding="jpeg")
    run("dcmcjpeg", "+eb", os.path.join(folder, "multiframe8.dcm"), os.path.join(folder, "jpeg_baseline.dcm"))
    record("jpeg_baseline.dcm", encoding="jpeg")
    run("gdcmconv", "--j2k", os.path.join(folder, "explicit_le.dcm"), os.path.join(folder, "j2k.dcm"))
    record("j2k.dcm", encoding="j2k")

    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)


def opj_encode(folder, name, array, signed, bits):
    """A raw JPEG 2000 codestream of `array` ((rows, cols) or (rows, cols,
    components)) made by opj_compress, lossless."""
    raw = os.path.join(folder, name + ".raw")
    components = array.shape[2] if array.ndim == 3 else 1
    planes = array if array.ndim == 3 else array[..., np.newaxis]
    dtype = (">i2" if signed else ">u2") if bits > 8 else (np.int8 if signed else np.uint8)
    with open(raw, "wb") as f:
        for c in range(components):
            f.write(planes[..., c].astype(dtype).tobytes())
    target = os.path.join(folder, name + ".j2k")
    fmt = "%d,%d,%d,%d,%s" % (array.shape[1], array.shape[0], components, bits, "s" if signed else "u")
    fmt += "@1x1" * components
    run("opj_compress", "-i", raw, "-o", target, "-F", fmt, "-n", "1")
    os.remove(raw)
    with open(target, "rb") as f:
        return target, f.read()


# ---------------------------------------------------------------- series

def decoded_frames(path):
    """(frames, rows, cols[, samples]) as pydicom decodes the file; JPEG
    files are decoded by dcmdjpeg first."""
    ds = pydicom.dcmread(path)
    syntax = ds.file_meta.TransferSyntaxUID
    if syntax.is_compressed and not syntax.startswith("1.2.840.10008.1.2.4.9"):
        with tempfile.TemporaryDirectory() as scratch:
            plain = os.path.join(scratch, "plain.dcm")
            run("dcmdjpeg", path, plain)
            ds = pydicom.dcmread(plain)
    # pydicom's JPEG 2000 correction of an unsigned codestream under a
    # signed data set rewrites Pixel Representation; the data set's stands.
    representation = ds.get("PixelRepresentation")
    array = ds.pixel_array
    if representation is not None:
        ds.PixelRepresentation = representation
    frames = int(ds.get("NumberOfFrames", 1))
    samples = int(ds.get("SamplesPerPixel", 1))
    if frames == 1:
        array = array[np.newaxis, ...]
    return ds, array, samples


def widens(ds):
    """Whether the reader widens the samples from 12 to 16 bits: by Bits
    Stored, but for JPEG 2000 by the codestream's own precision."""
    syntax = ds.file_meta.TransferSyntaxUID
    if syntax.startswith("1.2.840.10008.1.2.4.9"):
        data = ds.PixelData
        siz = data.find(b"\xff\x4f\xff\x51")
        return (data[siz + 2 + 40] & 0x7F) + 1 == 12
    return int(ds.BitsStored) == 12


def transform(array, ds, shift):
    """The reader's own transforms of one frame: the series shift of
    signed samples, then the widening of 12-bit samples."""
    allocated = int(ds.BitsAllocated)
    values = array.astype(np.int64)
    if int(ds.PixelRepresentation) == 1:
        values = values - shift
    if allocated == 16:
        values = np.clip(values, 0, 65535)
        if widens(ds):
            values = np.minimum(values.astype(np.float32) * TWELVE_BIT, np.float32(65535)).astype(np.int64)
        return values.astype("<u2").tobytes()
    return np.clip(values, 0, 255).astype(np.uint8).tobytes()


def window_string(ds, shift, sixteen):
    f32 = np.float32
    scale = f32(float(ds.get("RescaleSlope", 1)))
    bias = f32(float(ds.get("RescaleIntercept", 0)))
    r = f32(1) / scale
    centre = (f32(float(ds.get("WindowCenter", 0))) - bias) * r
    width = f32(float(ds.get("WindowWidth", 0))) * r
    if int(ds.PixelRepresentation) == 1 and shift < 0:
        centre = centre - f32(shift)
    if sixteen and widens(ds):
        centre = centre * TWELVE_BIT
        width = width * TWELVE_BIT

    def trunc(v):
        return 0 if not v > 0 else min(int(v), 65535)

    centre, width = trunc(centre), trunc(width)
    maximum = 65535 if sixteen else 255
    half = width // 2
    hi = min(centre + half, maximum)
    lo = min(max(centre - half, 0), maximum)

    def f(v):
        return np.log(f32(v) / f32(maximum) * f32(0.9816843611112658) + f32(0.01831563888873418))

    return "%f %f" % (float(f(lo)), float(f(hi)))


def affine(ds, voxel):
    """Column-major 4x4 as the reader states it: column j holds
    s_j * (r_j, c_j, n_j) and the position's j-th value; columns 0 and 1
    negated."""
    orientation = [float(v) for v in ds.get("ImageOrientationPatient", [1, 0, 0, 0, 1, 0])]
    r = np.array(orientation[:3], dtype=np.float64)
    c = np.array(orientation[3:], dtype=np.float64)
    r = r / np.linalg.norm(r) if np.linalg.norm(r) > 0 else np.array([1.0, 0, 0])
    c = c / np.linalg.norm(c) if np.linalg.norm(c) > 0 else np.array([0, 1.0, 0])
    n = np.cross(r, c)
    if np.linalg.det(np.array([r, c, n])) < 0:
        n = -n
    p = [float(v) for v in ds.get("ImagePositionPatient", [0, 0, 0])]
    columns = []
    for j in range(3):
        columns.append([voxel[j] * r[j], voxel[j] * c[j], voxel[j] * n[j], p[j]])
    columns.append([0.0, 0.0, 0.0, 1.0])
    for j in (0, 1):
        columns[j] = [-v for v in columns[j]]
    return columns


def write_series(folder, name, files, order, spacing, entries_out, multiframe=False):
    """files: the paths given to the reader; order: the expected reading
    order (file names)."""
    datasets = {}
    arrays = {}
    for path in files:
        ds, array, samples = decoded_frames(path)
        ds.file_meta.TransferSyntaxUID = pydicom.dcmread(path).file_meta.TransferSyntaxUID
        if "PixelData" in ds and ds.file_meta.TransferSyntaxUID.is_compressed:
            ds.PixelData = pydicom.dcmread(path).PixelData
        datasets[os.path.basename(path)] = ds
        arrays[os.path.basename(path)] = array
    first = datasets[order[0]]
    signed = int(first.PixelRepresentation) == 1
    shift = 0
    if signed:
        shift = min(0, min(int(a.min()) for a in arrays.values()))
    planes = []
    plane_names = order if not multiframe else [order[0]] * arrays[order[0]].shape[0]
    for z, file_name in enumerate(plane_names):
        frame = z if multiframe else 0
        plane_file = "%s.plane%d.raw" % (name, z)
        with open(os.path.join(folder, plane_file), "wb") as f:
            f.write(transform(arrays[file_name][frame], datasets[file_name], shift))
        planes.append(plane_file)
    sixteen = int(first.BitsAllocated) == 16
    pixel_spacing = [float(v) for v in first.get("PixelSpacing", [1, 1])]
    voxel = [pixel_spacing[0], pixel_spacing[1], abs(spacing)]
    entries_out.append({
        "name": name,
        "files": [os.path.basename(p) for p in files],
        "order": order,
        "size": [int(first.Columns), int(first.Rows), len(planes)],
        "channels": int(first.get("SamplesPerPixel", 1)),
        "sixteen": sixteen,
        "voxel": voxel,
        "bias_scale": [float(first.get("RescaleIntercept", 0)), float(first.get("RescaleSlope", 1)),
                       float(first.BitsStored), float(shift)],
        "window": window_string(first, shift, sixteen),
        "affine": affine(first, voxel),
        "planes": planes,
    })


def ct_slice(folder, file_name, pixels, z, instance, syntax=ExplicitVRLittleEndian, position=True,
             extra=None):
    ds = new_dataset(syntax, instance=file_name)
    ds.Modality = "CT"
    ds.SeriesNumber = 3
    ds.StudyID = "S1"
    ds.InstanceNumber = instance
    if position:
        ds.ImagePositionPatient = ["-100.0", "-80.0", repr(float(z))]
    ds.ImageOrientationPatient = ["0.8660254", "0.5", "0", "-0.5", "0.8660254", "0"]
    ds.PixelSpacing = ["0.5", "0.8"]
    ds.SliceThickness = "1.25"
    ds.RescaleIntercept = "-1024"
    ds.RescaleSlope = "0.5"
    ds.WindowCenter = "40"
    ds.WindowWidth = "400"
    for key, value in (extra or {}).items():
        setattr(ds, key, value)
    set_image(ds, pixels[np.newaxis, ...], signed=pixels.dtype == np.int16,
              stored=12 if pixels.dtype.itemsize == 2 else None)
    path = os.path.join(folder, file_name)
    ds.save_as(path, write_like_original=False)
    return path


def series(folder):
    rng = np.random.default_rng(11)
    entries = []

    # Signed 12-bit CT: positions 10, 0, 5, 15, 20 out of order, each slice
    # with its own minimum, so that one shift for the series matters.
    zs = [10.0, 0.0, 5.0, 20.0, 15.0]
    paths = []
    for i, z in enumerate(zs):
        pixels = rng.integers(-900, 2000, size=(20, 24)).astype(np.int16)
        pixels[3, 4] = -1000 - 10 * i
        paths.append(ct_slice(folder, "ct_%d.dcm" % i, pixels, z, instance=i + 1))
    order = [os.path.basename(paths[i]) for i in np.argsort(zs)]
    write_series(folder, "ct", paths, order, 5.0, entries)

    # The same slices compressed: JPEG lossless (dcmcjpeg) and JPEG 2000 (gdcm).
    for kind, command in (("jpegll", ["dcmcjpeg", "+e1"]), ("j2k", ["gdcmconv", "--j2k"])):
        converted = []
        for path in paths:
            target = path.replace("ct_", kind + "_")
            run(*command, path, target)
            converted.append(target)
        write_series(folder, kind, converted, [n.replace("ct_", kind + "_") for n in order], 5.0, entries)

    # No positions: instance order, spacing from Spacing Between Slices.
    instances = [3, 1, 2]
    paths = []
    for i, instance in enumerate(instances):
        pixels = rng.integers(0, 4096, size=(8, 6)).astype(np.uint16)
        paths.append(ct_slice(folder, "inst_%d.dcm" % i, pixels, 0.0, instance, position=False,
                              extra={"SpacingBetweenSlices": "2.5"}))
    order = [os.path.basename(paths[i]) for i in np.argsort(instances)]
    write_series(folder, "instance", paths, order, 2.5, entries)

    # Distinct positions, two files sharing an instance number: all three
    # are read, in position order.
    paths = []
    for i, (z, instance) in enumerate(((4.0, 1), (0.0, 2), (2.0, 2))):
        pixels = rng.integers(0, 4096, size=(8, 6)).astype(np.uint16)
        paths.append(ct_slice(folder, "tie_%d.dcm" % i, pixels, z, instance))
    write_series(folder, "tie", paths, ["tie_1.dcm", "tie_2.dcm", "tie_0.dcm"], 2.0, entries)

    # Two files at one position: both kept, the lower instance number first,
    # then by file name for equal numbers.
    paths = []
    for i, (z, instance) in enumerate(((0.0, 5), (0.0, 2), (3.0, 1), (0.0, 2))):
        pixels = rng.integers(0, 4096, size=(8, 6)).astype(np.uint16)
        paths.append(ct_slice(folder, "same_%d.dcm" % i, pixels, z, instance))
    write_series(folder, "same", paths, ["same_2.dcm", "same_1.dcm", "same_3.dcm", "same_0.dcm"], 3.0, entries)

    # 8-bit grey slices from BMP images through img2dcm and dcmodify, and
    # the same compressed as JPEG baseline.
    from PIL import Image
    paths = []
    for i in range(3):
        bmp = os.path.join(folder, "gray_%d.bmp" % i)
        Image.fromarray(rng.integers(0, 256, size=(10, 12), dtype=np.uint8)).save(bmp)
        target = os.path.join(folder, "gray_%d.dcm" % i)
        run("img2dcm", "-i", "BMP", bmp, target)
        run("dcmodify", "-nb", "-i", "(0020,0032)=0\\0\\%d" % (-2 * i), "-i", "(0020,0013)=%d" % (i + 1),
            "-i", "(0028,0030)=0.7\\0.7", "-i", "(0028,1050)=100", "-i", "(0028,1051)=50", target)
        os.remove(bmp)
        paths.append(target)
    write_series(folder, "gray", paths, ["gray_2.dcm", "gray_1.dcm", "gray_0.dcm"], 2.0, entries)
    baseline = []
    for path in paths:
        target = path.replace("gray_", "graybl_")
        run("dcmcjpeg", "+eb", path, target)
        baseline.append(target)
    write_series(folder, "graybl", baseline, ["graybl_2.dcm", "graybl_1.dcm", "graybl_0.dcm"], 2.0, entries)

    # A colour JPEG wrapped by img2dcm (baseline, YCbCr).
    jpeg = os.path.join(folder, "colour.jpg")
    Image.fromarray(rng.integers(0, 256, size=(16, 16, 3), dtype=np.uint8)).save(jpeg, quality=90)
    run("img2dcm", jpeg, os.path.join(folder, "colour.dcm"))
    os.remove(jpeg)
    write_series(folder, "colour", [os.path.join(folder, "colour.dcm")], ["colour.dcm"], 1.0, entries)

    # One multi-frame file, uncompressed and as JPEG 2000 (one fragment per
    # frame).
    ds = new_dataset(ExplicitVRLittleEndian, instance="mf")
    ds.Modality = "MR"
    frames = rng.integers(0, 65535, size=(6, 10, 8), dtype=np.uint16)
    set_image(ds, frames)
    ds.SpacingBetweenSlices = "1.5"
    path = os.path.join(folder, "multi.dcm")
    ds.save_as(path, write_like_original=False)
    write_series(folder, "multi", [path], ["multi.dcm"], 1.5, entries, multiframe=True)
    fragments = []
    for i in range(frames.shape[0]):
        codestream_path, codestream = opj_encode(folder, "frame%d" % i, frames[i], False, 16)
        os.remove(codestream_path)
        fragments.append(codestream)
    ds.file_meta.TransferSyntaxUID = JPEG2000Lossless
    ds.PixelData = encapsulate(fragments)
    ds["PixelData"].VR = "OB"
    ds["PixelData"].is_undefined_length = True
    ds.is_implicit_VR = False
    ds.is_little_endian = True
    path = os.path.join(folder, "multij2k.dcm")
    ds.save_as(path, write_like_original=False)
    write_series(folder, "multij2k", [path], ["multij2k.dcm"], 1.5, entries, multiframe=True)

    # The uncompressed multi-frame file as JPEG lossless (dcmcjpeg): one
    # decode of the whole file serves every frame.
    path = os.path.join(folder, "multijpegll.dcm")
    run("dcmcjpeg", "+e1", os.path.join(folder, "multi.dcm"), path)
    write_series(folder, "multijpegll", [path], ["multijpegll.dcm"], 1.5, entries, multiframe=True)

    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(entries, f, indent=1)


# ---------------------------------------------------------------- j2k

def j2k(folder):
    """Raw codestreams: 12-bit with a 4095 sample, signed 16-bit with -1024,
    8-bit RGB and five components."""
    out = {}

    def encode(name, array, signed, bits):
        opj_encode(folder, name, array, signed, bits)
        planes = array if array.ndim == 3 else array[..., np.newaxis]
        out[name] = {"file": name + ".j2k", "values": planes.astype(np.int64).reshape(-1).tolist(),
                     "components": planes.shape[2], "width": array.shape[1], "height": array.shape[0]}

    rng = np.random.default_rng(5)
    twelve = rng.integers(0, 4096, size=(6, 5)).astype(np.uint16)
    twelve[0, 0] = 4095
    twelve[0, 1] = 0
    encode("twelve", twelve, False, 12)
    signed = rng.integers(-1024, 3000, size=(4, 7)).astype(np.int16)
    signed[2, 2] = -1024
    encode("signed16", signed, True, 16)
    encode("rgb8", rng.integers(0, 256, size=(5, 4, 3)).astype(np.uint8), False, 8)
    encode("five", rng.integers(0, 256, size=(3, 3, 5)).astype(np.uint8), False, 8)
    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(out, f)


# ---------------------------------------------------------------- codecs

def gdcm_frames(path):
    """(frames, rows, cols) as pydicom's GDCM handler decodes the file."""
    from pydicom.pixel_data_handlers import gdcm_handler
    ds = pydicom.dcmread(path)
    # pydicom's JPEG 2000 correction reads the signedness from a codestream
    # at the start of the fragment and takes a JP2 wrapper for unsigned:
    # the data set's own Pixel Representation stands.
    representation = int(ds.PixelRepresentation)
    data = gdcm_handler.get_pixeldata(ds)
    ds.PixelRepresentation = representation
    dtype = ("<i2" if int(ds.PixelRepresentation) == 1 else "<u2") if int(ds.BitsAllocated) == 16 else np.uint8
    frames = int(ds.get("NumberOfFrames", 1))
    return ds, np.frombuffer(data.tobytes(), dtype=dtype).reshape(frames, int(ds.Rows), int(ds.Columns))


def encapsulated(fragments, table=b""):
    """Pixel data items written by hand: the offset table, then each fragment
    padded to even length."""
    out = b"\xfe\xff\x00\xe0" + len(table).to_bytes(4, "little") + table
    for fragment in fragments:
        if len(fragment) % 2:
            fragment += b"\0"
        out += b"\xfe\xff\x00\xe0" + len(fragment).to_bytes(4, "little") + fragment
    return out + b"\xfe\xff\xdd\xe0" + b"\0" * 4


def codecs(folder):
    entries = []
    y, x = np.mgrid[0:40, 0:56]
    smooth = (np.sin(x / 7.0) + np.cos(y / 5.0) + 2) / 4
    rng = np.random.default_rng(19)
    twelve = (smooth * 4000).astype(np.uint16)
    signed12 = twelve.astype(np.int16) - 2000
    eight = (smooth * 250).astype(np.uint8)
    signed16 = (rng.integers(-3000, 3000, size=(40, 56)) + (smooth * 20000)).astype(np.int16)

    def source(name, pixels, signed, stored):
        ds = new_dataset(ExplicitVRLittleEndian, instance=name)
        ds.Modality = "CT"
        ds.InstanceNumber = 1
        ds.SeriesNumber = 1
        set_image(ds, pixels if pixels.ndim == 3 else pixels[np.newaxis], signed=signed, stored=stored)
        return ds

    def record(name, ds=None, tolerance=0, made_from=None):
        target = os.path.join(folder, name)
        os.makedirs(target)
        path = os.path.join(target, name + ".dcm")
        if made_from is not None:
            os.rename(made_from, path)
        else:
            ds.save_as(path, write_like_original=False)
        decoded, frames = gdcm_frames(path)
        shift = min(0, int(frames.min())) if int(decoded.PixelRepresentation) == 1 else 0
        planes = []
        for z in range(frames.shape[0]):
            plane = "%s.plane%d.raw" % (name, z)
            with open(os.path.join(folder, plane), "wb") as f:
                f.write(transform(frames[z], decoded, shift))
            planes.append(plane)
        widened = int(decoded.BitsAllocated) == 16 and widens(decoded)
        entries.append({"name": name, "file": os.path.relpath(path, folder), "planes": planes,
                        "size": [int(decoded.Columns), int(decoded.Rows), frames.shape[0]],
                        "syntax": str(decoded.file_meta.TransferSyntaxUID),
                        # In the delivered units: 12-bit samples are widened 16-fold.
                        "tolerance": int(math.ceil(tolerance * (float(TWELVE_BIT) if widened else 1)))})

    scratch = tempfile.mkdtemp(dir=folder)
    sources = {
        "u12": source("u12", twelve, False, 12),
        "s12": source("s12", signed12, True, 12),
        "u8": source("u8", eight, False, None),
        "u12mf": source("u12mf", np.stack([twelve, twelve[::-1], twelve[:, ::-1]]), False, 12),
    }
    for key, ds in sources.items():
        ds.save_as(os.path.join(scratch, key + ".dcm"), write_like_original=False)
    # dcmcjpeg: baseline 8-bit (.50), extended 12-bit (.51), lossless (.57,
    # .70). Lossy codecs may differ from GDCM's IJG build by rounding only.
    for name, key, options, tolerance in (
            ("baseline8", "u8", ["+eb"], 1), ("extended12", "u12", ["+ee"], 1),
            ("extended12signed", "s12", ["+ee"], 1), ("extended8", "u8", ["+ee"], 1),
            ("extended12frames", "u12mf", ["+ee"], 1), ("lossless12", "u12", ["+el"], 0),
            ("lossless12sv1", "u12", ["+e1"], 0), ("lossless12signed", "s12", ["+e1"], 0)):
        made = os.path.join(scratch, name + ".dcm")
        run("dcmcjpeg", *options, os.path.join(scratch, key + ".dcm"), made)
        record(name, made_from=made, tolerance=tolerance)

    # JPEG 2000 of signed 16-bit CT, lossless (.90) and lossy (.91), as
    # writers lay the codestream out.
    def j2k_dataset(name, pixel_data, syntax):
        ds = source(name, signed16, True, 16)
        ds.file_meta.TransferSyntaxUID = syntax
        ds.PixelData = pixel_data
        ds["PixelData"].VR = "OB"
        ds["PixelData"].is_undefined_length = True
        return ds

    _, lossless = opj_encode(scratch, "ll", signed16, True, 16)
    raw = os.path.join(scratch, "s16.raw")
    with open(raw, "wb") as f:
        f.write(signed16.astype(">i2").tobytes())
    spec = "56,40,1,16,s@1x1"
    run("opj_compress", "-i", raw, "-o", os.path.join(scratch, "lossy.j2k"), "-F", spec, "-r", "8")
    run("opj_compress", "-i", raw, "-o", os.path.join(scratch, "ll.jp2"), "-F", spec, "-n", "1")
    with open(os.path.join(scratch, "lossy.j2k"), "rb") as f:
        lossy = f.read()
    with open(os.path.join(scratch, "ll.jp2"), "rb") as f:
        jp2 = f.read()
    assert jp2.find(b"\xff\x4f\xff\x51") % 2 == 1, "the JP2 wrapper should put the codestream at an odd offset"
    third = len(lossless) // 3
    for name, pixel_data, syntax in (
            ("j2k_one_fragment", encapsulated([lossless]), JPEG2000Lossless),
            ("j2k_lossy", encapsulated([lossy]), "1.2.840.10008.1.2.4.91"),
            ("j2k_offset_table", encapsulated([lossless], b"\0\0\0\0"), JPEG2000Lossless),
            ("j2k_three_fragments", encapsulated([lossless[:third], lossless[third:2 * third],
                                                  lossless[2 * third:]]), JPEG2000Lossless),
            ("j2k_jp2_wrapped", encapsulated([jp2]), "1.2.840.10008.1.2.4.91"),
    ):
        record(name, j2k_dataset(name, pixel_data, syntax))
    # A fragment that begins with the codestream's own marker bytes by
    # chance must not cut a single frame in two.
    cut = lossless.find(b"\xff\x4f", 200)
    if cut < 0:
        cut = third
    record("j2k_fragment_at_marker", j2k_dataset("j2k_fragment_at_marker",
                                                 encapsulated([lossless[:cut], lossless[cut:]]),
                                                 JPEG2000Lossless))
    shutil.rmtree(scratch)
    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(entries, f, indent=1)


# ---------------------------------------------------------------- damaged

def damaged(folder):
    """Series of five slices (instance numbers 1 to 5, files s1 to s5); in
    each, one slice is cut."""
    rng = np.random.default_rng(23)
    cases = {
        "pixels_middle": ("s3.dcm", "pixels"),
        "header_middle": ("s3.dcm", "header"),
        "header_last": ("s5.dcm", "header"),
        # Cut before the "DICM" prefix: no longer DICOM at all.
        "start_middle": ("s3.dcm", "start"),
        "start_last": ("s5.dcm", "start"),
        # Whole files, but one slice of another size or with a sample
        # layout that contradicts itself.
        "size_first": ("s1.dcm", "size"),
        "size_middle": ("s3.dcm", "size"),
        "size_last": ("s5.dcm", "size"),
        "stored_last": ("s5.dcm", "stored"),
        "highbit_middle": ("s3.dcm", "highbit"),
    }
    manifest = {}
    for case, (victim, where) in cases.items():
        target = os.path.join(folder, case)
        os.makedirs(target)
        for i in range(1, 6):
            ct_slice(target, "s%d.dcm" % i, rng.integers(0, 4000, size=(12, 10)).astype(np.uint16), 2.0 * i, i)
        path = os.path.join(target, victim)
        manifest[case] = {"cut": victim}
        if where == "size":
            number = int(victim[1])
            ct_slice(target, victim, rng.integers(0, 4000, size=(11, 10)).astype(np.uint16), 2.0 * number, number)
            continue
        if where in ("stored", "highbit"):
            ds = pydicom.dcmread(path)
            if where == "stored":
                ds.BitsStored = 17
            else:
                ds.HighBit = 16
            ds.save_as(path, write_like_original=False)
            continue
        with open(path, "rb") as f:
            data = f.read()
        ds = pydicom.dcmread(path)
        if where == "pixels":
            keep = len(data) - 50
        elif where == "start":
            keep = 60
        else:
            # Inside the data set, before Series Number and Instance Number.
            keep = ds.get_item(0x00080060).value_tell
            assert keep < ds.get_item(0x00200011).value_tell
        with open(path, "wb") as f:
            f.write(data[:keep])
    with open(os.path.join(folder, "header_last", "notes.dcm"), "w") as f:
        f.write("not a DICOM file\n")
    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)


# ---------------------------------------------------------------- mutants

def j2k_cut_file(folder, name, stream, signed=True):
    ds = new_dataset(JPEG2000Lossless, instance=name)
    ds.Modality = "CT"
    ds.InstanceNumber = 1
    set_image(ds, np.zeros((1, 40, 56), np.int16 if signed else np.uint16), signed=signed)
    ds.PixelData = encapsulated([stream])
    ds["PixelData"].VR = "OB"
    ds["PixelData"].is_undefined_length = True
    path = os.path.join(folder, name + ".dcm")
    ds.save_as(path, write_like_original=False)
    return path


def mutants(folder):
    """The damage that fuzzing found converted without a word, each as a
    file with the reason the reader must give: uncompressed pixel data
    longer than Rows, Columns and Number of Frames say (explicit and
    implicit VR, multi-frame), and JPEG 2000 codestreams cut after a whole
    tile-part, cut short with the bytes that follow filling the last
    tile-part, or lacking only their end marker; an Image Position (Patient)
    that is no number. Beside them the healthy forms that must still open:
    odd-length pixel data with its padding byte, a position in exponent
    form, and a codestream whose last tile-part runs to its end (length 0)."""
    rng = np.random.default_rng(31)
    entries = []

    def add(name, path, reason, opens=False):
        entries.append({"name": name, "file": os.path.relpath(path, folder), "reason": reason, "opens": opens})

    longer = "the pixel data is longer than the image"
    pixels = rng.integers(0, 4000, size=(12, 10)).astype(np.uint16)
    for name, syntax, change in (("rows_decreased", ExplicitVRLittleEndian, {"Rows": 11}),
                                 ("columns_decreased", ImplicitVRLittleEndian, {"Columns": 7})):
        path = ct_slice(folder, name + ".dcm", pixels, 1.0, 1, syntax=syntax)
        ds = pydicom.dcmread(path)
        for key, value in change.items():
            setattr(ds, key, value)
        ds.save_as(path, write_like_original=False)
        add(name, path, "%s: it holds 240 bytes, the image needs %d" % (longer, 2 * ds.Rows * ds.Columns))
    ds = new_dataset(ExplicitVRLittleEndian, instance="frames")
    ds.Modality = "CT"
    set_image(ds, rng.integers(0, 250, size=(3, 6, 8)).astype(np.uint8))
    ds.NumberOfFrames = 2
    path = os.path.join(folder, "frames_decreased.dcm")
    ds.save_as(path, write_like_original=False)
    add("frames_decreased", path, "%s: it holds 144 bytes, the image needs 96" % longer)
    # A damaged Image Position (Patient) that atof would read as 0 and so
    # move the slice, and a healthy one in exponent form with spaces.
    for name, text, reason in (("position_damaged", b"?100.0\\-80.0\\1.0",
                                'Image Position (Patient) "?100.0\\-80.0\\1.0" is not three decimal numbers'),
                               ("position_exponent", b"-1.0E2\\ -80\\+1.0", "")):
        path = ct_slice(folder, name + ".dcm", pixels, 1.0, 1)
        with open(path, "rb") as f:
            data = f.read()
        written = b"-100.0\\-80.0\\1.0"
        assert data.count(written) == 1 and len(text) == len(written)
        with open(path, "wb") as f:
            f.write(data.replace(written, text))
        add(name, path, reason, opens=not reason)
    ds = new_dataset(ExplicitVRLittleEndian, instance="odd")
    ds.Modality = "CT"
    set_image(ds, rng.integers(0, 250, size=(1, 3, 5)).astype(np.uint8))
    path = os.path.join(folder, "odd_padded.dcm")
    ds.save_as(path, write_like_original=False)
    with open(path, "rb") as f:
        assert f.read().endswith(b"\0"), "pydicom pads odd pixel data with a zero byte"
    add("odd_padded", path, "", opens=True)
    # Zeros past the image, short of a frame, are a writer's padding; a
    # frame of zeros or more is not.
    for name, extra, opens in (("zero_padded", 20, True), ("zero_padded_frame", 240, False)):
        path = ct_slice(folder, name + ".dcm", pixels, 1.0, 1)
        ds = pydicom.dcmread(path)
        ds.PixelData = ds.PixelData + b"\0" * extra
        ds.save_as(path, write_like_original=False)
        add(name, path, "" if opens else "%s: it holds 480 bytes, the image needs 240" % longer, opens=opens)

    # Deflated data sets: one whose stream inflates to far more ahead of its
    # pixels than any data set holds, one cut inside its stream, and one
    # whose bytes are no deflate stream at all.
    def deflated(name, data_set):
        meta = FileMetaDataset()
        meta.MediaStorageSOPClassUID = CT_STORAGE
        meta.MediaStorageSOPInstanceUID = UID_ROOT + ".5." + str(zlib.crc32(name.encode()))
        meta.TransferSyntaxUID = "1.2.840.10008.1.2.1.99"
        meta.ImplementationClassUID = UID_ROOT + ".9"
        from pydicom.filebase import DicomBytesIO
        from pydicom.filewriter import write_file_meta_info
        meta_bytes = DicomBytesIO()
        meta_bytes.is_little_endian, meta_bytes.is_implicit_VR = True, False
        write_file_meta_info(meta_bytes, meta)
        path = os.path.join(folder, name + ".dcm")
        with open(path, "wb") as f:
            f.write(b"\0" * 128 + b"DICM" + meta_bytes.getvalue() + data_set)
        return path

    def element(group, number, vr, value):
        if vr in (b"OB", b"UN"):
            return struct.pack("<HH2sHI", group, number, vr, 0, len(value)) + value
        return struct.pack("<HH2sH", group, number, vr, len(value)) + value

    image = (element(0x0028, 0x0010, b"US", struct.pack("<H", 4)) + element(0x0028, 0x0011, b"US", struct.pack("<H", 4)) +
             element(0x0028, 0x0100, b"US", struct.pack("<H", 8)) + element(0x7FE0, 0x0010, b"OB", bytes(range(16))))
    squeeze = zlib.compressobj(9, zlib.DEFLATED, -15)
    bomb = squeeze.compress(element(0x0009, 0x1010, b"UN", b"\0" * (80 << 20)) + image) + squeeze.flush()
    add("deflate_bomb", deflated("deflate_bomb", bomb),
        "its deflated data set inflates to more than 64 MiB before its pixel data")
    squeeze = zlib.compressobj(9, zlib.DEFLATED, -15)
    whole = squeeze.compress(image) + squeeze.flush()
    add("deflate_cut", deflated("deflate_cut", whole[:len(whole) // 2]), "its deflated data set ends before")
    add("deflate_garbage", deflated("deflate_garbage", b"\xff" * 64), "its deflated data set cannot be inflated")

    # Twelve tiles of 16 x 16, one tile-part each.
    signed = rng.integers(-2000, 2000, size=(40, 56)).astype(np.int16)
    _, stream = opj_encode(folder, "tiled", signed, True, 16)
    raw = os.path.join(folder, "tiled.raw")
    with open(raw, "wb") as f:
        f.write(signed.astype(">i2").tobytes())
    tiled = os.path.join(folder, "tiled.j2k")
    run("opj_compress", "-i", raw, "-o", tiled, "-F", "56,40,1,16,s@1x1", "-n", "1", "-t", "16,16")
    os.remove(raw)
    with open(tiled, "rb") as f:
        stream = f.read()
    assert stream.endswith(b"\xff\xd9")
    tile_parts = []
    at = stream.find(b"\xff\x90")
    while at >= 0:
        tile_parts.append(at)
        at = stream.find(b"\xff\x90", at + 2)
    assert len(tile_parts) == 12
    no_eoc = "does not end with its end-of-codestream marker (EOC): it is cut short or damaged"
    for name, cut in (("j2k_cut_at_tile_part", stream[:tile_parts[6]]), ("j2k_cut_by_four", stream[:-4]),
                      ("j2k_without_eoc", stream[:-2])):
        add(name, j2k_cut_file(folder, name, cut), no_eoc)
    # Psot 0 in the only tile-part: it runs to the end of the codestream.
    _, whole = opj_encode(folder, "single", signed, True, 16)
    whole = bytearray(whole)
    sot = whole.find(b"\xff\x90")
    whole[sot + 6:sot + 10] = b"\0\0\0\0"
    add("j2k_last_tile_part_open", j2k_cut_file(folder, "j2k_last_tile_part_open", bytes(whole)), "", opens=True)
    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(entries, f, indent=1)


# ---------------------------------------------------------------- fields

def fields(folder):
    """One file per sample-layout field that contradicts itself or the
    frame's own header (the JPEG frame header written by PIL, the JPEG 2000
    SIZ marker written by opj_compress), and the field the refusal must
    name."""
    import io
    from PIL import Image
    from pydicom.encaps import encapsulate
    from pydicom.uid import JPEGBaseline8Bit
    rng = np.random.default_rng(41)
    entries = []

    def jpeg_dataset(rows, columns):
        plane = rng.integers(0, 256, size=(rows, columns), dtype=np.uint8)
        buffer = io.BytesIO()
        Image.fromarray(plane).save(buffer, "JPEG", quality=90)
        stream = buffer.getvalue()
        assert stream.find(b"\xff\xc0") > 0, "PIL should write a baseline frame header"
        ds = new_dataset(JPEGBaseline8Bit, instance="jpeg%d" % len(entries))
        ds.Modality = "OT"
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.Rows, ds.Columns = rows, columns
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 8, 8, 7, 0
        ds.PixelData = encapsulate([stream])
        ds["PixelData"].VR = "OB"
        ds["PixelData"].is_undefined_length = True
        return ds

    def j2k_dataset(rows, columns):
        plane = rng.integers(0, 4096, size=(rows, columns)).astype(np.uint16)
        _, stream = opj_encode(folder, "frame", plane, False, 12)
        os.remove(os.path.join(folder, "frame.j2k"))
        ds = new_dataset(JPEG2000Lossless, instance="j2k%d" % len(entries))
        ds.Modality = "OT"
        ds.SamplesPerPixel = 1
        ds.PhotometricInterpretation = "MONOCHROME2"
        ds.Rows, ds.Columns = rows, columns
        ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 12, 11, 0
        ds.PixelData = encapsulate([stream])
        ds["PixelData"].VR = "OB"
        ds["PixelData"].is_undefined_length = True
        return ds

    def raw_dataset(samples=1):
        pixels = rng.integers(0, 4096, size=(1, 5, 6) + ((samples,) if samples > 1 else ()), dtype=np.uint16)
        ds = new_dataset(ExplicitVRLittleEndian, instance="raw%d" % len(entries))
        ds.Modality = "OT"
        set_image(ds, pixels, stored=12)
        return ds

    def add(name, ds, reason):
        path = os.path.join(folder, name + ".dcm")
        ds.save_as(path, write_like_original=False)
        entries.append({"file": name + ".dcm", "reason": reason})

    # A 64 x 48 baseline frame of one component whose data set claims 65535
    # samples per pixel: decoded by the claim, 200 MB for a few kilobytes.
    ds = jpeg_dataset(48, 64)
    ds.SamplesPerPixel = 65535
    add("samples_65535_jpeg", ds, "Samples per Pixel 65535 is neither 1 nor 3")
    ds = raw_dataset()
    ds.SamplesPerPixel = 2
    ds.PlanarConfiguration = 0
    ds.PixelData = ds.PixelData + ds.PixelData
    add("samples_2", ds, "Samples per Pixel 2 is neither 1 nor 3")
    # 12-bit samples under Bits Stored 3: read by it, most of each is cut.
    ds = raw_dataset()
    ds.BitsStored, ds.HighBit = 3, 11
    add("stored_3_high_11", ds, "High Bit 11 is not Bits Stored 3 less one")
    ds = raw_dataset()
    ds.BitsStored, ds.HighBit = 17, 15
    add("stored_17", ds, "Bits Stored 17 does not fit in Bits Allocated 16")
    ds = raw_dataset()
    ds.PixelRepresentation = 8
    add("representation_8", ds, "Pixel Representation 8 is neither 0 (unsigned) nor 1 (signed)")
    ds = jpeg_dataset(3, 10)
    ds.Rows = 32
    add("rows_32_jpeg_3", ds, "Rows 32 does not match its JPEG frame header, which gives 3 rows")
    ds = jpeg_dataset(3, 10)
    ds.Columns = 12
    add("columns_12_jpeg_10", ds, "Columns 12 does not match its JPEG frame header, which gives 10 columns")
    ds = jpeg_dataset(3, 10)
    ds.SamplesPerPixel = 3
    ds.PhotometricInterpretation = "YBR_FULL_422"
    ds.PlanarConfiguration = 0
    add("samples_3_jpeg_1", ds, "Samples per Pixel 3 does not match its JPEG frame header, which gives 1 components")
    ds = j2k_dataset(3, 10)
    ds.Rows = 32
    add("rows_32_j2k_3", ds, "Rows 32 does not match its codestream's header, which gives 3 rows")
    ds = j2k_dataset(3, 10)
    ds.Columns = 9
    add("columns_9_j2k_10", ds, "Columns 9 does not match its codestream's header, which gives 10 columns")

    with open(os.path.join(folder, "manifest.json"), "w") as f:
        json.dump(entries, f, indent=1)


if __name__ == "__main__":
    mode, target = sys.argv[1], sys.argv[2]
    os.makedirs(target, exist_ok=True)
    {"walker": walker, "series": series, "j2k": j2k, "codecs": codecs, "damaged": damaged,
     "mutants": mutants, "fields": fields}[mode](target)
