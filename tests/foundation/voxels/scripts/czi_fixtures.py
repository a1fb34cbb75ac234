#!/usr/bin/python3
"""Writes the CZI fixtures of the CZI reader tests with czi_writer.py, and the
planes the reader must deliver, placed here with numpy from the arrays the
writer was given (each sub-block's array at its start minus the smallest
start of every axis; what no sub-block covers is zero).

Usage: czi_fixtures.py OUTDIR
       czi_fixtures.py bench X Y Z OUTDIR       bench.czi, 16-bit, a sub-block per plane
       czi_fixtures.py directory N OUTDIR       directory.czi, N sub-blocks of 16 x 16 x 1

manifest.json:
  cases:   name, file, size, frames, dataType (0 UINT8, 1 UINT16, 2 UINT32),
           channels (served), channelNames, voxel, warnings (texts standard
           output must hold) and "planes", a raw file of every plane (frames,
           then planes; rows first y = 0, served channels interleaved)
  refused: name, file and warning (a text of the log)
  fuzz:    file and fields, the (offset, width) of its counts, sizes,
           positions and dimension counts
Every written file is read back with czi_writer.read_back and must give the
arrays it was written from.
"""
import json
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import czi_writer as cw  # noqa: E402

TYPES = {np.uint8: (0, "Gray8"), np.uint16: (1, "Gray16"), np.uint32: (2, "Gray32")}


def values(rng, shape, dtype):
    top = {np.uint8: 255, np.uint16: 65535, np.uint32: 2**32 - 1}[dtype]
    return rng.integers(1, top, size=shape, dtype=np.uint64).astype(dtype)


def dims_of(x, y, z, c=None, t=None, order="XYZTC"):
    """Dimension tuples by letter in `order`; an axis given as None is left out."""
    spans = {"X": x, "Y": y, "Z": z, "C": c, "T": t}
    return [(k,) + tuple(spans[k]) for k in order if spans[k] is not None]


class Case:
    def __init__(self, name, dtype):
        self.name = name
        self.dtype = dtype
        self.blocks = []  # SubBlock
        self.warnings = []

    def add(self, x, y, z, c=None, t=None, order="XYZTC", metadata=b"<METADATA/>", **kw):
        rng = np.random.default_rng(len(self.blocks) * 7919 + sum(map(ord, self.name)))
        array = values(rng, (z[1], y[1], x[1]), self.dtype)
        sb = cw.SubBlock(dims_of(x, y, z, c, t, order), array, metadata=metadata, **kw)
        self.blocks.append(sb)
        return sb


def model(blocks, channels, frames):
    """volume[c][t] of the sub-blocks that count (uncompressed, full size,
    consistent data size), each placed at its start minus the minimum."""
    used = [b for b in blocks if b.in_directory and b.compression == 0 and b.pyramid == 0 and
            all(len(d) < 4 or d[3] == d[2] for d in b.dims) and b.array is not None and
            b.data_size == b.array.nbytes]
    spans = [{d[0]: (d[1], d[2]) for d in b.dims} for b in used]
    lo = [min(s.get(k, (0, 1))[0] for s in spans) for k in "XYZ"]
    hi = [max(s.get(k, (0, 1))[0] + s.get(k, (0, 1))[1] for s in spans) for k in "XYZ"]
    size = [hi[i] - lo[i] for i in range(3)]
    vol = np.zeros((channels, frames, size[2], size[1], size[0]), dtype=used[0].array.dtype)
    for b, s in zip(used, spans):
        (x0, _), (y0, _), (z0, _) = [s.get(k, (0, 1)) for k in "XYZ"]
        c0, cn = s.get("C", (0, 1))
        t0, tn = s.get("T", (0, 1))
        for c in range(c0, c0 + cn):
            for t in range(t0, t0 + tn):
                if c < channels and t < frames:
                    zs, ys, xs = b.array.shape
                    vol[c, t, z0 - lo[2]:z0 - lo[2] + zs, y0 - lo[1]:y0 - lo[1] + ys,
                        x0 - lo[0]:x0 - lo[0] + xs] = b.array
    return size, vol


def write_case(out, case, manifest, *, size_c=None, frames_xml=None, names=None, distances=None, frames=1,
               channels=1, voxel=(0.0, 0.0, 1.0), pixel_type="default", extra_entries=(), **kw):
    path = os.path.join(out, case.name + ".czi")
    code, type_name = TYPES[case.dtype]
    size, vol = model(case.blocks, max(channels, size_c or 1), frames)
    xml = cw.metadata_xml(size, type_name if pixel_type == "default" else pixel_type, names, frames_xml,
                          distances, size_c)
    cw.write(path, case.blocks, xml, extra_entries=extra_entries, **kw)
    # The writer's own check: what it wrote reads back as the arrays.
    _, back = cw.read_back(path, case.dtype)
    written = [b for b in case.blocks if b.in_directory]
    assert len(back) == len(written) + sum(1 for e in extra_entries if struct.unpack_from("<i", e, 28)[0])
    for (dims, array), b in zip(back, written):
        assert dims == {d[0]: (d[1], d[2]) for d in b.dims}
        if b.data_size == b.array.nbytes and b.compression == 0 and b.pyramid == 0:
            assert np.array_equal(array, b.array), case.name
    served = min(channels, 4)
    planes = os.path.join(out, case.name + ".planes")
    with open(planes, "wb") as f:
        for t in range(frames):
            for z in range(size[2]):
                f.write(np.ascontiguousarray(np.moveaxis(vol[:served, t, z], 0, -1)).astype(
                    vol.dtype.newbyteorder("<")).tobytes())
    manifest["cases"].append({"name": case.name, "file": os.path.basename(path), "size": size, "frames": frames,
                              "dataType": code, "channels": served, "channelNames": names or [],
                              "voxel": list(voxel), "warnings": case.warnings, "planes": os.path.basename(planes)})
    return path


def sound_cases(out, manifest):
    # Every grey depth: two frames of three planes, a sub-block per plane
    # with metadata of its own, odd width so rows are padded.
    for dtype, name in ((np.uint8, "gray8"), (np.uint16, "gray16"), (np.uint32, "gray32")):
        case = Case(name, dtype)
        for t in range(2):
            for z in range(3):
                case.add((0, 13), (0, 7), (z, 1), (0, 1), (t, 1), metadata=b"<METADATA>%d</METADATA>" % (t * 3 + z))
        write_case(out, case, manifest, frames_xml=2, frames=2,
                   distances={"X": 2.0e-7, "Y": 3.0e-7, "Z": 1.5e-6}, voxel=(0.2, 0.3, 1.5))

    # Starts from -2048 to 2047 in x: two tiles side by side, and in y one
    # tile above two.
    case = Case("negative_starts", np.uint8)
    case.add((-2048, 2048), (-1, 2), (0, 1))
    case.add((0, 2048), (-1, 2), (0, 1))
    case.add((-2048, 1000), (1, 3), (0, 1), metadata=b"")
    case.add((100, 1947), (1, 3), (0, 1))
    write_case(out, case, manifest, distances={"X": 2.0e-7, "Z": 0.0}, voxel=(0.2, 0.0, 1.0))

    # Planes counted from the smallest z start, as x and y are.
    case = Case("z_from_five", np.uint16)
    for z in (6, 5, 7):
        case.add((3, 6), (0, 5), (z, 1))
    write_case(out, case, manifest)

    # A mosaic of one plane: tiles of different sizes, one gap left zero.
    case = Case("mosaic", np.uint16)
    case.add((0, 10), (0, 6), (0, 1))
    case.add((10, 7), (0, 6), (0, 1))
    case.add((0, 8), (6, 5), (0, 1))
    case.add((5, 3), (2, 2), (0, 1))  # overlaps the first two: written later, placed later
    write_case(out, case, manifest)

    # Two channels named in the metadata.
    case = Case("two_channels", np.uint16)
    for c in range(2):
        for z in range(2):
            case.add((0, 9), (0, 5), (z, 1), (c, 1), (0, 1))
    write_case(out, case, manifest, size_c=2, names=["DAPI", "GFP"], channels=2)

    # Six channels: the first four are served.
    case = Case("six_channels", np.uint8)
    for c in range(6):
        case.add((0, 6), (0, 4), (0, 1), (c, 1))
    write_case(out, case, manifest, size_c=6, names=["c%d" % i for i in range(6)], channels=6)

    # Dimension entries in another order, without T, and without C or T.
    case = Case("dimension_order", np.uint16)
    case.add((0, 11), (0, 3), (0, 1), (0, 1), None, order="CZYX")
    case.add((0, 11), (0, 3), (1, 1), None, None, order="ZXY")
    case.add((0, 11), (0, 3), (2, 1), None, (0, 1), order="TYZX")
    # Eleven dimension entries: the entry runs past the 256-byte area.
    long_entry = case.add((0, 11), (0, 3), (3, 1), (0, 1), (0, 1), order="XYZTC")
    long_entry.dims += [(letter, 0, 1) for letter in "SBMHIR"]
    write_case(out, case, manifest)

    # A sub-block of three planes: rows of every plane in turn.
    case = Case("deep_subblock", np.uint8)
    case.add((0, 5), (0, 4), (0, 3), (0, 1), (0, 1))
    case.add((0, 5), (0, 4), (3, 1), (0, 1), (0, 1))
    write_case(out, case, manifest)

    # A directory entry without dimension entries, and wrong identifiers of
    # the metadata, directory and one sub-block segment.
    case = Case("odd_segments", np.uint8)
    case.add((0, 7), (0, 3), (0, 1))
    case.add((0, 7), (0, 3), (1, 1), identifier="ZISRAWJUNK")
    case.warnings = ["WARNING: Segment has no dimension entries, skipping...", "WARNING: wrong metadata position.",
                     "WARNING: Incorrect directory segment ID.", "WARNING: Incorrect sub-block segment ID."]
    write_case(out, case, manifest, extra_entries=[cw.directory_entry(0, [])], metadata_id="ZISRAWMETA",
               directory_id="ZISRAWDIR")

    # Compressed and pyramid sub-blocks beside sound ones are passed over.
    case = Case("skipped_subblocks", np.uint16)
    case.add((0, 8), (0, 4), (0, 1))
    case.add((0, 8), (0, 4), (1, 1))
    case.add((0, 8), (0, 4), (0, 1), compression=1, data=b"\x55" * 20)
    pyramid = case.add((0, 8), (0, 4), (1, 1), pyramid=1)
    pyramid.dims[0] = ("X", 0, 8, 4)
    pyramid.array = pyramid.array[:, :, :4]
    pyramid.data = cw.pixel_bytes(pyramid.array)
    pyramid.data_size = len(pyramid.data)
    case.warnings = []
    write_case(out, case, manifest)

    # No pixel type in the metadata: 8-bit.
    case = Case("no_pixel_type", np.uint8)
    case.add((0, 4), (0, 4), (0, 1))
    write_case(out, case, manifest, pixel_type=None)


def refused_cases(out, manifest):
    def refuse(name, warning, blocks=None, xml=None, raw=None, **kw):
        path = os.path.join(out, name + ".czi")
        if raw is not None:
            with open(path, "wb") as f:
                f.write(raw)
        else:
            if blocks is None:
                case = Case(name, np.uint8)
                case.add((0, 4), (0, 4), (0, 1))
                blocks = case.blocks
            cw.write(path, blocks, xml if xml is not None else cw.metadata_xml((4, 4, 1), "Gray8"), **kw)
        manifest["refused"].append({"name": name, "file": name + ".czi", "warning": warning})

    refuse("not_czi", "WARNING: Input file does not start with a ZISRAWFILE segment.", file_id="ZISRAWXXX")
    refuse("no_directory", "WARNING: Missing subblock position.", zero_directory=True)
    refuse("no_metadata", "WARNING: Missing metadata position.", zero_metadata=True)
    refuse("colour", "pixel type Bgr24", xml=cw.metadata_xml((4, 4, 1), "Bgr24"))
    refuse("float", "pixel type Gray32Float", xml=cw.metadata_xml((4, 4, 1), "Gray32Float"))
    refuse("zero_frames", "SizeT 0 is no frame count", xml=cw.metadata_xml((4, 4, 1), "Gray8", None, 0))
    case = Case("all_compressed", np.uint8)
    case.add((0, 4), (0, 4), (0, 1), compression=2, data=b"\1" * 5)
    refuse("all_compressed", "no sub-block", blocks=case.blocks)
    refuse("bad_xml", "does not parse", xml=b"<ImageDocument><Metadata></ImageDoc")
    refuse("empty", "does not start", raw=b"")

    # Damage the reader must not convert around: a sub-block it cannot read,
    # and sub-blocks outside the image the metadata describes.
    def planes(name, starts=range(8), damaged=None):
        case = Case(name, np.uint8)
        for z in starts:
            case.add((0, 6), (0, 5), (z, 1), (0, 1), (0, 1), **((damaged or {}) if z == 3 else {}))
        return case.blocks

    # A compressed sub-block, or one taken for a pyramid level by its stored
    # size, that holds voxels no full-size one holds.
    case = Case("compressed_plane", np.uint8)
    case.add((0, 4), (0, 4), (0, 1))
    case.add((0, 4), (0, 4), (1, 1), compression=1, data=b"\1" * 5)
    refuse("compressed_plane", "Sub-block 1 is compressed (1) or of a pyramid level (0) and holds voxels no "
           "uncompressed full-size sub-block holds", blocks=case.blocks, xml=cw.metadata_xml((4, 4, 2), "Gray8"))
    case = Case("half_pyramid", np.uint8)
    case.add((0, 4), (0, 4), (0, 1))
    tile = case.add((4, 4), (0, 4), (0, 1))
    tile.dims[0] = ("X", 4, 4, 2)
    refuse("half_pyramid", "Sub-block 1 is compressed (0) or of a pyramid level (0)", blocks=case.blocks,
           xml=cw.metadata_xml((8, 4, 1), "Gray8"))

    xml8 = cw.metadata_xml((6, 5, 8), "Gray8")
    refuse("missized_subblock", "holds 20 data bytes, not the 30 of its sizes",
           blocks=planes("missized_subblock", damaged={"data": b"\x77" * 20}),
           xml=xml8)
    # A metadata size that points the pixels past the segment's used size,
    # and one of 0 before metadata that is there (the pixels would be taken
    # from the metadata's bytes), in the fourth sub-block.
    refuse("metadata_past_used", "Sub-block 3 at ",
           blocks=planes("metadata_past_used", damaged={"metadata_size": 200}), xml=xml8)
    refuse("metadata_size_zero", "Sub-block 3 at ",
           blocks=planes("metadata_size_zero", damaged={"metadata": b"<METADATA>" + b"\x55" * 40 + b"</METADATA>",
                                                        "metadata_size": 0}), xml=xml8)
    refuse("z_far_outside", "Sub-block 7 starts at Z 23552: the sub-blocks span 23553 voxels along Z, more than "
           "the 8 of the metadata's SizeZ", blocks=planes("z_far_outside", list(range(7)) + [23552]), xml=xml8)
    # A sub-block position off the 32-byte grid of segments: its bytes lie
    # inside another segment.
    path = os.path.join(out, "off_grid.czi")
    case = Case("off_grid", np.uint8)
    case.add((0, 4), (0, 4), (0, 1))
    dir_pos = cw.write(path, case.blocks, cw.metadata_xml((4, 4, 1), "Gray8"))
    with open(path, "r+b") as f:
        f.seek(dir_pos + 32 + 128 + 6)
        position = struct.unpack("<q", f.read(8))[0]
        f.seek(dir_pos + 32 + 128 + 6)
        f.write(struct.pack("<q", position + 40))
    refuse("off_grid", "cannot be read: its position is not a multiple of 32", raw=open(path, "rb").read())
    case = Case("x_outside", np.uint8)
    for x in (0, 6, 40):
        case.add((x, 6), (0, 5), (0, 1))
    refuse("hex_channels", 'SizeC text "0x10" is not a whole number',
           xml=cw.metadata_xml((4, 4, 1), "Gray8", size_c="0x10"))
    refuse("plane_moved", "Plane 3 of channel 0, frame 0 has no sub-block",
           blocks=planes("plane_moved", [0, 1, 2, 5, 4, 5, 6, 7]), xml=xml8)
    refuse("frame_missing", "Plane 0 of channel 0, frame 1 has no sub-block",
           blocks=planes("frame_missing", [0]), xml=cw.metadata_xml((6, 5, 1), "Gray8", frames=2))
    refuse("plane_missing", "The sub-blocks span 7 voxels along Z, fewer than the 8 of the metadata's SizeZ",
           blocks=planes("plane_missing", range(7)), xml=xml8)
    refuse("x_outside", "Sub-block 2 starts at X 40: the sub-blocks span 46 voxels along X, more than the 12 of "
           "the metadata's SizeX", blocks=case.blocks, xml=cw.metadata_xml((12, 5, 1), "Gray8"))
    refuse("channel_outside", "Sub-block 0 starts at C 3 with size 1, outside the 2 channels of the metadata",
           blocks=[cw.SubBlock([("X", 0, 4), ("Y", 0, 4), ("Z", 0, 1), ("C", 3, 1)], np.ones((1, 4, 4), np.uint8))],
           xml=cw.metadata_xml((4, 4, 1), "Gray8", size_c=2))
    refuse("frame_outside", "Sub-block 0 starts at T 2 with size 1, outside the 2 frames of the metadata",
           blocks=[cw.SubBlock([("X", 0, 4), ("Y", 0, 4), ("Z", 0, 1), ("T", 2, 1)], np.ones((1, 4, 4), np.uint8))],
           xml=cw.metadata_xml((4, 4, 1), "Gray8", frames=2))


def bench(width, height, depth, out):
    """One 16-bit channel, a sub-block per plane; planes written as they are
    made so the file never sits in memory whole."""
    path = os.path.join(out, "bench.czi")
    xml = cw.metadata_xml((width, height, depth), "Gray16")
    meta = cw.segment("ZISRAWMETADATA", struct.pack("<ii248s", len(xml), 0, b"\0" * 248) + xml)
    header_size = 128
    position = header_size + len(meta)
    entries = []
    with open(path, "wb") as f:
        f.write(b"\0" * header_size + meta)
        for z in range(depth):
            plane = ((np.arange(width * height, dtype=np.uint32) * 7 + z * 131) % 65521).astype("<u2")
            dims = [("X", 0, width), ("Y", 0, height), ("Z", z, 1), ("C", 0, 1)]
            entry = cw.directory_entry(position, dims)
            fixed = struct.pack("<iiq", 0, 0, plane.nbytes) + entry
            seg = cw.segment("ZISRAWSUBBLOCK", fixed.ljust(256, b"\0") + plane.tobytes())
            f.write(seg)
            entries.append(entry)
            position += len(seg)
        directory = cw.segment("ZISRAWDIRECTORY", struct.pack("<i124s", len(entries), b"\0" * 124) + b"".join(entries))
        f.write(directory)
        f.seek(0)
        f.write(cw.segment("ZISRAWFILE", struct.pack("<ii8s16s16siqqiq", 1, 0, b"", b"", b"", 0, position,
                                                     header_size, 0, 0)))


def directory_file(count, out):
    case = Case("directory", np.uint8)
    side = int(np.ceil(np.sqrt(count)))
    for i in range(count):
        case.add(((i % side) * 16, 16), ((i // side) * 16, 16), (0, 1), (0, 1), metadata=b"")
    cw.write(os.path.join(out, "directory.czi"), case.blocks,
             cw.metadata_xml((side * 16, ((count + side - 1) // side) * 16, 1), "Gray8"))


def main():
    if sys.argv[1] == "bench":
        bench(int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5])
        return
    if sys.argv[1] == "directory":
        directory_file(int(sys.argv[2]), sys.argv[3])
        return
    out = sys.argv[1]
    manifest = {"cases": [], "refused": [], "fuzz": []}
    sound_cases(out, manifest)
    refused_cases(out, manifest)
    for name in ("gray16", "two_channels", "dimension_order", "mosaic", "deep_subblock"):
        manifest["fuzz"].append({"file": name + ".czi", "fields": cw.count_fields(os.path.join(out, name + ".czi"))})
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(manifest, f, indent=1)


if __name__ == "__main__":
    main()
