"""The "tcf" kind of fuzz_inputs.py: damaged TCF files.

Seeds: h5py files in the layout the TCF reader reads (tool_fixtures.py's
writer): an "RI" image of two time points and an "FL" image of two
channels. Damage beyond the common cuts and flips: a size, count,
resolution or scalar-type attribute set in place to an extreme or other
value, or one dimension of a data set's extent set to a smaller, larger or
huge value.

The reference reads the mutant with h5py as the format says, strictly:
the chosen group's "SizeX", "SizeY", "SizeZ" (default 0), "DataCount"
(default 1) and, for "FL", "Channels" (default 1) single numbers as int32,
every time point below the count a 3-D data set at least the size, the
"ScalarType" of the first data set 0 (16-bit), 1 (8-bit) or absent
(float); anything else raises. It returns (frames, z, y, x[, channels])
as the conversion stores them.
"""
import os
import struct

import numpy as np

import fuzz_hdf5
import tool_fixtures

Ambiguous = fuzz_hdf5.Ambiguous

FIXTURES = [
    ("ri", {"shape": [2, 4, 6, 5], "kinds": ["RI"], "resolution": [0.5, 0.25, 2.0], "source": "RI"}),
    ("fl", {"shape": [1, 3, 7, 6], "kinds": ["FL"], "channels": 2, "resolution": [1.0, 1.0, 1.5], "source": "FL"}),
    ("ri1", {"shape": [1, 5, 9, 12], "kinds": ["RI"], "resolution": [1.0, 0.5, 0.25], "source": "RI"}),
]
INTEGERS = ["SizeX", "SizeY", "SizeZ", "DataCount", "Channels", "ScalarType"]
REALS = ["ResolutionX", "ResolutionY", "ResolutionZ"]


def fixtures(out):
    return fuzz_hdf5.written(out, FIXTURES, tool_fixtures.write_tcf, "image.tcf")


def field(data, rng):
    if rng.randrange(4) == 0:
        damaged = fuzz_hdf5.extent_field(data, rng, [(4, 6, 5), (3, 7, 6), (5, 9, 12)])
        if damaged:
            return damaged
    wanted = [(g, n) for g in ("Data/3D", "Data/3DFL") for n in INTEGERS[:-1] + REALS]
    wanted += [(g + "/000000", "ScalarType") for g in ("Data/3D", "Data/3DFL/CH0")]
    places = fuzz_hdf5.attribute_places(data, wanted)
    if not places:
        return fuzz_hdf5.overwrite(data, rng.randrange(len(data)), b"\xff\xff\xff\xff"), "four bytes set to 0xff"
    (path, name), (at, stored) = rng.choice(sorted(places.items()))
    if name in REALS:
        value = rng.choice([0.0, -1.0, float("nan"), float("inf"), 1e30, 1e-30, 3.0])
        packed = struct.pack("<f", value)
    else:
        value = rng.choice([0, -1, 1, 2, 3, 7, 2 ** 31 - 1, -2 ** 31, 1000, 65536])
        packed = struct.pack("<i", value)
    return fuzz_hdf5.overwrite(data, at, packed), "attribute %s of %s set to %r" % (name, path, value)


def scalar(obj, name, default, dtype):
    """The attribute as one number read as `dtype` (the library converts),
    or `default` when absent."""
    if name not in obj.attrs:
        return default
    value = np.asarray(obj.attrs[name])
    if value.size != 1:
        raise ValueError("attribute %s holds %d values" % (name, value.size))
    if value.dtype.kind not in "uif":
        raise ValueError("attribute %s is not a number" % name)
    if np.dtype(dtype).kind == "f":
        return np.float32(value.reshape(-1)[0])
    if value.dtype.kind == "f":
        raise Ambiguous("attribute %s is a real read as an integer" % name)
    number = int(value.reshape(-1)[0])
    return max(-2 ** 31, min(2 ** 31 - 1, number))


def time_points(group, frames, size, where):
    """The data set of each time point below the count; each 3-D and at
    least the size."""
    points = {}
    for name in group:
        if not (6 <= len(name) <= 10 and name.isdigit() and "%06d" % int(name) == name and int(name) < frames):
            continue
        if not fuzz_hdf5.is_data_set(group, name):
            continue  # left empty: reading it fails below
        stored = group[name]
        if not fuzz_hdf5.holds_its_extent(stored):
            raise ValueError("%s/%s stores less than its extent" % (where, name))
        if stored.ndim != 3:
            raise ValueError("%s/%s has %d dimensions" % (where, name, stored.ndim))
        if any(have < want for have, want in zip(stored.shape, size[::-1])):
            raise ValueError("%s/%s holds %s" % (where, name, stored.shape))
        points[int(name)] = stored
    return points


def decode(folder, files):
    import h5py

    with h5py.File(os.path.join(folder, "image.tcf"), "r") as f:
        data = f["Data"] if fuzz_hdf5.is_group(f, "Data") else None
        ri = data["3D"] if data is not None and fuzz_hdf5.is_group(data, "3D") else None
        fl = data["3DFL"] if data is not None and fuzz_hdf5.is_group(data, "3DFL") else None
        if ri is None and fl is None:
            raise ValueError("no 3D data")
        if ri is not None and fl is not None:
            raise Ambiguous("both kinds: the user chooses")
        group = ri if ri is not None else fl
        size = [scalar(group, n, 0, np.int32) for n in ("SizeX", "SizeY", "SizeZ")]
        for n in ("ResolutionX", "ResolutionY", "ResolutionZ"):
            scalar(group, n, 1.0, np.float32)
        if min(size) < 0:
            raise ValueError("size %s" % size)
        frames = scalar(group, "DataCount", 1, np.int32)
        if frames < 1:
            raise ValueError("DataCount %d" % frames)
        channels = scalar(group, "Channels", 1, np.int32) if fl is not None else 1
        if channels < 1:
            raise ValueError("Channels %d" % channels)
        if ri is not None:
            sets = {0: time_points(ri, frames, size, "Data/3D")}
        else:
            sets = {}
            for name in fl:
                if not (name.startswith("CH") and name[2:].isdigit() and str(int(name[2:])) == name[2:]):
                    continue
                c = int(name[2:])
                if c < channels and fuzz_hdf5.is_group(fl, name):
                    sets[c] = time_points(fl[name], frames, size, "Data/3DFL/" + name)
        firsts = [points[min(points)] for c, points in sorted(sets.items()) if points]
        if not firsts:
            raise ValueError("no data set")
        kind = scalar(firsts[0], "ScalarType", None, np.int32)
        dtype = {0: np.uint16, 1: np.uint8, None: np.float32}.get(kind)
        if dtype is None:
            raise ValueError("ScalarType %d" % kind)
        if min(size) == 0:
            raise ValueError("size %s" % size)
        x, y, z = size
        volume = np.zeros((frames, z, y, x, channels), dtype)
        for c in range(channels):
            for t in range(frames):
                if c not in sets or t not in sets[c]:
                    raise ValueError("no data set for time point %d of channel %d" % (t, c))
                volume[t, ..., c] = fuzz_hdf5.saturated(sets[c][t][:z, :y, :x], dtype)
    return volume if channels > 1 else volume[..., 0]


def preload():
    import h5py  # noqa: F401
