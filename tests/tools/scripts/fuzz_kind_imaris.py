"""The "imaris" kind of fuzz_inputs.py: damaged ".ims" files.

Seeds: h5py files in the layout the Imaris reader reads (tool_fixtures.py's
writer, gzip data sets; and the reader tests' writer without compression,
two time points and two channels, with spot sets). Damage beyond the common
cuts and flips: a size, count, extent or unit text overwritten in place with
a malformed, huge or other text of the same length, or one dimension of a
data set's extent set to a smaller, larger or huge value.

The reference reads the mutant with h5py as the format says, strictly:
"DataSetInfo/Image" "X", "Y", "Z" and "DataSetInfo/TimeInfo"
"FileTimePoints" whole decimal numbers, the extents finite decimals with a
positive voxel size, every level-0 data set of a time point and channel at
least the declared size, voxels of 1, 2 or 4-byte integers or 32-bit floats
(the first channel's type decides the memory type); anything else raises.
It returns (frames, z, y, x[, channels]) as the conversion stores them.
"""
import math
import os
import re

import numpy as np

import fuzz_hdf5
import tool_fixtures

Ambiguous = fuzz_hdf5.Ambiguous

# Sizes of two digits, so that a text can be malformed in place.
FIXTURES = [
    ("gzip16", {"shape": [1, 4, 12, 10], "dtype": "uint16", "levels": 2, "extMin": [-5.5, 0.0, 1.25],
                "extMax": [4.5, 24.0, 9.25]}),
    ("gzip8", {"shape": [2, 5, 10, 13], "dtype": "uint8", "levels": 1, "extMax": [26.0, 10.0, 15.0]}),
]
TEXTS = ["X", "Y", "Z", "FileTimePoints", "ExtMin0", "ExtMin1", "ExtMin2", "ExtMax0", "ExtMax1", "ExtMax2", "Unit"]
MALFORMED = [" ", "x", "e", "-", "+", ".", "0", "9", "\x00", "1e9", "1e39", "inf", "nan", "0x1", "99999", "-1"]


def fixtures(out):
    made = fuzz_hdf5.written(out, FIXTURES, tool_fixtures.write_ims, "image.ims")
    # Uncompressed, two time points of two channels, spot sets beside them.
    folder = os.path.join(out, "base_plain8")
    os.makedirs(folder, exist_ok=True)
    writer = tool_fixtures.writer_module("ims_writer")
    volume = tool_fixtures.voxels((2, 3, 11, 10, 2), "uint8", 143)
    writer.write(os.path.join(folder, "image.ims"), [[volume[t, ..., c] for t in range(2)] for c in range(2)],
                 frames=2, ext_min=(0.0, -11.0, 0.0), ext_max=(20.0, 11.0, 30.0), names=["a", "b"],
                 points={0: [[1, 2, 3, 0.5]]})
    np.save(os.path.join(folder, "source.npy"), volume)
    made.append((folder, "image.ims"))
    return made


def field(data, rng):
    if rng.randrange(4) == 0:
        damaged = fuzz_hdf5.extent_field(data, rng, [(4, 12, 10), (2, 6, 5), (5, 10, 13), (3, 11, 10)])
        if damaged:
            return damaged
    where = {"FileTimePoints": "DataSetInfo/TimeInfo"}
    places = fuzz_hdf5.attribute_places(data, [(where.get(n, "DataSetInfo/Image"), n) for n in TEXTS])
    if not places:
        return fuzz_hdf5.overwrite(data, rng.randrange(len(data)), b"\xff\xff\xff\xff"), "four bytes set to 0xff"
    (path, name), (at, old) = rng.choice(sorted(places.items()))
    new = rng.choice(MALFORMED).encode()
    place = rng.randrange(len(old))
    replaced = (old[:place] + new + old[place + len(new):])[:len(old)]
    what = "text %s %r overwritten as %r" % (name, old.decode("latin-1"), replaced.decode("latin-1"))
    return fuzz_hdf5.overwrite(data, at, replaced), what


def text(obj, name):
    """The attribute as the reader reads it: "" when absent, else a text of
    characters (one-byte arrays or one fixed-length string), up to the first
    zero, at most 1023 bytes."""
    if obj is None or name not in obj.attrs:
        return ""
    value = np.asarray(obj.attrs[name])
    if value.dtype.kind != "S":
        raise ValueError("attribute %s is not a text of characters" % name)
    raw = b"".join(value.reshape(-1).tolist()) if value.dtype.itemsize == 1 else value.tobytes()
    if value.size * value.dtype.itemsize > 1023:
        raise ValueError("attribute %s is longer than 1023 bytes" % name)
    return raw.split(b"\x00")[0].decode("latin-1")


def whole(value, name):
    if not re.fullmatch(r"[0-9]{1,10}", value) or int(value) > 2 ** 31 - 1:
        raise ValueError("%s %r is not a whole decimal number" % (name, value))
    return int(value)


def real(value, name):
    if not re.fullmatch(r"[-+.0-9eE]+", value):
        raise ValueError("%s %r is not a decimal number" % (name, value))
    number = float(value)
    if not math.isfinite(number) or abs(number) > float(np.finfo(np.float32).max):
        raise ValueError("%s %r is not finite" % (name, value))
    if number != 0 and abs(number) < float(np.finfo(np.float32).tiny):
        raise Ambiguous("%s %r underflows a float" % (name, value))
    return np.float32(number)


def group(parent, path):
    return parent[path] if parent is not None and fuzz_hdf5.is_group(parent, path) else None


def memory_type(dtype):
    if dtype.kind in "ui" and dtype.itemsize in (1, 2, 4):
        return np.dtype("u%d" % dtype.itemsize)
    if dtype.kind == "f" and dtype.itemsize == 4:
        return np.dtype(np.float32)
    raise ValueError("voxels of %s" % dtype)


def decode(folder, files):
    import h5py

    path = os.path.join(folder, "image.ims")
    with h5py.File(path, "r") as f:
        data_set, info = group(f, "DataSet"), group(f, "DataSetInfo")
        if data_set is None or info is None:
            raise ValueError("no DataSet or DataSetInfo group")
        if "ResolutionLevel 0" not in data_set:
            raise ValueError("no level 0")
        first = "ResolutionLevel 0/TimePoint 0/Channel 0/Data"
        if not fuzz_hdf5.is_data_set(data_set, first):
            raise ValueError("no first data set")
        dtype = memory_type(data_set[first].dtype)
        counted = text(group(info, "TimeInfo"), "FileTimePoints")
        frames = whole(counted, "FileTimePoints") if counted else 0
        image = group(info, "Image")
        size = [whole(text(image, n), n) for n in ("X", "Y", "Z")]
        if min(size) < 1:
            raise ValueError("size %s" % size)
        extents = {}
        for n in ("ExtMin0", "ExtMin1", "ExtMin2", "ExtMax0", "ExtMax1", "ExtMax2"):
            t = text(image, n)
            extents[n] = (t, real(t, n) if t else np.float32(0))
        for a in range(3):
            low, high = extents["ExtMin%d" % a], extents["ExtMax%d" % a]
            if low[0] and high[0]:
                with np.errstate(all="ignore"):
                    voxel = (high[1] - low[1]) / np.float32(size[a])
                if not (np.isfinite(voxel) and voxel > 0):
                    raise ValueError("no positive voxel size along axis %d" % a)
        text(image, "Unit")
        level0 = data_set["ResolutionLevel 0"]
        channels = 0
        while ("TimePoint 0/Channel %d" % channels) in level0:
            channels += 1
        if frames < 1 or channels < 1:
            raise ValueError("%d frames, %d channels" % (frames, channels))
        x, y, z = size
        volume = np.zeros((frames, z, y, x, min(channels, 4)), dtype)
        for t in range(frames):
            for c in range(channels):
                name = "TimePoint %d/Channel %d/Data" % (t, c)
                if not fuzz_hdf5.is_data_set(level0, name):
                    if c < 4:
                        raise ValueError("no data set %s" % name)
                    continue
                stored = level0[name]
                if not fuzz_hdf5.holds_its_extent(stored):
                    raise ValueError("%s stores less than its extent" % name)
                if stored.ndim != 3 or any(have < want for have, want in zip(stored.shape, (z, y, x))):
                    raise ValueError("%s holds %s" % (name, stored.shape))
                if c < 4:
                    values = stored[:z, :y, :x]
                    if values.dtype.kind != dtype.kind and not (values.dtype.kind == "i" and dtype.kind == "u"):
                        raise ValueError("channel %d holds %s, channel 0 %s" % (c, values.dtype, dtype))
                    volume[t, ..., c] = fuzz_hdf5.saturated(values, dtype)
    return volume if volume.shape[-1] > 1 else volume[..., 0]


def preload():
    import h5py  # noqa: F401
