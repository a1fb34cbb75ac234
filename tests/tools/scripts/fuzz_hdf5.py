"""What the Imaris and TCF fuzz kinds share: damage aimed at the places of an
h5py-written file where attribute values and data set extents lie, and the
reading of values the way the HDF5 library hands them to the readers.

Attribute values of small attributes sit in the object header right after
the attribute's name (padded to 8 bytes) and its type and extent messages;
a data set's extent is its dimensions as 8-byte little-endian numbers, then
the same again as its maximum dimensions.
"""
import os
import struct

import numpy as np


class Ambiguous(Exception):
    """The file may soundly be read in more than one way: any voxels count."""


_PLACES = {}


def attribute_places(data, attributes):
    """For each (object path, attribute name) of `attributes`: the offset
    and stored bytes of its value in the file, found by writing a stand-in
    at each place after the attribute's name where the value's bytes occur
    and asking h5py which one it reads back. {(path, name): (offset, bytes)};
    kept per file, as every variant of a seed asks again."""
    import hashlib

    key = (hashlib.sha1(data).hexdigest(), tuple(attributes))
    if key not in _PLACES:
        _PLACES[key] = find_places(data, attributes)
    return _PLACES[key]


def find_places(data, attributes):
    import io

    import h5py

    places = {}
    with h5py.File(io.BytesIO(data), "r") as f:
        values = {}
        for path, name in attributes:
            if path in f and name in f[path].attrs:
                values[(path, name)] = np.asarray(f[path].attrs[name])
    for key, value in values.items():
        stored = value.tobytes()
        stand_in = bytes(b ^ 0x5A for b in stored)
        name = key[1].encode() + b"\x00"
        named = data.find(name)
        while named >= 0 and key not in places:
            at = data.find(stored, named + len(name), named + len(name) + 256)
            while at >= 0 and key not in places:
                try:
                    with h5py.File(io.BytesIO(overwrite(data, at, stand_in)), "r") as f:
                        if np.asarray(f[key[0]].attrs[key[1]]).tobytes() == stand_in:
                            places[key] = (at, stored)
                except Exception:  # noqa: BLE001 - the place was a structure's
                    pass
                at = data.find(stored, at + 1, named + len(name) + 256)
            named = data.find(name, named + 1)
    return places


def written(out, specs, write, main):
    """One folder per (label, spec) of `specs` with the file `main` that
    write(folder, spec) puts there: the seeds of a kind."""
    made = []
    for label, spec in specs:
        folder = os.path.join(out, "base_" + label)
        os.makedirs(folder, exist_ok=True)
        write(folder, spec)
        made.append((folder, main))
    return made


def overwrite(data, offset, replacement):
    out = bytearray(data)
    out[offset:offset + len(replacement)] = replacement
    return bytes(out)


def extent_field(data, rng, shapes):
    """One dimension of one of the data sets of `shapes` (z, y, x tuples, as
    stored) set to a smaller, larger or huge value."""
    places = []
    for shape in shapes:
        packed = struct.pack("<%dQ" % len(shape), *shape)
        at = data.find(packed)
        while at >= 0:
            places.append((at, shape))
            at = data.find(packed, at + 1)
    if not places:
        return None
    at, shape = rng.choice(places)
    axis = rng.randrange(len(shape))
    value = rng.choice([0, 1, shape[axis] - 1, shape[axis] + 1, 2 ** 31, 2 ** 40, 2 ** 63, 2 ** 64 - 1])
    return put_u64(data, at + 8 * axis, value), "extent %s axis %d set to %d" % (shape, axis, value)


def put_u64(data, offset, value):
    out = bytearray(data)
    struct.pack_into("<Q", out, offset, value)
    return bytes(out)


def saturated(values, dtype):
    """Stored values as the library converts them to an integer memory type
    (hard conversion: out of range saturates); floats to floats as they are."""
    dtype = np.dtype(dtype)
    values = np.asarray(values)
    if values.dtype.kind == "f" and dtype.kind == "f":
        return values.astype(dtype)
    if values.dtype.kind not in "ui" or dtype.kind not in "uif":
        raise Ambiguous("values of %s converted to %s" % (values.dtype, dtype))
    if dtype.kind == "f":
        if values.dtype.itemsize > 2:
            raise Ambiguous("integers of %s rounded to %s" % (values.dtype, dtype))
        return values.astype(dtype)
    info = np.iinfo(dtype)
    return np.clip(values.astype(np.int64) if values.dtype != np.uint64 else values, info.min, info.max).astype(dtype)


def is_group(parent, name):
    import h5py

    return name in parent and isinstance(parent.get(name, getlink=False), h5py.Group)


def holds_its_extent(data_set):
    """False for an unchunked data set whose stored bytes do not reach its
    extent (the library would read past them)."""
    stored = data_set.id.get_storage_size()
    return data_set.chunks is not None or stored == 0 or stored >= data_set.size * data_set.dtype.itemsize


def is_data_set(parent, name):
    import h5py

    return name in parent and isinstance(parent.get(name), h5py.Dataset)
