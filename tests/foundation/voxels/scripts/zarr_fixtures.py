"""Writes OME-Zarr stores with python3-zarr (its own chunk names, both
separators, Blosc through numcodecs) and what the reader must give for them.

usage: zarr_fixtures.py <folder>

The array "0" of each store is written by zarr; the ".zattrs" is NGFF JSON
written here by key. For every block listed, the expected bytes (channels
interleaved, z then y then x, little-endian, no row padding) are assembled
from the chunks as numcodecs decodes them from the stored files, and the part
inside the image is checked against zarr's own slice of the array. Beyond the
image a block is zero: what the edge chunks hold there is no voxel of the
image. The manifest (manifest.json) lists
the stores, their chunk files with their indices, blocks and refused stores.
"""
import json
import os
import pathlib
import sys

import numpy as np
import zarr
from numcodecs import Blosc, Zlib

ROOT = pathlib.Path(sys.argv[1])
RNG = np.random.default_rng(20261219)
AXIS = {
    "t": {"name": "t", "type": "time", "unit": "second"},
    "c": {"name": "c", "type": "channel"},
    "z": {"name": "z", "type": "space", "unit": "micrometer"},
    "y": {"name": "y", "type": "space", "unit": "micrometer"},
    "x": {"name": "x", "type": "space", "unit": "micrometer"},
}


def zattrs(axes, scale=None, level_scale=None, labels=None, axis_objects=True):
    multiscale = {
        "version": "0.4",
        "axes": [dict(AXIS[a]) if axis_objects else a for a in axes],
        "datasets": [{"path": "0"}],
    }
    if level_scale is not None:
        multiscale["datasets"][0]["coordinateTransformations"] = [{"type": "scale", "scale": level_scale}]
    if scale is not None:
        multiscale["coordinateTransformations"] = [{"type": "scale", "scale": scale}]
    root = {"multiscales": [multiscale]}
    if labels is not None:
        root["omero"] = {"channels": [{"label": label, "color": "FFFFFF"} for label in labels]}
    return root


def make_array(folder, shape, chunks, dtype, compressor, separator, order="C", fill_value=0, data=True):
    folder.mkdir(parents=True, exist_ok=True)
    store = zarr.DirectoryStore(str(folder / "0"), dimension_separator=separator)
    array = zarr.create(shape=shape, chunks=chunks, dtype=dtype, compressor=compressor, store=store,
                        dimension_separator=separator, order=order, fill_value=fill_value, overwrite=True)
    if data:
        kind = np.dtype(dtype)
        if kind.kind == "f":
            values = RNG.random(size=shape).astype(kind)
        else:
            info = np.iinfo(kind)
            values = RNG.integers(info.min, info.max, size=shape, endpoint=True, dtype=kind.newbyteorder("="))
        array[...] = values
    return array


def chunk_files(folder):
    """Every chunk file zarr wrote, with the indices of its name."""
    base = folder / "0"
    meta = json.loads((base / ".zarray").read_text())
    separator = meta.get("dimension_separator") or "."
    found = []
    for dirpath, _, names in os.walk(base):
        for name in names:
            if name.startswith("."):
                continue
            relative = os.path.relpath(os.path.join(dirpath, name), base)
            key = relative.replace(os.sep, "/")
            indices = [int(part) for part in key.split(separator)]
            found.append({"indices": indices, "file": str(pathlib.Path(dirpath, name))})
    return sorted(found, key=lambda c: c["indices"])


def decoded_chunk(array, key_indices):
    """A chunk as numcodecs decodes the file zarr stored, or the fill value."""
    key = array._dimension_separator.join(str(i) for i in key_indices)
    if key not in array.store:
        return np.full(array.chunks, array.fill_value or 0, dtype=array.dtype)
    raw = array.store[key]
    if array.compressor is not None:
        raw = array.compressor.decode(raw)
    return np.frombuffer(bytes(raw), dtype=array.dtype).reshape(array.chunks)


def expected_block(array, axes, pos, size, frame, channels):
    """The block per channel, from decoded chunks, zero beyond the image;
    checked against zarr inside the image."""
    n = len(axes)
    shape_zyx = array.shape[n - 3:]
    chunk_zyx = array.chunks[n - 3:]
    px, py, pz = pos
    sx, sy, sz = size
    start = (pz, py, px)
    extent = (sz, sy, sx)
    planes = []
    for channel in channels:
        block = np.zeros(extent, dtype=array.dtype)
        end = [min(shape_zyx[a], start[a] + extent[a]) for a in range(3)]
        ranges = [range(start[a] // chunk_zyx[a], -(-end[a] // chunk_zyx[a])) for a in range(3)]
        for cz in ranges[0]:
            for cy in ranges[1]:
                for cx in ranges[2]:
                    lead = []
                    for a in axes[: n - 3]:
                        lead.append(frame if a == "t" else channel if a == "c" else 0)
                    chunk = decoded_chunk(array, lead + [cz, cy, cx])
                    chunk = chunk.reshape(chunk.shape[-3:])
                    origin = (cz * chunk_zyx[0], cy * chunk_zyx[1], cx * chunk_zyx[2])
                    lo = [max(start[a] - origin[a], 0) for a in range(3)]
                    hi = [min(end[a] - origin[a], chunk_zyx[a]) for a in range(3)]
                    dst = [max(origin[a] - start[a], 0) for a in range(3)]
                    block[dst[0]:dst[0] + hi[0] - lo[0], dst[1]:dst[1] + hi[1] - lo[1],
                          dst[2]:dst[2] + hi[2] - lo[2]] = chunk[lo[0]:hi[0], lo[1]:hi[1], lo[2]:hi[2]]
        index = tuple(frame if a == "t" else channel if a == "c" else 0 for a in axes[: n - 3])
        inside = array[index + tuple(slice(start[a], end[a]) for a in range(3))]
        inner = block[: end[0] - start[0], : end[1] - start[1], : end[2] - start[2]]
        assert np.array_equal(inside, inner), "decoded chunks disagree with zarr's slice"
        planes.append(block)
    return np.stack(planes, axis=-1)


manifest = {"stores": [], "refused": [], "names": [], "failing": []}
counter = [0]


def add_store(axes, shape, chunks, dtype="<u2", compressor=None, separator=".", blocks=None, extra=None):
    counter[0] += 1
    folder = ROOT / f"store{counter[0]:03d}"
    array = make_array(folder, shape, chunks, dtype, compressor, separator)
    channel_count = shape[axes.index("c")] if "c" in axes else 1
    frames = shape[axes.index("t")] if "t" in axes else 1
    (folder / ".zattrs").write_text(json.dumps(zattrs(axes)))
    n = len(axes)
    sx, sy, sz = shape[n - 1], shape[n - 2], shape[n - 3]
    cx, cy, cz = chunks[n - 1], chunks[n - 2], chunks[n - 3]
    if blocks is None:
        blocks = [
            ((0, 0, 0), (cx, cy, cz)),  # one chunk exactly
            ((cx // 2, cy // 2, cz // 2), (cx, cy + 3, cz)),  # straddling chunks
            ((sx - 5, sy - 7, max(sz - 2, 0)), (cx + 9, cy + 4, cz + 1)),  # past the edge
        ]
    entry = {"zattrs": str(folder / ".zattrs"), "axes": "".join(axes), "size": [sx, sy, sz], "frames": frames,
             "channels": channel_count, "dtype": dtype, "arbitrary": cz > 1, "chunkFiles": chunk_files(folder),
             "separator": separator, "blocks": []}
    for frame in range(frames):
        for pos, size in blocks:
            expected = expected_block(array, axes, pos, size, frame, list(range(channel_count)))
            name = folder / f"block{len(entry['blocks']):03d}.raw"
            name.write_bytes(expected.astype(expected.dtype.newbyteorder("<")).tobytes())
            entry["blocks"].append({"pos": list(pos), "size": list(size), "frame": frame, "expected": str(name),
                                    "channels": list(range(channel_count))})
    if extra:
        entry.update(extra)
    manifest["stores"].append(entry)
    return folder, array


# Axes, separators and time axes of length 1 and 3.
LAYOUTS = [
    ("tczyx", (3, 2, 9, 37, 45), (1, 1, 4, 16, 16)),
    ("tczyx", (1, 2, 9, 37, 45), (1, 1, 4, 16, 16)),
    ("czyx", (2, 9, 37, 45), (1, 4, 16, 16)),
    ("tzyx", (3, 9, 37, 45), (1, 4, 16, 16)),
    ("tzyx", (1, 9, 37, 45), (1, 4, 16, 16)),
    ("zyx", (9, 37, 45), (4, 16, 16)),
    ("zyx", (5, 20, 30), (1, 8, 8)),  # one plane deep
]
for axes, shape, chunks in LAYOUTS:
    for separator in (".", "/"):
        for compressor in (None, Blosc(cname="lz4", clevel=5, shuffle=Blosc.SHUFFLE)):
            add_store(list(axes), shape, chunks, "<u2", compressor, separator)

# Blosc codecs and shuffles, and the three sample types.
for cname in ("lz4", "zstd", "zlib", "blosclz"):
    for shuffle in (Blosc.NOSHUFFLE, Blosc.SHUFFLE, Blosc.BITSHUFFLE):
        for dtype in ("|u1", "<u2", "<u4"):
            add_store(list("zyx"), (7, 33, 41), (3, 16, 16), dtype, Blosc(cname=cname, clevel=3, shuffle=shuffle))
for dtype in ("|u1", "<u4"):
    add_store(list("tczyx"), (2, 3, 5, 20, 24), (1, 1, 2, 8, 8), dtype, None, "/")

# The chunk names of the three stores the reader's description names
# (metadata only: no chunk is written).
for axes, shape, chunks, separator, request, name in [
    ("tczyx", (3, 2, 64, 512, 512), (1, 1, 32, 256, 256), "/", (2, 1, 0, 0, 0), "0/2/1/0/0/0"),
    ("tczyx", (3, 2, 64, 512, 512), (1, 1, 32, 256, 256), ".", (2, 1, 0, 0, 0), "0/2.1.0.0.0"),
    ("zyx", (64, 512, 512), (16, 128, 128), ".", (0, 0, 1, 2, 3), "0/1.2.3"),
]:
    counter[0] += 1
    folder = ROOT / f"names{counter[0]:03d}"
    make_array(folder, shape, chunks, "<u2", None, separator, data=False)
    (folder / ".zattrs").write_text(json.dumps(zattrs(list(axes))))
    manifest["names"].append({"zattrs": str(folder / ".zattrs"), "frame": request[0], "channel": request[1],
                              "chunk": [request[4], request[3], request[2]], "file": str(folder / name),
                              "frames": shape[0] if axes[0] == "t" else 1,
                              "channels": shape[1] if axes[0] == "t" else 1})

# Attributes: units, both scale rules, "omero" labels.
folder, _ = add_store(list("czyx"), (3, 4, 10, 12), (1, 2, 8, 8), "<u2", None, ".", blocks=[((0, 0, 0), (12, 10, 4))])
attributes = []
for unit, expected in [("nanometer", "nm"), ("micrometer", "\u00b5m"), ("millimeter", "mm"), ("centimeter", "cm"),
                       ("meter", "m"), ("inch", ""), (None, "")]:
    root = zattrs(list("czyx"))
    if unit is None:
        root["multiscales"][0]["axes"][-1].pop("unit")
    else:
        root["multiscales"][0]["axes"][-1]["unit"] = unit
    path = folder / f"unit_{unit}.zattrs"
    path.write_text(json.dumps(root))
    attributes.append({"zattrs": str(path), "unit": expected, "voxel": [1, 1, 1], "channels": 3, "names": []})
for scale, level, voxel in [
    ([1.0, 0.5, 0.25, 0.125], None, [0.125, 0.25, 0.5]),
    (None, [1.0, 2.0, 3.0, 4.0], [4.0, 3.0, 2.0]),
    ([1.0, 0.5, 0.25, 0.125], [1.0, 2.0, 3.0, 4.0], [0.5, 0.75, 1.0]),
]:
    path = folder / f"scale_{len(attributes)}.zattrs"
    path.write_text(json.dumps(zattrs(list("czyx"), scale=scale, level_scale=level)))
    attributes.append({"zattrs": str(path), "unit": "\u00b5m", "voxel": voxel, "channels": 3, "names": []})
for labels in (["DAPI", "GFP"], ["a", "b", "c"]):
    path = folder / f"omero_{len(labels)}.zattrs"
    path.write_text(json.dumps(zattrs(list("czyx"), labels=labels)))
    attributes.append({"zattrs": str(path), "unit": "\u00b5m", "voxel": [1, 1, 1], "channels": len(labels),
                       "names": labels})
manifest["attributes"] = attributes


# Stores the reader must refuse, with a word its reason must hold.
def refused(name, reason, axes="zyx", shape=(4, 8, 8), chunks=(2, 8, 8), dtype="<u2", compressor=None,
            order="C", root=None, edit=None, zattrs_text=None):
    folder = ROOT / f"refused_{name}"
    make_array(folder, shape, chunks, dtype, compressor, ".", order=order)
    text = zattrs_text if zattrs_text is not None else json.dumps(root or zattrs(list(axes)))
    (folder / ".zattrs").write_text(text)
    if edit:
        meta = json.loads((folder / "0" / ".zarray").read_text())
        edit(meta)
        (folder / "0" / ".zarray").write_text(json.dumps(meta))
    manifest["refused"].append({"name": name, "zattrs": str(folder / ".zattrs"), "reason": reason})


refused("float", '"dtype" "<f4"', dtype="<f4")
refused("signed16", '"dtype" "<i2"', dtype="<i2")
refused("bigendian", '"dtype" ">u2"', dtype=">u2")
refused("zlib", '"compressor"', compressor=Zlib(level=1))
refused("fortran", '"order" "F"', order="F")
refused("filters", '"filters"', edit=lambda m: m.update(filters=[{"id": "delta", "dtype": "<u2"}]))
refused("deeptime", "deeper than 1 along time", axes="tzyx", shape=(2, 4, 8, 8), chunks=(2, 2, 8, 8))
refused("deepchannel", "deeper than 1 along channel", axes="czyx", shape=(2, 4, 8, 8), chunks=(2, 2, 8, 8))
refused("twoaxes", "three axes", root=zattrs(list("yx")), shape=(8, 8), chunks=(8, 8))
refused("noaxes", "three axes", root={"multiscales": [{"datasets": [{"path": "0"}]}]})
refused("shortshape", '"shape"', edit=lambda m: m.update(shape=[8, 8]))
refused("shortchunks", '"chunks"', edit=lambda m: m.update(chunks=[8, 8]))
refused("zerochunk", '"chunks"', edit=lambda m: m.update(chunks=[0, 8, 8]))
refused("negativechunk", '"chunks"', edit=lambda m: m.update(chunks=[2, -8, 8]))
refused("hugeshape", '"shape"', edit=lambda m: m.update(shape=[4, 8, 2 ** 40]))
refused("hugechunks", '"chunks"', edit=lambda m: m.update(chunks=[2 ** 20, 2 ** 20, 8]))
refused("shortscale", '"scale"', root=zattrs(list("zyx"), scale=[0.5]))
# Voxel sizes a damaged "scale" gave: refused, naming the key and the value.
refused("negativescale", '"scale" entry -1.0 is not a finite positive number',
        root=zattrs(list("zyx"), scale=[1.0, -1.0, 0.5]))
refused("zeroscale", '"scale" entry 0 is not a finite positive number', root=zattrs(list("zyx"), level_scale=[1, 1, 0]))
refused("hugescale", 'the "scale" entries give a voxel size of 1e+30 along x over 8 voxels',
        root=zattrs(list("zyx"), scale=[1.0, 1.0, 1e30]))
refused("tinyscale", 'the "scale" entries give a voxel size of 1e-30 along z',
        root=zattrs(list("zyx"), scale=[1e-15, 1.0, 1.0], level_scale=[1e-15, 1.0, 1.0]))
# A key name damaged: the chunks would be read as if it were not there.
refused("nocompressor", 'the key "compressor" that Zarr requires is missing', compressor=Blosc(),
        edit=lambda m: m.update(crmpressor=m.pop("compressor")))
refused("notjson", "not JSON", zattrs_text='{"multiscales": [')
refused("plainstrings", "neither time nor channel", axes="czyx", shape=(2, 4, 8, 8), chunks=(1, 2, 8, 8),
        root=zattrs(list("czyx"), axis_objects=False))
refused("omerobeyond", '"omero" lists 3 channels', axes="czyx", shape=(2, 4, 8, 8), chunks=(1, 2, 8, 8),
        root=zattrs(list("czyx"), labels=["a", "b", "c"]))
folder = ROOT / "refused_nozarray"
folder.mkdir()
(folder / ".zattrs").write_text(json.dumps(zattrs(list("zyx"))))
manifest["refused"].append({"name": "nozarray", "zattrs": str(folder / ".zattrs"), "reason": ".zarray"})
manifest["refused"].append({"name": "nozattrs", "zattrs": str(ROOT / "absent" / ".zattrs"), "reason": ".zattrs"})


# Stores that open but whose damaged chunks fail a block.
def failing(name, compressor, damage, reason):
    folder = ROOT / f"failing_{name}"
    array = make_array(folder, (4, 16, 16), (2, 16, 16), "<u2", compressor, ".")
    (folder / ".zattrs").write_text(json.dumps(zattrs(list("zyx"))))
    chunk = folder / "0" / "1.0.0"
    chunk.write_bytes(damage(chunk.read_bytes()))
    manifest["failing"].append({"name": name, "zattrs": str(folder / ".zattrs"), "reason": reason,
                                "goodPos": [0, 0, 0], "goodSize": [16, 16, 2], "badPos": [0, 0, 1],
                                "badSize": [16, 16, 2]})


lz4 = Blosc(cname="lz4", clevel=5, shuffle=Blosc.SHUFFLE)
failing("rawshort", None, lambda b: b[:-1], "is 1023 bytes, not the chunk's 1024")
failing("rawlong", None, lambda b: b + b"\0", "more than a chunk can take")
failing("bloscheader", lz4, lambda b: b[:4] + b"\x00\x00\x10\x00" + b[8:], "decompresses to")
failing("blosctruncated", lz4, lambda b: b[: len(b) // 2], "not a valid Blosc buffer")

# A missing chunk holds the fill value.
folder = ROOT / "fill"
array = make_array(folder, (4, 16, 16), (2, 16, 16), "<u2", None, ".", fill_value=7)
(folder / ".zattrs").write_text(json.dumps(zattrs(list("zyx"))))
(folder / "0" / "1.0.0").unlink()
manifest["fill"] = {"zattrs": str(folder / ".zattrs"), "value": 7}

# An edge chunk whose part beyond the image holds other bytes than the fill
# value (damage or another writer): a 3 x 3 image in one 4 x 4 chunk.
folder = ROOT / "edge"
make_array(folder, (1, 3, 3), (1, 4, 4), "<u2", None, ".")
(folder / ".zattrs").write_text(json.dumps(zattrs(list("zyx"))))
(folder / "0" / "0.0.0").write_bytes(np.arange(1, 17, dtype="<u2").tobytes())
manifest["edge"] = {"zattrs": str(folder / ".zattrs")}

(ROOT / "manifest.json").write_text(json.dumps(manifest, indent=1))
