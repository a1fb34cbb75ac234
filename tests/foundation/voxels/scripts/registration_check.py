#!/usr/bin/python3
"""Checks what a registration run wrote, and what the fake elastix received.

Usage:
  registration_check.py MANIFEST

MANIFEST (JSON):
  "outputs": list of {"name", "path", "raw", "dtype", "shape"}: a written
      file (read by its extension: tifffile for .tif, nibabel for .nii, the
      MetaImage header and raw file for .mhd) must hold 16-bit unsigned
      samples equal to numpy's rescale of the input samples in "raw" onto
      0..65535 within 1; with "signed": the input's -32768, 0 and 32767 must
      come out as exactly 0, 32768 and 65535.
  "calls": list of {"name", "dir", "fixed", "fixedType", "moving",
      "movingType"}: the fake's copy of its fixed and moving images must hold
      exactly those raw samples, with the MetaImage element type named, and
      its three parameter files Elastix's published default maps
      (translation, affine, B-spline) with the result written as MetaImage
      in 32-bit float; its arguments -f, -m, -out and three -p, all inside
      one folder of mode 0700 that is gone once the run has ended.
Prints "OK <name>" or "FAIL <name>: <reason>" per entry.
"""
import json
import os
import sys

import nibabel
import numpy as np
import tifffile

TYPES = {"MET_CHAR": "i1", "MET_UCHAR": "u1", "MET_SHORT": "<i2", "MET_USHORT": "<u2", "MET_INT": "<i4",
         "MET_UINT": "<u4", "MET_FLOAT": "<f4", "MET_DOUBLE": "<f8"}

COMMON = {
    "FixedImagePyramid": ["FixedSmoothingImagePyramid"],
    "MovingImagePyramid": ["MovingSmoothingImagePyramid"],
    "Interpolator": ["LinearInterpolator"],
    "Optimizer": ["AdaptiveStochasticGradientDescent"],
    "Resampler": ["DefaultResampler"],
    "ResampleInterpolator": ["FinalBSplineInterpolator"],
    "FinalBSplineInterpolationOrder": ["3"],
    "NumberOfResolutions": ["4"],
    "WriteIterationInfo": ["false"],
    "ImageSampler": ["RandomCoordinate"],
    "NumberOfSpatialSamples": ["2048"],
    "CheckNumberOfSamples": ["true"],
    "MaximumNumberOfSamplingAttempts": ["8"],
    "NewSamplesEveryIteration": ["true"],
    "NumberOfSamplesForExactGradient": ["4096"],
    "DefaultPixelValue": ["0.0"],
    "AutomaticParameterEstimation": ["true"],
    "WriteResultImage": ["true"],
    "MaximumNumberOfIterations": ["256"],
    "Metric": ["AdvancedMattesMutualInformation"],
    # How the result comes back to the engine.
    "ResultImageFormat": ["mhd"],
    "ResultImagePixelType": ["float"],
}
MAPS = [
    dict(COMMON, Registration=["MultiResolutionRegistration"], Transform=["TranslationTransform"]),
    dict(COMMON, Registration=["MultiResolutionRegistration"], Transform=["AffineTransform"]),
    dict(COMMON, Registration=["MultiMetricMultiResolutionRegistration"], Transform=["BSplineTransform"],
         Metric=["AdvancedMattesMutualInformation", "TransformBendingEnergyPenalty"], Metric0Weight=["1.0"],
         Metric1Weight=["1.0"], GridSpacingSchedule=["8", "4", "2", "1"],
         FinalGridSpacingInPhysicalUnits=["10.0"]),
]


def read_header(path):
    header = {}
    with open(path) as source:
        for line in source:
            if "=" in line:
                key, value = line.split("=", 1)
                header[key.strip()] = value.strip()
    return header


def read_mhd(path):
    header = read_header(path)
    size = [int(v) for v in header["DimSize"].split()]
    samples = np.fromfile(os.path.join(os.path.dirname(path), header["ElementDataFile"]),
                          dtype=TYPES[header["ElementType"]])
    return header, samples.reshape(size[::-1])


def read_output(path):
    if path.endswith(".tif"):
        return tifffile.imread(path)
    if path.endswith(".nii"):
        image = nibabel.load(path)
        return np.asarray(image.dataobj).transpose(2, 1, 0)
    if path.endswith(".mhd"):
        header, samples = read_mhd(path)
        if header["ElementType"] != "MET_USHORT":
            raise ValueError("element type %s" % header["ElementType"])
        return samples
    raise ValueError("no reader for " + path)


def parse_parameters(path):
    parsed = {}
    with open(path) as source:
        for line in source:
            line = line.strip()
            if not line.startswith("("):
                continue
            words = line[1:-1].split()
            parsed[words[0]] = [w.strip('"') for w in words[1:]]
    return parsed


def check_output(entry):
    written = read_output(entry["path"])
    if written.dtype != np.uint16:
        return "samples are %s" % written.dtype
    source = np.fromfile(entry["raw"], dtype=entry["dtype"]).reshape(entry["shape"]).astype(np.float64)
    if written.shape != source.shape:
        return "shape %s, expected %s" % (written.shape, source.shape)
    expected = (source - source.min()) / (source.max() - source.min()) * 65535.0
    worst = np.abs(written.astype(np.float64) - expected).max()
    if worst > 1.0:
        return "differs from the rescale by %g" % worst
    if entry.get("signed"):
        flat_in = np.fromfile(entry["raw"], dtype=entry["dtype"]).reshape(-1)
        flat_out = written.reshape(-1)
        for value, wanted in ((-32768, 0), (0, 32768), (32767, 65535)):
            where = np.nonzero(flat_in == value)[0]
            if len(where) == 0 or np.any(flat_out[where] != wanted):
                return "%d became %s, expected %d" % (value, flat_out[where], wanted)
    return None


def check_call(entry):
    with open(os.path.join(entry["dir"], "argv.json")) as source:
        argv = json.load(source)
    with open(os.path.join(entry["dir"], "folder.json")) as source:
        folder = json.load(source)
    if folder["mode"] != 0o700:
        return "the images' folder had mode %o" % folder["mode"]
    if os.path.exists(folder["folder"]):
        return "the images' folder %s is still there" % folder["folder"]
    flags = argv[0::2]
    if flags != ["-f", "-m", "-out", "-p", "-p", "-p"]:
        return "arguments %s" % argv
    for value in argv[1::2]:
        if not value.startswith(folder["folder"] + "/"):
            return "%s is outside the images' folder" % value
    for role, raw, element in (("fixed", entry["fixed"], entry["fixedType"]),
                               ("moving", entry["moving"], entry["movingType"])):
        header, samples = read_mhd(os.path.join(entry["dir"], role + ".mhd"))
        if header["ElementType"] != element:
            return "%s element type %s, expected %s" % (role, header["ElementType"], element)
        expected = np.fromfile(raw, dtype=TYPES[element])
        if not np.array_equal(samples.reshape(-1), expected):
            return "%s samples differ from the series as read" % role
    for k, wanted in enumerate(MAPS):
        got = parse_parameters(os.path.join(entry["dir"], "parameters.%d.txt" % k))
        if got != wanted:
            keys = sorted(set(got) | set(wanted))
            diff = [(key, got.get(key), wanted.get(key)) for key in keys if got.get(key) != wanted.get(key)]
            return "parameter file %d differs: %s" % (k, diff)
    return None


def main(path):
    with open(path) as source:
        manifest = json.load(source)
    for entry in manifest.get("outputs", []):
        try:
            problem = check_output(entry)
        except Exception as error:  # noqa: BLE001 - every failure is a verdict
            problem = "%s: %s" % (type(error).__name__, error)
        print("OK %s" % entry["name"] if problem is None else "FAIL %s: %s" % (entry["name"], problem))
    for entry in manifest.get("calls", []):
        try:
            problem = check_call(entry)
        except Exception as error:  # noqa: BLE001
            problem = "%s: %s" % (type(error).__name__, error)
        print("OK %s" % entry["name"] if problem is None else "FAIL %s: %s" % (entry["name"], problem))


if __name__ == "__main__":
    main(sys.argv[1])
