"""Damaged OME-Zarr stores for the conversion's fuzz test (see extra_kind in
fuzz_inputs.py). A store is a folder: each variant copies the whole store
and damages one of its files, ".zattrs", "0/.zarray" or a chunk, named by
its path inside the store; the conversion is given the store's ".zattrs".
Seeds are written by python3-zarr (Blosc through numcodecs, no compressor,
both chunk-name separators); JSON files have one value replaced by a
malformed or extreme one, chunks have bytes or Blosc header fields changed.

The reference is zarr-python's reading of array "0", after a strict check
of what the conversion takes from the JSON: NGFF axes (optional time, then
optional channel, then three space axes), a finite positive "scale" of one
entry per axis, path "0", and the array types, layout and codecs the reader
reads. Numbers JSON does not have (NaN, Infinity) are refused.
"""
import json
import math
import os
import struct

import numpy as np

NAME = ".zattrs"
AXIS = {"t": {"name": "t", "type": "time", "unit": "second"}, "c": {"name": "c", "type": "channel"},
        "z": {"name": "z", "type": "space", "unit": "micrometer"},
        "y": {"name": "y", "type": "space", "unit": "micrometer"},
        "x": {"name": "x", "type": "space", "unit": "micrometer"}}


def preload():
    import zarr  # noqa: F401
    from numcodecs import Blosc  # noqa: F401


def _store(folder, axes, shape, chunks, dtype, compressor, separator, scale, labels=None):
    import zarr

    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(len(folder))
    values = rng.integers(0, np.iinfo(dtype).max, size=shape, endpoint=True, dtype=np.uint64).astype(dtype)
    store = zarr.DirectoryStore(os.path.join(folder, "0"), dimension_separator=separator)
    array = zarr.create(shape=shape, chunks=chunks, dtype=dtype, compressor=compressor, store=store,
                        dimension_separator=separator, fill_value=0, overwrite=True)
    array[...] = values
    multiscale = {"version": "0.4", "axes": [AXIS[a] for a in axes], "datasets": [
        {"path": "0", "coordinateTransformations": [{"type": "scale", "scale": scale}]}]}
    root = {"multiscales": [multiscale]}
    if labels:
        root["omero"] = {"channels": [{"label": label, "color": "FFFFFF"} for label in labels]}
    with open(os.path.join(folder, NAME), "w") as f:
        json.dump(root, f)
    np.save(os.path.join(folder, "source.npy"), _volume(axes, values, len(labels) if labels else None))


def _volume(axes, values, labelled):
    """(frames, z, y, x[, channels]) as the conversion stores them."""
    if "t" not in axes:
        values = values[np.newaxis]
    if "c" in axes:
        values = np.moveaxis(values, 1, -1)
        if labelled is not None:
            values = values[..., :labelled]
        if values.shape[-1] == 1:
            values = values[..., 0]
    return np.ascontiguousarray(values)


def fixtures(out):
    from numcodecs import Blosc

    made = []
    for label, args in [
            ("zyx_blosc", ("zyx", (6, 10, 12), (2, 8, 8), "<u2", Blosc(cname="lz4", clevel=5, shuffle=Blosc.SHUFFLE),
                           ".", [2.0, 0.5, 0.5])),
            ("czyx_plain", ("czyx", (2, 4, 9, 7), (1, 2, 9, 4), "|u1", None, "/", [1, 1.5, 0.25, 0.25], ["a", "b"])),
            ("tzyx_zstd", ("tzyx", (2, 3, 6, 5), (1, 2, 6, 5), "<u4", Blosc(cname="zstd", clevel=3,
                                                                             shuffle=Blosc.BITSHUFFLE),
                           ".", [1.0, 3.0, 0.1, 0.1]))]:
        folder = os.path.join(out, "base_" + label)
        _store(folder, *args)
        made.append((folder, NAME))
    return made


# --- damage -------------------------------------------------------------------

def damaged_file(folder, rng):
    """.zattrs or .zarray half of the time, else a chunk."""
    chunks = []
    for dirpath, _, names in os.walk(os.path.join(folder, "0")):
        chunks += [os.path.join(dirpath, n) for n in names if not n.startswith(".")]
    if rng.randrange(2) == 0:
        return os.path.join(folder, rng.choice([NAME, os.path.join("0", ".zarray")]))
    return rng.choice(sorted(chunks))


VALUES = [-1, 0, 1e30, -1e30, 1e300, 1e-30, 2 ** 31, 2 ** 40, 2 ** 63, "x", "", None, True, [], {}, 1.5, "<u2",
          "|u1", "<i2", ">u2", "<f4", "F", "/", ".", 7, 3, 1]


def _leaves(node, path=()):
    """Paths to every value below `node`, lists and objects included."""
    yield path
    if isinstance(node, dict):
        for key, value in node.items():
            yield from _leaves(value, path + (key,))
    elif isinstance(node, list):
        for index, value in enumerate(node):
            yield from _leaves(value, path + (index,))


def _json_field(data, rng):
    root = json.loads(data)
    path = rng.choice([p for p in _leaves(root) if p])
    value = rng.choice(VALUES)
    node = root
    for key in path[:-1]:
        node = node[key]
    node[path[-1]] = value
    return json.dumps(root).encode(), "%s set to %s" % ("/".join(map(str, path)), json.dumps(value))


def _blosc_field(data, rng):
    """A field of a Blosc header (16 bytes: version, version, flags, type
    size, uncompressed, block and compressed sizes) or bytes overwritten."""
    out = bytearray(data)
    if len(data) >= 16 and rng.randrange(2) == 0:
        offset = rng.choice([2, 3, 4, 8, 12])
        if offset in (2, 3):
            out[offset] = rng.choice([0, 1, 2, 4, 8, 16, 255])
        else:
            struct.pack_into("<i", out, offset, rng.choice([0, 1, -1, 2 ** 31 - 1, len(data), len(data) * 2, 7]))
        return bytes(out), "chunk byte %d (a Blosc header field) changed" % offset
    at = rng.randrange(len(data))
    count = min(rng.randrange(1, 5), len(data) - at)
    out[at:at + count] = bytes(rng.randrange(256) for _ in range(count))
    return bytes(out), "chunk bytes %d to %d overwritten" % (at, at + count)


def field(data, rng):
    if data[:1] == b"{":
        try:
            return _json_field(data, rng)
        except ValueError:
            pass
    return _blosc_field(data, rng)


# --- the strict reading -----------------------------------------------------------

class Refusal(Exception):
    pass


def need(condition, why):
    if not condition:
        raise Refusal(why)


def _json(path):
    def constant(name):
        raise Refusal("%s holds %s" % (path, name))

    with open(path) as f:
        try:
            root = json.loads(f.read(), parse_constant=constant)
        except ValueError as e:
            raise Refusal("%s: %s" % (path, e))
    need(isinstance(root, dict), "%s is no object" % path)
    return root


def _number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool)


def _scale(transformations, n):
    need(isinstance(transformations, list) and transformations and isinstance(transformations[0], dict),
         "coordinateTransformations")
    scale = transformations[0].get("scale")
    need(transformations[0].get("type") == "scale" and isinstance(scale, list) and len(scale) == n,
         "scale %r" % (scale,))
    need(all(_number(v) and math.isfinite(v) and v > 0 for v in scale), "scale %r" % (scale,))
    return scale


def decode(folder, files):
    import zarr

    root = _json(os.path.join(folder, NAME))
    need(isinstance(root.get("multiscales"), list) and root["multiscales"] and
         isinstance(root["multiscales"][0], dict), "multiscales")
    multiscale = root["multiscales"][0]
    axes = multiscale.get("axes")
    need(isinstance(axes, list) and all(isinstance(a, dict) for a in axes), "axes")
    types = [a.get("type") for a in axes]
    need(types in (["space"] * 3, ["time"] + ["space"] * 3, ["channel"] + ["space"] * 3,
                   ["time", "channel"] + ["space"] * 3), "axis types %r" % types)
    n = len(axes)
    datasets = multiscale.get("datasets")
    need(isinstance(datasets, list) and datasets and isinstance(datasets[0], dict) and
         datasets[0].get("path") == "0", "datasets")
    voxel = [1.0, 1.0, 1.0]
    for holder in (multiscale, datasets[0]):
        if "coordinateTransformations" in holder:
            scale = _scale(holder["coordinateTransformations"], n)
            voxel = [voxel[i] * scale[n - 3 + i] for i in range(3)]

    meta = _json(os.path.join(folder, "0", ".zarray"))
    need(meta.get("zarr_format") == 2, "zarr_format")
    need(meta.get("dtype") in ("|u1", "<u2", "<u4"), "dtype %r" % meta.get("dtype"))
    need(meta.get("order") == "C" and meta.get("filters") is None, "order or filters")
    compressor = meta.get("compressor")
    need(compressor is None or (isinstance(compressor, dict) and compressor.get("id") == "blosc"), "compressor")
    need(meta.get("dimension_separator", ".") in (".", "/"), "dimension_separator")
    fill = meta.get("fill_value")
    need(_number(fill) and float(fill).is_integer() and 0 <= fill <= np.iinfo(np.dtype(meta["dtype"])).max,
         "fill_value %r" % (fill,))
    shape, chunks = meta.get("shape"), meta.get("chunks")
    need(isinstance(shape, list) and isinstance(chunks, list) and len(shape) == n == len(chunks) and
         all(isinstance(v, int) and not isinstance(v, bool) and 0 < v < 2 ** 31 for v in shape + chunks),
         "shape or chunks")
    need(all(chunks[i] == 1 for i in range(n - 3)), "chunks deeper than 1 along time or channel")
    need(np.prod(shape, dtype=np.float64) * np.dtype(meta["dtype"]).itemsize < 2 ** 26, "a large array")
    for axis in range(3):
        need(1e-18 <= voxel[axis] and voxel[axis] * shape[n - 1 - axis] <= 1e18, "voxel size")

    array = zarr.open_array(zarr.DirectoryStore(os.path.join(folder, "0")), mode="r")
    values = array[...]
    need(values.shape == tuple(shape) and values.dtype == np.dtype(meta["dtype"]), "array read back")
    labels = root.get("omero", {}).get("channels") if isinstance(root.get("omero"), dict) else None
    letters = "".join({"time": "t", "channel": "c", "space": ""}[t] for t in types) + "zyx"
    labelled = None
    if isinstance(labels, list):
        need("c" in letters and len(labels) <= shape[letters.index("c")], "omero channels")
        labelled = len(labels) if labels else None
    return _volume(letters, values, labelled)

