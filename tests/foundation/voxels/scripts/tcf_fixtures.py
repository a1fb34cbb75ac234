"""Writes TCF files with h5py from the layout the reader reads, and what the
reader must give for them.

usage: tcf_fixtures.py <folder>

Layout: "Data"/"3D"/"%06d" (the "RI" image, one 3-D data set (z, y, x) per
time point) and "Data"/"3DFL"/"CH%d"/"%06d" (the "FL" image); the sizes,
resolutions, "DataCount" and "Channels" are int32/float attributes of the
group, "ScalarType" an int32 attribute of the first data set. For every
block listed the expected bytes (channels interleaved, z, y, x, no padding)
are h5py's hyperslab of each data set placed into a zero block.
manifest.json lists the files, their blocks and the refused files.
"""
import json
import pathlib
import sys

import h5py
import numpy as np

ROOT = pathlib.Path(sys.argv[1])
RNG = np.random.default_rng(141)
SHAPE = (9, 37, 45)  # z, y, x
DTYPES = {0: np.uint16, 1: np.uint8, None: np.float32}


def attributes(group, shape=SHAPE, frames=3, channels=None, resolution=(0.25, 0.5, 1.5), sizes=True):
    if sizes:
        group.attrs.create("SizeX", shape[2], dtype="<i4")
        group.attrs.create("SizeY", shape[1], dtype="<i4")
        group.attrs.create("SizeZ", shape[0], dtype="<i4")
    if resolution is not None:
        for name, value in zip(("ResolutionX", "ResolutionY", "ResolutionZ"), resolution):
            group.attrs.create(name, value, dtype="<f4")
    if frames is not None:
        group.attrs.create("DataCount", frames, dtype="<i4")
    if channels is not None:
        group.attrs.create("Channels", channels, dtype="<i4")


def data_set(group, name, scalar_type, shape=SHAPE, first=False):
    dtype = DTYPES[scalar_type]
    if dtype == np.float32:
        values = RNG.random(shape, dtype=np.float32) * 100
    else:
        values = RNG.integers(0, np.iinfo(dtype).max, size=shape, endpoint=True, dtype=dtype)
    dset = group.create_dataset(name, data=values, chunks=(min(4, shape[0]), min(16, shape[1]), min(16, shape[2])))
    if first and scalar_type is not None:
        dset.attrs.create("ScalarType", scalar_type, dtype="<i4")
    return dset


def write_ri(f, scalar_type=0, frames=3, skip=(), shape=SHAPE, **kw):
    group = f.require_group("Data").create_group("3D")
    attributes(group, shape=shape, frames=frames, **kw)
    count = 1 if frames is None else frames
    for t in range(count):
        if t not in skip:
            data_set(group, f"{t:06d}", scalar_type, shape=shape, first=(t == min(set(range(count)) - set(skip))))
    return group


def write_fl(f, scalar_type=1, frames=3, channels=2, skip_channels=(), shape=SHAPE, **kw):
    group = f.require_group("Data").create_group("3DFL")
    attributes(group, shape=shape, frames=frames, channels=channels, **kw)
    for c in range(channels):
        if c in skip_channels:
            continue
        ch = group.create_group(f"CH{c}")
        for t in range(frames):
            data_set(ch, f"{t:06d}", scalar_type, shape=shape, first=(t == 0 and c == min(set(range(channels)) - set(skip_channels))))
    return group


BLOCKS = [
    ((0, 0, 0), (16, 16, 4)),  # inside
    ((10, 20, 3), (20, 17, 6)),  # inside, straddling HDF5's chunks
    ((30, 30, 5), (32, 16, 8)),  # past SizeX, SizeY and SizeZ
    ((44, 0, 0), (8, 8, 1)),  # one column inside
    ((0, 32, 0), (8, 8, 8)),  # inside the image, beyond the "small" file's data set: zeros there
]


def expected(datasets, pos, size, limit):
    px, py, pz = pos
    sx, sy, sz = size
    planes = []
    for dset in datasets:
        block = np.zeros((sz, sy, sx), dtype=dset.dtype)
        ez = min(limit[0], dset.shape[0], pz + sz)
        ey = min(limit[1], dset.shape[1], py + sy)
        ex = min(limit[2], dset.shape[2], px + sx)
        if ez > pz and ey > py and ex > px:
            block[: ez - pz, : ey - py, : ex - px] = dset[pz:ez, py:ey, px:ex]
        planes.append(block)
    return np.stack(planes, axis=-1)


manifest = {"files": {}, "refused": []}


def record(name, kind, answer=None, channels=None, blocks=BLOCKS, limit=SHAPE, included=None, frames_to_read=None):
    path = ROOT / f"{name}.tcf"
    entry = {"path": str(path), "kind": kind, "answer": answer, "included": included, "blocks": []}
    with h5py.File(path, "r") as f:
        group = f["Data"]["3D" if kind == "RI" else "3DFL"]
        frames = int(group.attrs.get("DataCount", 1))
        entry["frames"] = frames
        entry["size"] = [int(group.attrs.get("SizeX", 0)), int(group.attrs.get("SizeY", 0)), int(group.attrs.get("SizeZ", 0))]
        entry["voxel"] = [float(group.attrs.get(n, 1.0)) for n in ("ResolutionX", "ResolutionY", "ResolutionZ")]
        if kind == "RI":
            channel_list = [None]
        else:
            channel_list = included if included is not None else list(range(int(group.attrs.get("Channels", 1))))
        entry["channels"] = len(channel_list)
        for frame in (frames_to_read if frames_to_read is not None else range(frames)):
            sets = [group[f"{frame:06d}"] if c is None else group[f"CH{c}"][f"{frame:06d}"] for c in channel_list]
            entry["dtype"] = str(sets[0].dtype)
            for pos, size in blocks:
                raw = ROOT / f"{name}_{len(entry['blocks'])}.raw"
                raw.write_bytes(expected(sets, pos, size, limit).tobytes())
                entry["blocks"].append({"pos": list(pos), "size": list(size), "frame": frame, "expected": str(raw)})
    manifest["files"][name] = entry


with h5py.File(ROOT / "ri.tcf", "w") as f:
    write_ri(f, 0)
record("ri", "RI")
with h5py.File(ROOT / "fl.tcf", "w") as f:
    write_fl(f, 1)
record("fl", "FL")
with h5py.File(ROOT / "fl_second.tcf", "w") as f:
    write_fl(f, 0, channels=3)
record("fl_second", "FL", included=[1], frames_to_read=[2])
for answer, kind in ((1, "RI"), (2, "FL")):
    with h5py.File(ROOT / f"both{answer}.tcf", "w") as f:
        write_ri(f, 0)
        write_fl(f, 1)
    record(f"both{answer}", kind, answer=answer)
with h5py.File(ROOT / "both0.tcf", "w") as f:
    write_ri(f, 0)
    write_fl(f, 1)
manifest["files"]["both0"] = {"path": str(ROOT / "both0.tcf"), "answer": 0}
# Only the sizes: one frame, voxel size 1; floats when "ScalarType" is absent.
with h5py.File(ROOT / "defaults.tcf", "w") as f:
    write_ri(f, None, frames=None, resolution=None)
record("defaults", "RI")
with h5py.File(ROOT / "uint8.tcf", "w") as f:
    write_ri(f, 1, frames=1)
record("uint8", "RI")

# A data set larger than the sizes say: what lies beyond them is not read.
with h5py.File(ROOT / "large.tcf", "w") as f:
    group = f.require_group("Data").create_group("3D")
    attributes(group, frames=1)
    data_set(group, "000000", 0, shape=(11, 40, 47), first=True)
record("large", "RI")

# Missing time points and channel groups keep their slots empty.
with h5py.File(ROOT / "gaps.tcf", "w") as f:
    write_ri(f, 0, frames=3, skip=(1,))
record("gaps", "RI", frames_to_read=[0, 2])
manifest["files"]["gaps"]["missingFrame"] = 1
with h5py.File(ROOT / "channelgap.tcf", "w") as f:
    write_fl(f, 1, frames=2, channels=3, skip_channels=(1,))
record("channelgap", "FL", included=[2], frames_to_read=[0, 1])
manifest["files"]["channelgap"]["missingChannel"] = 1


def refused(name, message, build):
    with h5py.File(ROOT / f"{name}.tcf", "w") as f:
        build(f)
    manifest["refused"].append({"name": name, "path": str(ROOT / f"{name}.tcf"), "message": message})


refused("scalar2", "Unrecognized data type: 2", lambda f: write_ri(f, 0, frames=1).__getitem__("000000").attrs.modify("ScalarType", 2))
refused("no3d", "This TCF file has no 3D data.", lambda f: f.create_group("Data").create_group("2D"))
refused("nodata", "This TCF file has no 3D data.", lambda f: f.create_group("Data"))
refused("nodatasets", "This TCF file has no 3D data.", lambda f: attributes(f.create_group("Data").create_group("3D")))


def string_size(f):
    group = write_ri(f, 0, frames=1)
    del group.attrs["SizeX"]
    group.attrs["SizeX"] = "45"


def array_size(f):
    group = write_ri(f, 0, frames=1)
    group.attrs.create("SizeX", [45, 46], dtype="<i4")


def flat_data(f):
    group = f.require_group("Data").create_group("3D")
    attributes(group, frames=1)
    group.create_dataset("000000", data=np.zeros((37, 45), np.uint16)).attrs.create("ScalarType", 0, dtype="<i4")


refused("stringsize", 'attribute "SizeX" is not a number', string_size)
refused("arraysize", 'attribute "SizeX" holds 2 values, not one', array_size)
refused("flat", "data set Data/3D/000000 has 2 dimensions, not 3", flat_data)


def short_data(shape):
    def build(f):
        group = f.require_group("Data").create_group("3D")
        attributes(group, frames=1)
        data_set(group, "000000", 0, shape=shape, first=True)
    return build


# A data set smaller than the sizes say along any axis; larger is read.
refused("small", "data set Data/3D/000000 holds 40 x 30 x 7 voxels, fewer than the 45 x 37 x 9", short_data((7, 30, 40)))
refused("narrow", "data set Data/3D/000000 holds 44 x 37 x 9 voxels, fewer than the 45 x 37 x 9", short_data((9, 37, 44)))
refused("shallow", "data set Data/3D/000000 holds 45 x 37 x 8 voxels, fewer than the 45 x 37 x 9", short_data((8, 37, 45)))
refused("negativecount", 'attribute "DataCount" is -1', lambda f: write_ri(f, 0, frames=1).attrs.modify("DataCount", -1))

(ROOT / "manifest.json").write_text(json.dumps(manifest, indent=1))
