"""Writes ".ims" files with h5py (ims_writer.py) and what their reader must
give for them.

usage: ims_fixtures.py <folder>

For every block listed the expected bytes (channels interleaved, z, y, x,
rows unpadded) are numpy slices of the level's data placed into a zero
block. manifest.json lists the files, what each must report and its blocks.
"""
import json
import pathlib
import sys

import numpy as np

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import ims_writer  # noqa: E402

ROOT = pathlib.Path(sys.argv[1])
RNG = np.random.default_rng(140)
MANIFEST = {"files": {}, "refused": {}}


def volume(dtype, shape):
    if np.dtype(dtype).kind == "f":
        return (RNG.random(shape, dtype=np.float32) * 1000 - 500).astype(dtype)
    info = np.iinfo(dtype)
    return RNG.integers(0, info.max, size=shape, endpoint=True, dtype=dtype)


def expect(name, entry, blocks):
    """blocks: (pos, size, frame, level, array)."""
    listed = []
    for i, (pos, size, frame, level, array) in enumerate(blocks):
        out = ROOT / f"{name}.block{i}.bin"
        out.write_bytes(np.ascontiguousarray(array).tobytes())
        listed.append({"pos": list(pos), "size": list(size), "frame": frame, "level": level, "expected": str(out)})
    entry["blocks"] = listed
    MANIFEST["files"][name] = entry


def combined(levels_per_channel, channels, level, pos, size):
    parts = [ims_writer.block(levels_per_channel[c][level], pos, size, level) for c in channels]
    return parts[0] if len(parts) == 1 else np.stack(parts, axis=-1)


BLOCK_TABLE = [
    ((0, 0, 0), (8, 8, 4)),       # inside
    ((5, 3, 1), (13, 7, 5)),      # odd sizes: padded rows
    ((40, 30, 8), (16, 16, 8)),   # past x, y and z
    ((-3, 2, 0), (6, 5, 3)),      # before the start on x
    ((100, 0, 0), (4, 4, 4)),     # wholly outside
]

# Each voxel type, two levels, two frames.
for dtype, type_name in ((np.uint8, "UINT8"), (np.uint16, "UINT16"), (np.uint32, "UINT32"), (np.float32, "FLOAT")):
    name = f"type_{type_name}"
    frames = [volume(dtype, (11, 37, 45)) for _ in range(2)]
    path = ROOT / f"{name}.ims"
    ims_writer.write(path, [frames], levels=2, frames=2, ext_min=(-1.5, 2.0, 10.0), ext_max=(43.5, 39.0, 32.0),
                     unit="um", chunks=(4, 16, 16))
    blocks = []
    for frame in range(2):
        levels = ims_writer.pyramid(frames[frame], 2)
        for level in range(2):
            for pos, size in BLOCK_TABLE:
                blocks.append((pos, size, frame, level, ims_writer.block(levels[level], pos, size, level)))
    expect(name, {"path": str(path), "type": type_name, "size": [45, 37, 11], "levels": 2, "frames": 2,
                  "channels": 1, "unit": "\u00b5m", "voxel": [1.0, 1.0, 2.0], "offset": [1.5, -2.0, -10.0]}, blocks)

# Channel counts 1 to 6 (a raster combines four at most).
for count in range(1, 7):
    name = f"channels_{count}"
    data = [volume(np.uint8, (6, 9, 10)) for _ in range(count)]
    path = ROOT / f"{name}.ims"
    ims_writer.write(path, data, levels=2, unit="nm", names=[f"name{c}" for c in range(count)])
    per_channel = [ims_writer.pyramid(d, 2) for d in data]
    shown = list(range(min(count, 4)))
    blocks = [(pos, size, 0, level, combined(per_channel, shown, level, pos, size))
              for level in range(2) for pos, size in (((0, 0, 0), (10, 9, 6)), ((3, 4, 2), (9, 7, 5)))]
    expect(name, {"path": str(path), "type": "UINT8", "size": [10, 9, 6], "levels": 2, "frames": 1,
                  "channels": min(count, 4), "unit": "nm"}, blocks)
    if count == 6:
        included = [(pos, size, 0, 0, combined(per_channel, [2], 0, pos, size)) for pos, size in (((1, 1, 1), (7, 5, 3)),)]
        sub = dict(MANIFEST["files"][name])
        expect("channels_6_included_2", sub, included)
        MANIFEST["files"]["channels_6_included_2"]["channels"] = 1

# Names: "DataSetInfo"/"Channel 1" has no "Name".
path = ROOT / "names.ims"
ims_writer.write(path, [volume(np.uint8, (2, 3, 4)) for _ in range(3)], names=["DAPI", None, "GFP"])
MANIFEST["files"]["names"] = {"path": str(path), "names": ["Channel 1: DAPI", "Channel 2: ", "Channel 3: GFP"]}

# Nine levels report eight; levels 0, 1 and 3 report two.
path = ROOT / "levels9.ims"
ims_writer.write(path, [volume(np.uint8, (2, 2, 600))], levels=9)
MANIFEST["files"]["levels9"] = {"path": str(path), "levels": 8}
path = ROOT / "levels013.ims"
ims_writer.write(path, [volume(np.uint8, (8, 8, 8))], level_numbers=[0, 1, 3])
MANIFEST["files"]["levels013"] = {"path": str(path), "levels": 2}

# A coarse level that kept its 10 slices while a block 16 deep is asked at
# level 1: output slice z shows source slice z // 2.
data = volume(np.uint16, (10, 20, 24))
level1 = np.ascontiguousarray(data[:, ::2, ::2])
path = ROOT / "zkept.ims"
ims_writer.write(path, [data], levels=2, levels_data=[[data, level1]])
expect("zkept", {"path": str(path), "type": "UINT16", "size": [24, 20, 10], "levels": 2, "frames": 1, "channels": 1},
       [((0, 0, 0), (12, 10, 16), 0, 1, ims_writer.block(level1, (0, 0, 0), (12, 10, 16), 1)),
        ((2, 3, 0), (8, 8, 40), 0, 1, ims_writer.block(level1, (2, 3, 0), (8, 8, 40), 1))])

# A data set larger than X, Y, Z say (the format pads to its chunks): the
# declared size is read, zeros beyond it.
data = volume(np.uint8, (6, 9, 8))
path = ROOT / "large_dataset.ims"
ims_writer.write(path, [data], size_texts=(7, 8, 5))
expect("large_dataset", {"path": str(path), "type": "UINT8", "size": [7, 8, 5], "levels": 1, "frames": 1,
                         "channels": 1}, [((0, 0, 0), (7, 8, 5), 0, 0, data[:5, :8, :7]),
                                          ((2, 3, 1), (8, 8, 8), 0, 0, ims_writer.block(data[:5, :8, :7], (2, 3, 1),
                                                                                        (8, 8, 8)))])

# The forms a level's chunks are stored in: gzip on smooth samples
# (compressed chunks) and on noise (chunks that the optional filter left
# raw), gzip after byte shuffle, for 8, 16 and 32 bits; filters and forms
# that the library alone decodes (a Fletcher-32 checksum after gzip,
# scale-offset, big-endian samples); chunks never written (the fill value).
import h5py  # noqa: E402

FORM_BLOCKS = [((0, 0, 0), (35, 40, 13)), ((5, 3, 1), (13, 7, 5)), ((30, 36, 10), (16, 16, 8)),
               ((-3, 2, 0), (6, 5, 3)), ((17, 0, 4), (16, 33, 4))]


def stored_form(name, data, written=None, fill=0, **options):
    """Level 0 of a one-level file rewritten with the given h5py options;
    `written` slices along z hold the data, the rest is never written."""
    path = ROOT / f"{name}.ims"
    ims_writer.write(path, [data], chunks=(4, 16, 16))
    with h5py.File(path, "r+") as f:
        group = f["DataSet/ResolutionLevel 0/TimePoint 0/Channel 0"]
        del group["Data"]
        dtype = options.pop("dtype", data.dtype)
        dset = group.create_dataset("Data", shape=data.shape, dtype=dtype, chunks=(4, 16, 16), fillvalue=fill,
                                    **options)
        expected = data.copy()
        if written is None:
            dset[...] = data
        else:
            dset[:written] = data[:written]
            expected[written:] = fill
    size = [data.shape[2], data.shape[1], data.shape[0]]
    type_name = {1: "UINT8", 2: "UINT16", 4: "UINT32"}[data.dtype.itemsize]
    expect(name, {"path": str(path), "type": type_name, "size": size, "levels": 1, "frames": 1, "channels": 1},
           [(pos, size_, 0, 0, ims_writer.block(expected, pos, size_)) for pos, size_ in FORM_BLOCKS])


for dtype in (np.uint8, np.uint16, np.uint32):
    bits = np.dtype(dtype).itemsize * 8
    smooth = ((np.indices((13, 40, 35)).sum(axis=0) * 37) % min(np.iinfo(dtype).max, 60000)).astype(dtype)
    stored_form(f"form_gzip_smooth_{bits}", smooth, compression="gzip")
    stored_form(f"form_gzip_noise_{bits}", volume(dtype, (13, 40, 35)), compression="gzip")
    stored_form(f"form_shuffle_smooth_{bits}", smooth, compression="gzip", shuffle=True)
    stored_form(f"form_shuffle_noise_{bits}", volume(dtype, (13, 40, 35)), compression="gzip", shuffle=True)
noise16 = volume(np.uint16, (13, 40, 35))
stored_form("form_fletcher32", noise16, compression="gzip", fletcher32=True)
stored_form("form_scaleoffset", noise16, scaleoffset=0)
stored_form("form_bigendian", noise16, dtype=">u2", compression="gzip")
stored_form("form_unwritten", noise16, written=4, fill=7, compression="gzip")
stored_form("form_unwritten_raw", noise16, written=5, fill=0)

# Histograms: highest occupied bin 127 over two frames and two channels, one
# histogram with 300 bins whose bins past 255 must not count.
hist = [[np.zeros(256, np.int32), np.zeros(256, np.int32)], [np.zeros(256, np.int32), np.zeros(300, np.int32)]]
hist[0][0][10] = 5
hist[1][0][127] = 1
hist[0][1][60] = 9
hist[1][1][299] = 4
hist[1][1][3] = 2
path = ROOT / "histogram.ims"
ims_writer.write(path, [volume(np.uint8, (2, 3, 4)), volume(np.uint8, (2, 3, 4))], frames=2, histograms=hist)
MANIFEST["files"]["histogram"] = {"path": str(path), "range": 127 / 255}

# Spot sets 0, 1 and 3 (the walk stops at 2) and two filament sets.
spots = {0: [[1, 2, 3, 0.5], [4, 5, 6, 1.0]], 1: [[7, 8, 9, 2.0]], 3: [[10, 11, 12, 3.0]]}
vertices0 = [[1, 1, 1, 0.5, 0], [2, 2, 2, 0.6, 0], [3, 3, 3, 0.7, 0]]
segments0 = [[0, 1], [1, 2]]
vertices1 = [[5, 6, 7, 1.5, 9], [8, 9, 10, 2.5, 9]]
segments1 = [[0, 1], [1, 7]]  # row 7 does not exist: kept
path = ROOT / "scene.ims"
ims_writer.write(path, [volume(np.uint8, (2, 3, 4))], ext_min=(-10.0, 20.0, 0.5), ext_max=(-6.0, 23.0, 2.5),
                 points=spots, filaments={0: (vertices0, segments0), 1: (vertices1, segments1)})
offset = np.array([10.0, -20.0, -0.5], np.float32)
MANIFEST["files"]["scene"] = {
    "path": str(path),
    "counts": [[[float(v) for v in (np.array(r[:3], np.float32) + offset)] for r in spots[n]] for n in (0, 1)],
    "vertices": [[i, *[float(v) for v in (np.array(r[:3], np.float32) + offset)], r[3]]
                 for i, r in enumerate(vertices0 + vertices1)],
    "edges": [[0, 1], [1, 2], [3, 4], [4, 10]],
}

def refused(name, reason, **kw):
    path = ROOT / f"{name}.ims"
    kw.setdefault("channels", [volume(np.uint8, (2, 3, 4))])
    ims_writer.write(path, **kw)
    MANIFEST["refused"][name] = {"path": str(path), "reason": reason}
    return path


refused("float64", "64", channels=[volume(np.float64, (2, 3, 4))])
refused("int64", "integers of 8 bytes", channels=[RNG.integers(0, 255, size=(3, 4, 5), dtype=np.int64)])
refused("size_abc", "abc", size_texts=("abc", 3, 2))
# Sizes and extents are read whole: a leading number does not count.
refused("size_blank", '"X" of "DataSetInfo/Image" is " 4"', size_texts=(" 4", 3, 2))
refused("size_suffix", '"Y" of "DataSetInfo/Image" is "3x"', size_texts=(4, "3x", 2))
refused("size_exponent", '"Z" of "DataSetInfo/Image" is "1e9"', size_texts=(4, 3, "1e9"))
refused("size_point", '"X" of "DataSetInfo/Image" is "4.0"', size_texts=("4.0", 3, 2))
refused("frames_suffix", '"FileTimePoints" of "DataSetInfo/TimeInfo" is "1 frame"', frame_text="1 frame")
refused("extent_text", '"ExtMax1" of "DataSetInfo/Image" is "3.0um"', ext_max_texts=(None, "3.0um", None))
refused("extent_infinite", '"ExtMin2" of "DataSetInfo/Image" is "inf"', ext_min_texts=(None, None, "inf"))
refused("extent_nan", '"ExtMax0" of "DataSetInfo/Image" is "nan"', ext_max_texts=("nan", None, None))
refused("extent_empty", 'from "ExtMin0" "0.0" to "ExtMax0" "0.0"', ext_max=(0.0, 3.0, 2.0))
refused("extent_reversed", 'from "ExtMin1" "0.0" to "ExtMax1" "-3.0"', ext_max=(4.0, -3.0, 2.0))
# Level 0 smaller than X, Y, Z along any axis, in any time point or channel.
refused("short_x", '"DataSet/ResolutionLevel 0/TimePoint 0/Channel 0/Data" holds 4 x 3 x 2 voxels, fewer than the '
        '37 x 3 x 2', size_texts=(37, 3, 2))
refused("short_z", "holds 4 x 3 x 2 voxels, fewer than the 4 x 3 x 9", size_texts=(4, 3, 9))
refused("short_second_channel", '"DataSet/ResolutionLevel 0/TimePoint 1/Channel 1/Data" holds 4 x 3 x 1 voxels',
        channels=[volume(np.uint8, (2, 3, 4)), [volume(np.uint8, (2, 3, 4)), volume(np.uint8, (1, 3, 4))]], frames=2)
refused("size_huge", "1000000000000", size_texts=(4, 10 ** 12, 2))
refused("size_negative", "-4", size_texts=(-4, 3, 2))
refused("size_missing", "\"Z\"", size_texts=(4, 3, None))
refused("long_unit", "1023", unit="u" * 1024)
with h5py.File(ROOT / "nogroups.ims", "w") as f:
    f.attrs["x"] = 1
MANIFEST["refused"]["nogroups"] = {"path": str(ROOT / "nogroups.ims"), "reason": "DataSet"}
with h5py.File(ROOT / "noinfo.ims", "w") as f:
    f.create_group("DataSet").create_group("ResolutionLevel 0")
MANIFEST["refused"]["noinfo"] = {"path": str(ROOT / "noinfo.ims"), "reason": "DataSetInfo"}
(ROOT / "nothdf5.ims").write_bytes(b"not an hdf5 file at all" * 10)
MANIFEST["refused"]["nothdf5"] = {"path": str(ROOT / "nothdf5.ims"), "reason": "HDF5"}
MANIFEST["refused"]["missing"] = {"path": str(ROOT / "missing.ims"), "reason": "HDF5"}

(ROOT / "manifest.json").write_text(json.dumps(MANIFEST, indent=1))
