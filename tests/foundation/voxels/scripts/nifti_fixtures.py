#!/usr/bin/python3
"""Writes the NIfTI fixtures of the NIfTI reader tests with nibabel, and the
planes the reader must deliver, computed here with numpy.

Usage: nifti_fixtures.py OUTDIR
       nifti_fixtures.py bench X Y Z OUTDIR   one INT16 bench.nii.gz

Headers are nibabel's (Nifti1Header, Nifti2Header and their pair forms, in
either byte order); the scaling fields are set directly and the voxels are
written raw after the header, so nibabel's writer cannot rescale them.
nibabel then reads every file back and must find the same stored array.

manifest.json:
  cases:   name, file, size, frames, dataType (0 UINT8, 1 UINT16, 2 UINT32),
           channels, voxel, unit ("", "m", "mm", "micrometre") and "planes", a
           raw file of every plane (frames, then planes, rows first y = 0,
           channels interleaved, host = little-endian order)
  refused: files of refused sample types
  broken:  files niftilib cannot load or whose sizes lie
  unsupported: a FLOAT128 file
  damaged: name, file, reason (a part of the refusal's text) and nibabel
           ("refuses" or "differs": what nibabel makes of the file, checked
           here; "checks": nibabel's header check names the damage);
           headers patched after nibabel wrote them sound
  sound:   name, file and "same", a case whose planes the file must give:
           unusual headers that are not damaged
"""
import gzip
import json
import os
import struct
import sys

import nibabel as nib
import numpy as np

UINT8, UINT16, UINT32 = 0, 1, 2


def header_class(version, pair):
    if version == 1:
        return nib.nifti1.Nifti1PairHeader if pair else nib.Nifti1Header
    return nib.nifti2.Nifti2PairHeader if pair else nib.Nifti2Header


def write(out, name, stored, code, *, version=1, endian="<", kind="nii", slope=np.nan, inter=np.nan,
          zooms=None, units="mm", shape=None):
    """`stored` is the array as stored (x fastest); for RGB24 and RGBA32 its
    last axis holds the colour bytes. Returns the path to open."""
    pair = kind in ("pair", "pair.gz")
    hdr = header_class(version, pair)(endianness=endian)
    colour = code in (128, 2304)
    data_shape = shape if shape is not None else (stored.shape[:-1] if colour else stored.shape)
    hdr.set_data_dtype(code)
    hdr.set_data_shape(data_shape)
    if zooms is not None:
        hdr.set_zooms(zooms)
    hdr.set_xyzt_units(units, "sec")
    hdr["scl_slope"] = slope
    hdr["scl_inter"] = inter
    if colour:
        raw = np.asfortranarray(stored).tobytes(order="F") if stored.ndim == 1 else \
            np.moveaxis(stored, -1, 0).tobytes(order="F")
    else:
        raw = stored.astype(stored.dtype.newbyteorder(endian)).tobytes(order="F")
    if pair:
        hdr.set_data_offset(0)
        base = os.path.join(out, name)
        opener = gzip.open if kind.endswith(".gz") else open
        suffix = ".gz" if kind.endswith(".gz") else ""
        with opener(base + ".hdr" + suffix, "wb") as f:
            hdr.write_to(f)
        with opener(base + ".img" + suffix, "wb") as f:
            f.write(raw)
        path = base + ".hdr" + suffix
    else:
        offset = 352 if version == 1 else 544
        hdr.set_data_offset(offset)
        path = os.path.join(out, name + (".nii.gz" if kind == "nii.gz" else ".nii"))
        opener = gzip.open if kind == "nii.gz" else open
        with opener(path, "wb") as f:
            hdr.write_to(f)
            f.write(b"\0" * (offset - f.tell()))
            f.write(raw)
    return path


SIGNED_CODES = (256, 4, 8)  # INT8, INT16, INT32


def expected_shift(stored, code, slope, inter):
    """The value signed samples are shifted by: the lowest element value of
    the whole image when it is negative, else 0; 0 for unsigned types."""
    if code not in SIGNED_CODES:
        return 0
    return min(0, int(element_values(stored, slope, inter).min()))


def element_values(arr, slope, inter):
    slope = 0.0 if not np.isfinite(slope) else float(slope)
    inter = 0.0 if not np.isfinite(inter) else float(inter)
    if slope != 0 and (slope != 1 or inter != 0):
        return np.trunc(arr.astype(np.float64) * slope + inter).astype(np.int64)
    return arr.astype(np.int64)


def expected_planes(stored, code, slope, inter):
    """The reader's element rule, computed independently: frames, planes, rows;
    signed samples less the image's lowest negative value."""
    if code in (128, 2304):
        # (x, y, z[, t], c) -> (t, z, y, x, c)
        arr = stored if stored.ndim == 5 else stored[..., np.newaxis, :]
        return np.ascontiguousarray(arr.transpose(3, 2, 1, 0, 4)).astype(np.uint8).tobytes()
    arr = stored if stored.ndim == 4 else stored.reshape(stored.shape + (1,) * (4 - stored.ndim))
    arr = arr.transpose(3, 2, 1, 0)
    width = {1: np.uint8, 2: np.uint16, 4: np.uint32}[stored.dtype.itemsize]
    values = element_values(arr, slope, inter) - expected_shift(stored, code, slope, inter)
    bits = np.dtype(width).itemsize * 8
    return (values & ((1 << bits) - 1)).astype(width).astype(np.dtype(width).newbyteorder("<")).tobytes()


def check_with_nibabel(path, stored, code):
    img = nib.load(path)
    got = np.asanyarray(img.dataobj.get_unscaled())
    if code in (128, 2304):
        channels = 3 if code == 128 else 4
        got = np.ascontiguousarray(got).view(np.uint8).reshape(got.shape + (channels,))
    assert got.shape == stored.shape, (path, got.shape, stored.shape)
    assert np.array_equal(got, stored), path


# Header fields patched by the damage table: (offset, struct format) per
# NIfTI version.
FIELDS = {
    1: {"dim0": (40, "h"), "dim2": (44, "h"), "dim5": (50, "h"), "offset": (108, "f"), "magic": (344, "4s"),
        "slope": (112, "f"), "inter": (116, "f"), "bitpix": (72, "h")},
    2: {"dim0": (16, "q"), "dim2": (32, "q"), "dim5": (56, "q"), "offset": (168, "q"), "magic": (4, "4s"), "eol": (8, "4s"),
        "slope": (176, "d"), "inter": (184, "d"), "bitpix": (14, "h")},
}


def patch(path, version, endian, changes):
    """Rewrites header fields of a file written by `write`, gzip or not."""
    opener = gzip.open if path.endswith(".gz") else open
    with opener(path, "rb") as f:
        data = bytearray(f.read())
    for field, value in changes.items():
        offset, fmt = FIELDS[version][field]
        struct.pack_into(endian + fmt, data, offset, value)
    with opener(path, "wb") as f:
        f.write(bytes(data))


def nibabel_verdict(path, stored):
    """What nibabel makes of a damaged file: it must not give the stored
    array, or the refusal would drop a file the oracle reads."""
    import warnings
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            got = np.asanyarray(nib.load(path).dataobj.get_unscaled())
    except Exception:
        return "refuses"
    same = got.shape == stored.shape and np.array_equal(got, stored)
    assert not same, path
    return "differs"


def damaged_headers(out, i16):
    """Sound INT16 files (7 x 5 x 3, slope 2) patched into damaged ones: the
    reader refuses each with a reason, where niftilib alone crashes, reads a
    used axis of size 0 as 1, shifts the voxels by the offset or reads a
    single file with a damaged magic as ANALYZE without its scaling."""
    import logging
    logging.getLogger("nibabel").setLevel(logging.CRITICAL)
    damaged, sound = [], []
    table = [
        # name, versions, kinds, changes, reason
        ("dim0_zero", (1, 2), ("nii",), {"dim0": 0}, "dimension count 0 is outside 1 to 7"),
        ("dim0_eight", (1, 2), ("nii", "pair"), {"dim0": 8}, "dimension count 8 is outside 1 to 7"),
        ("dim0_1000", (1, 2), ("nii", "nii.gz"), {"dim0": 1000}, "dimension count 1000 is outside 1 to 7"),
        ("dim0_minus", (1,), ("nii",), {"dim0": -1000}, "dimension count -1000 is outside 1 to 7"),
        ("dim0_100000", (2,), ("nii", "pair"), {"dim0": 100000}, "dimension count 100000 is outside 1 to 7"),
        ("dim0_minus_million", (2,), ("nii",), {"dim0": -1000000}, "dimension count -1000000 is outside 1 to 7"),
        ("dim2_zero", (1, 2), ("nii", "pair.gz"), {"dim2": 0}, "dimension 2 has the size 0"),
        ("dim2_negative", (1, 2), ("nii",), {"dim2": -3}, "dimension 2 has the size -3"),
        ("offset_minus1", (1, 2), ("nii", "pair"), {"offset": -1}, "voxel data offset -1 "),
        ("offset_zero", (1, 2), ("nii", "nii.gz"), {"offset": 0}, "voxel data offset 0 lies inside the header"),
        ("offset_351", (1,), ("nii",), {"offset": 351}, "voxel data offset 351 lies inside the header"),
        ("offset_543", (2,), ("nii",), {"offset": 543}, "voxel data offset 543 lies inside the header"),
        ("offset_nan", (1,), ("nii", "pair"), {"offset": float("nan")}, "voxel data offset is not a number"),
        ("offset_past_end", (1, 2), ("nii",), {"offset": 4096}, "more than the image file holds"),
        ("magic_damaged", (1, 2), ("nii", "nii.gz"), {"magic": b"nX%d\0"}, "magic is damaged"),
        ("magic_pair_damaged", (2,), ("pair",), {"magic": b"nX2\0"}, "magic is damaged"),
        # NIfTI-2's magic runs on with \r\n\x1a\n, which nibabel checks too.
        ("eol_damaged", (2,), ("nii", "nii.gz", "pair"), {"eol": b"\r\n\x1aU"}, "NIfTI-2 magic is damaged"),
        ("eol_converted", (2,), ("nii",), {"eol": b"\n\x1a\n\0"}, "NIfTI-2 magic is damaged"),
    ]
    for name, versions, kinds, changes, reason in table:
        for version in versions:
            for kind in kinds:
                for endian in ("<", ">"):
                    tag = "damaged_%s_n%d_%s_%s" % (name, version, kind.replace(".", "_"), "le" if endian == "<" else "be")
                    path = write(out, tag, i16, 4, version=version, endian=endian, kind=kind, slope=2.0, inter=0.0)
                    fields = {k: (v.replace(b"%d", str(version).encode()) if isinstance(v, bytes) else v)
                              for k, v in changes.items()}
                    patch(path, version, endian, fields)
                    verdict = nibabel_verdict(path, i16)
                    damaged.append({"name": tag, "file": os.path.basename(path), "reason": reason,
                                    "nibabel": verdict})
    # An intercept that is no number beside a valid slope: niftilib reads it
    # as 0, which would silently drop the offset from every voxel; nibabel
    # refuses it ("Valid slope but invalid intercept nan"), as the reader
    # does. (A slope that is no number means no scaling, as nibabel writes
    # it: the sound cases above carry one.)
    scaling = [
        ("inter_nan", {"slope": 2.0, "inter": float("nan")}, "valid scaling slope 2 but invalid intercept (scl_inter) nan",
         "refuses"),
        ("inter_inf", {"slope": -0.5, "inter": float("-inf")},
         "valid scaling slope -0.5 but invalid intercept (scl_inter) -inf", "refuses"),
    ]
    for name, changes, reason, expected in scaling:
        for version, kind in ((1, "nii"), (1, "nii.gz"), (2, "nii")):
            tag = "damaged_%s_n%d_%s" % (name, version, kind.replace(".", "_"))
            path = write(out, tag, i16, 4, version=version, kind=kind, slope=2.0, inter=0.0)
            patch(path, version, "<", changes)
            try:
                np.asanyarray(nib.load(path).dataobj)
                verdict = "reads"
            except Exception:  # noqa: BLE001 - any refusal is a verdict
                verdict = "refuses"
            assert verdict == expected, (path, verdict)
            damaged.append({"name": tag, "file": os.path.basename(path), "reason": reason, "nibabel": verdict})
    # A bit count that disagrees with the data type: niftilib sizes the
    # voxels by the type alone, so the file would be read as the type says
    # whatever its writer meant. nibabel's own header check names the
    # disagreement ("bitpix does not match datatype").
    rgb = np.random.default_rng(11).integers(0, 256, size=(7, 5, 3, 3), dtype=np.uint8)
    bitpix = [
        ("rgb24_bitpix32", rgb, 128, 32, ("nii", "pair")),
        ("int16_bitpix8", i16, 4, 8, ("nii", "nii.gz")),
        ("int16_bitpix32", i16, 4, 32, ("nii",)),
    ]
    for name, stored, code, bits, kinds in bitpix:
        for version in (1, 2):
            for kind in kinds:
                for endian in ("<", ">"):
                    tag = "damaged_%s_n%d_%s_%s" % (name, version, kind.replace(".", "_"),
                                                    "le" if endian == "<" else "be")
                    path = write(out, tag, stored, code, version=version, endian=endian, kind=kind)
                    patch(path, version, endian, {"bitpix": bits})
                    opener = gzip.open if path.endswith(".gz") else open
                    with opener(path, "rb") as f:
                        block = f.read(348 if version == 1 else 540)
                    cls = header_class(version, kind.startswith("pair"))
                    assert "bitpix does not match datatype" in cls.diagnose_binaryblock(block), path
                    datatype = "RGB24" if code == 128 else "INT16"
                    damaged.append({"name": tag, "file": os.path.basename(path),
                                    "reason": "the bit count (bitpix) %d does not match the data type %s" % (bits, datatype),
                                    "nibabel": "checks"})
    # A gzip file that does not end with its whole, matching trailer (CRC-32
    # and length): niftilib stops at the last voxel and never looks at it.
    # Python's gzip refuses each.
    trailers = [
        ("trailer_cut_1", lambda d: d[:-1]),
        ("trailer_cut_7", lambda d: d[:-7]),
        ("trailer_missing", lambda d: d[:-8]),
        ("trailer_crc_wrong", lambda d: d[:-8] + bytes([d[-8] ^ 0x01]) + d[-7:]),
        ("trailer_length_wrong", lambda d: d[:-4] + bytes([d[-4] ^ 0x01]) + d[-3:]),
    ]
    for name, damage in trailers:
        for version, kind in ((1, "nii.gz"), (2, "nii.gz"), (1, "pair.gz")):
            tag = "damaged_%s_n%d_%s" % (name, version, kind.replace(".", "_"))
            path = write(out, tag, i16, 4, version=version, kind=kind, slope=2.0, inter=0.0)
            image = path[:-len(".hdr.gz")] + ".img.gz" if path.endswith(".hdr.gz") else path
            with open(image, "rb") as f:
                data = f.read()
            with open(image, "wb") as f:
                f.write(damage(data))
            try:
                with open(image, "rb") as f:
                    gzip.decompress(f.read())
                verdict = "reads"
            except (EOFError, OSError):
                verdict = "refuses"
            assert verdict == "refuses", (image, verdict)
            damaged.append({"name": tag, "file": os.path.basename(path), "reason": "gzip data is damaged or cut short",
                            "nibabel": verdict})
    # Not damage, but refused all the same: three values per voxel along the
    # fifth dimension, which nibabel reads whole and the reader could only
    # deliver the first of.
    five = np.random.default_rng(5).integers(-300, 300, size=(7, 5, 3, 2, 3), dtype=np.int16)
    for version in (1, 2):
        path = write(out, "five_dims_n%d" % version, five, 4, version=version)
        check_with_nibabel(path, five, 4)
        damaged.append({"name": "five_dims_n%d" % version, "file": os.path.basename(path),
                        "reason": "images of more than four dimensions", "nibabel": "reads"})
    # Unusual but sound: a fifth dimension of size 1, and a fractional
    # offset (niftilib and nibabel both start at its whole part). Their
    # planes are those of the unpatched file.
    # A NIfTI-2 file whose line-ending check is left as zeros, as some
    # writers leave it (nibabel reads it with a note).
    for name, version, changes in (("five_dims_of_one", 1, {"dim0": 5, "dim5": 1}),
                                   ("offset_fraction", 1, {"offset": 352.5}),
                                   ("eol_zeros_n2", 2, {"eol": b"\0\0\0\0"})):
        path = write(out, "sound_" + name, i16, 4, version=version)
        patch(path, version, "<", changes)
        img = nib.load(path)
        assert np.array_equal(np.asanyarray(img.dataobj.get_unscaled()).reshape(i16.shape, order="F"), i16), path
        sound.append({"name": name, "file": os.path.basename(path), "same": "i16_n1_le_nii"})
    return damaged, sound


def main():
    if sys.argv[1] == "bench":
        x, y, z, out = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
        rng = np.random.default_rng(1)
        # CT-like: smooth values with noise, so gzip has the usual work.
        base = (np.arange(x * y * z, dtype=np.int64) % 3000 - 1000).reshape((x, y, z), order="F")
        noise = rng.integers(-8, 8, size=(x, y, z))
        write(out, "bench", (base + noise).astype(np.int16), 4, kind="nii.gz", zooms=(0.5, 0.5, 1.0))
        return

    out = sys.argv[1]
    os.makedirs(out, exist_ok=True)
    rng = np.random.default_rng(7)
    cases, refused, broken = [], [], []

    def case(name, stored, code, data_type, channels, *, slope=np.nan, inter=np.nan, zooms=(0.5, 0.5, 2.0),
             units="mm", **options):
        path = write(out, name, stored, code, slope=slope, inter=inter, zooms=zooms, units=units, **options)
        check_with_nibabel(path, stored, code)
        shape = stored.shape[:-1] if code in (128, 2304) else stored.shape
        size = list(shape[:3]) + [1] * (3 - len(shape[:3]))
        frames = shape[3] if len(shape) >= 4 else 1
        planes = name + ".planes"
        with open(os.path.join(out, planes), "wb") as f:
            f.write(expected_planes(stored, code, slope, inter))
        voxel = list(zooms[:3]) + [1.0] * (3 - len(zooms[:3]))
        cases.append({"name": name, "file": os.path.basename(path), "size": [int(v) for v in size],
                      "frames": int(frames), "dataType": data_type, "channels": channels,
                      "voxel": [float(v) for v in voxel], "unit": {"meter": "m", "mm": "mm",
                                                                   "micron": "micrometre"}.get(units, ""),
                      "planes": planes, "shift": expected_shift(stored, code, slope, inter)})

    shape = (7, 5, 3)
    u8 = rng.integers(0, 256, size=shape, dtype=np.uint8)
    i16 = rng.integers(-32768, 32768, size=shape, dtype=np.int16)
    # Every file form and byte order with the same stored INT16 values.
    for version in (1, 2):
        for endian in ("<", ">"):
            for kind in ("nii", "nii.gz", "pair", "pair.gz"):
                tag = "n%d_%s_%s" % (version, "le" if endian == "<" else "be", kind.replace(".", "_"))
                case("i16_" + tag, i16, 4, UINT16, 1, version=version, endian=endian, kind=kind)
    # Scaling under the slope condition.
    case("u8_slope0", u8, 2, UINT8, 1, slope=0.0, inter=7.0)
    small = rng.integers(-300, 300, size=shape, dtype=np.int16)
    case("i16_slope2_inter_minus1", small, 4, UINT16, 1, slope=2.0, inter=-1.0)
    case("i16_slope2_inter_minus1_n2_be", small, 4, UINT16, 1, slope=2.0, inter=-1.0, version=2, endian=">")
    case("i16_slope0", small, 4, UINT16, 1, slope=0.0, inter=-1.0)
    case("i16_slope1_inter0", small, 4, UINT16, 1, slope=1.0, inter=0.0)
    case("i16_slope1_inter5", small, 4, UINT16, 1, slope=1.0, inter=5.0)
    case("i16_slope_half", small, 4, UINT16, 1, slope=0.5, inter=0.25)
    # Signed values less the image's lowest (CT-like ranges among them);
    # the unsigned widths.
    case("i16_ct", rng.integers(-1000, 1201, size=shape, dtype=np.int16), 4, UINT16, 1)
    case("i16_positive", rng.integers(5, 1201, size=shape, dtype=np.int16), 4, UINT16, 1)
    case("i8_ct", rng.integers(-100, 28, size=shape, dtype=np.int8), 256, UINT8, 1)
    case("i8", rng.integers(-128, 128, size=shape, dtype=np.int8), 256, UINT8, 1)
    case("i32", rng.integers(-2**31, 2**31, size=shape, dtype=np.int32), 8, UINT32, 1, version=2)
    case("u16", rng.integers(0, 65536, size=shape, dtype=np.uint16), 512, UINT16, 1, endian=">")
    case("u32", rng.integers(0, 2**32, size=shape, dtype=np.uint32), 768, UINT32, 1)
    case("u32_scaled", rng.integers(0, 2**32, size=shape, dtype=np.uint32), 768, UINT32, 1, slope=1.0, inter=3.0)
    case("rgb24", rng.integers(0, 256, size=shape + (3,), dtype=np.uint8), 128, UINT8, 3)
    case("rgba32", rng.integers(0, 256, size=shape + (4,), dtype=np.uint8), 2304, UINT8, 4, kind="nii.gz")
    case("i16_4d", rng.integers(-32768, 32768, size=(6, 4, 3, 5), dtype=np.int16), 4, UINT16, 1,
         zooms=(0.5, 0.5, 2.0, 1.0), slope=2.0, inter=-1.0)
    case("u8_2d", rng.integers(0, 256, size=(9, 4), dtype=np.uint8), 2, UINT8, 1, zooms=(0.25, 0.75))
    case("u8_micron", u8, 2, UINT8, 1, units="micron", zooms=(1.5, 2.5, 3.5))
    case("u8_metre", u8, 2, UINT8, 1, units="meter", zooms=(0.001, 0.002, 0.003))
    case("u8_no_unit", u8, 2, UINT8, 1, units="unknown", zooms=(1.0, 1.0, 1.0))

    for name, dtype, code in (("float32", np.float32, 16), ("float64", np.float64, 64), ("int64", np.int64, 1024)):
        stored = rng.integers(-100, 100, size=shape).astype(dtype)
        refused.append(os.path.basename(write(out, name, stored, code)))

    # FLOAT128, which the reader has no element rules for: a UINT8 file
    # patched to the type code and bit count, with 16 bytes per voxel.
    path = write(out, "float128", np.zeros(shape + (16,), dtype=np.uint8).reshape((7, 5, 48)), 2, shape=shape)
    with open(path, "r+b") as f:
        f.seek(70)
        f.write(struct.pack("<hh", 1536, 128))
    unsupported = [os.path.basename(path)]

    # A header that claims far more voxels than the file holds, and a cut
    # image file of a pair.
    path = write(out, "lying_dims", u8, 2, shape=(4000, 4000, 4000))
    broken.append(os.path.basename(path))
    path = write(out, "cut_pair", i16, 4, kind="pair")
    with open(os.path.join(out, "cut_pair.img"), "r+b") as f:
        f.truncate(20)
    broken.append(os.path.basename(path))
    # NIfTI-2 sizes whose product overflows 64 bits (patched after nibabel).
    path = write(out, "overflow_dims", u8, 2, version=2)
    with open(path, "r+b") as f:
        f.seek(16 + 8)
        f.write(struct.pack("<qqq", 2**40, 2**40, 2**40))
    broken.append(os.path.basename(path))
    with open(os.path.join(out, "not_nifti.nii"), "wb") as f:
        f.write(b"plain text, not an image\n" * 20)
    broken.append("not_nifti.nii")

    damaged, sound = damaged_headers(out, i16)

    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump({"cases": cases, "refused": refused, "broken": broken, "unsupported": unsupported,
                   "damaged": damaged, "sound": sound}, f, indent=1)


if __name__ == "__main__":
    main()
