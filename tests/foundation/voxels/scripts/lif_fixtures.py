#!/usr/bin/python3
"""Writes the LIF fixtures of the LIF reader tests with lif_writer.py, and the
planes the reader must deliver, taken here from the numpy arrays the writer
was given.

Usage: lif_fixtures.py OUTDIR
       lif_fixtures.py bench X Y Z OUTDIR      bench.lif, 16-bit, one channel, one frame

manifest.json:
  cases:   name, file, size, frames, dataType (0 UINT8, 1 UINT16, 2 UINT32),
           channels (served), voxel (metres), warning (a text of the log or
           "") and "planes", a raw file of every plane (frames, then planes;
           rows first y = 0, served channels interleaved)
  refused: name, file and warning (a text of the log)
  unmapped: name, file and the frame that has no memory block
  short:   name, file: a block too short for its last plane
  fuzz:    file and fields, the (offset, width) of its lengths, counts and
           memory sizes
Every written file is read back with lif_writer.read_back and must give the
arrays it was written from.
"""
import json
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import lif_writer as lw  # noqa: E402


def dtype_of(resolution):
    return np.uint8 if resolution <= 8 else np.uint16 if resolution <= 16 else np.uint32


def make(out, name, *, version=2, size=(13, 7, 3), resolutions=(8,), frames=2, layout="channel",
         lengths=("1.3e-05", "7e-06", "3e-06"), stamps="frames", empty_blocks=(0,), test_value=0x70,
         dims_count=3, short_by=0, blocks_for=None):
    x, y, z = size
    dtype = dtype_of(resolutions[-1])
    itemsize = np.dtype(dtype).itemsize
    k = len(resolutions)
    channel_incs, dim_incs = lw.layout_increments(x, y, z, k, itemsize, layout)
    memory = x * y * z * k * itemsize
    rng = np.random.default_rng(sum(map(ord, name)))
    top = min(2 ** resolutions[-1], 2 ** 32) - 1
    volumes = [[rng.integers(0, top, size=(z, y, x), dtype=np.uint64, endpoint=True).astype(dtype)
                for _ in range(k)] for _ in range(frames)]
    mapped = frames if blocks_for is None else blocks_for
    blocks = []
    for t in range(mapped):
        if t in empty_blocks:
            blocks.append(("MemBlock_empty%d" % t, b""))
        full = lw.block_bytes(volumes[t], channel_incs, dim_incs, memory, dtype)
        blocks.append(("MemBlock_%d" % t, full[:len(full) - short_by]))
    xml = lw.header_xml(version, size, resolutions, lengths, None if stamps is None else frames, channel_incs,
                        dim_incs, [len(b[1]) for b in blocks], dims_count=dims_count)
    path = os.path.join(out, name + ".lif")
    lw.write(path, xml, blocks, version, test_value)
    # The writer's own check.
    root, back = lw.read_back(path)
    assert root.get("Version") == str(version) and len(back) == mapped
    if short_by == 0:
        for t in range(mapped):
            for c in range(k):
                assert np.array_equal(lw.sample(back[t], channel_incs[c], dim_incs, (z, y, x), dtype),
                                      volumes[t][c]), name
    return path, volumes, dtype


def planes_file(out, name, volumes, served):
    path = os.path.join(out, name + ".planes")
    with open(path, "wb") as f:
        for frame in volumes:
            stack = np.stack(frame[:served], axis=-1)  # z, y, x, c
            f.write(stack.astype(stack.dtype.newbyteorder("<")).tobytes())
    return os.path.basename(path)


def case(out, manifest, name, voxel, warning="", **kw):
    path, volumes, dtype = make(out, name, **kw)
    size = list(kw.get("size", (13, 7, 3)))
    if kw.get("dims_count", 3) < 3:
        size[2] = 1
    served = min(len(kw.get("resolutions", (8,))), 4)
    code = {np.uint8: 0, np.uint16: 1, np.uint32: 2}[dtype]
    manifest["cases"].append({"name": name, "file": os.path.basename(path), "size": size,
                              "frames": len(volumes) if kw.get("stamps", "frames") else 1, "dataType": code,
                              "channels": served, "voxel": voxel, "warning": warning,
                              "planes": planes_file(out, name, volumes if kw.get("stamps", "frames") else
                                                    volumes[:1], served)})


def main():
    if sys.argv[1] == "bench":
        x, y, z, out = int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
        bench(x, y, z, out)
        return
    out = sys.argv[1]
    m = {"cases": [], "refused": [], "unmapped": [], "short": []}
    default_voxel = [1.3e-05 / 13, 7e-06 / 7, 3e-06 / 3]
    case(out, m, "v1_uint8", default_voxel, version=1, empty_blocks=(0, 1))
    case(out, m, "v2_uint8", default_voxel, version=2, empty_blocks=(1,))
    case(out, m, "length_512", [1.5e-04 / 512, 6e-06 / 3, 2.0e-06 / 2], size=(512, 3, 2), frames=1,
         lengths=("1.5e-04", "6e-06", "2.0e-06"))
    for r in (12, 16, 32):
        case(out, m, "resolution%d" % r, default_voxel, resolutions=(r,), frames=1)
    case(out, m, "three_channels12", default_voxel, resolutions=(12, 12, 12), layout="channel")
    case(out, m, "two_channels_by_plane", default_voxel, resolutions=(16, 16), layout="plane")
    case(out, m, "four_channels_by_plane", default_voxel, resolutions=(8, 8, 8, 8), layout="plane", frames=1)
    case(out, m, "six_channels", default_voxel, resolutions=(8,) * 6, frames=1)
    case(out, m, "width511", [1.3e-05 / 511, 7e-06 / 7, 3e-06 / 3], size=(511, 7, 3), frames=1)
    case(out, m, "wrong_test_value", default_voxel, test_value=0x71,
         warning="Incorrect test byte read before header of LIF file. Metadata is not guaranteed.")
    case(out, m, "two_dimensions", [1.3e-05 / 13, 7e-06 / 7, 1.0], size=(13, 7, 1), dims_count=2)
    case(out, m, "no_time_stamps", default_voxel, stamps=None, frames=1)
    case(out, m, "plain_lengths", [0.5 / 13, 7e-06 / 7, 0.003 / 3], lengths=("0.5", "7E-06", "+3e-3"), frames=1)

    path, _, _ = make(out, "unmapped", frames=3, blocks_for=2)
    m["unmapped"].append({"name": "unmapped", "file": os.path.basename(path), "frame": 2})
    path, _, _ = make(out, "short", frames=1, short_by=1)
    m["short"].append({"name": "short", "file": os.path.basename(path)})

    def refuse(name, warning, xml=None, raw=None, **kw):
        path = os.path.join(out, name + ".lif")
        if raw is not None:
            with open(path, "wb") as f:
                f.write(raw)
        elif xml is not None:
            lw.write(path, xml, [("MemBlock_0", b"\0" * 64)], 2)
        else:
            make(out, name, **kw)
        m["refused"].append({"name": name, "file": name + ".lif", "warning": warning})

    refuse("version3", "header version 3", version=3)
    refuse("no_channels", "no channel",
           xml='<LMSDataContainerHeader Version="2"><Channels/><Dimensions>'
               '<D NumberOfElements="4" Length="1e-6"/></Dimensions></LMSDataContainerHeader>')
    refuse("zero_elements", "NumberOfElements", xml='<LMSDataContainerHeader Version="2"><Channels>'
           '<C Resolution="8"/></Channels><Dimensions><D NumberOfElements="0" Length="1e-6"/>'
           '</Dimensions></LMSDataContainerHeader>')
    # Texts the reader once read by their leading digits or replaced by a
    # default: 16-bit samples read as 8-bit, 1e300 elements as one, a
    # layout of its own instead of the file's.
    def header(channel='Resolution="8"', dimension='NumberOfElements="4"'):
        return ('<LMSDataContainerHeader Version="2"><Channels><C %s/></Channels><Dimensions>'
                '<D %s Length="1e-6"/></Dimensions></LMSDataContainerHeader>' % (channel, dimension))

    refuse("resolution_text", 'the C attribute "Resolution" is "16bit", not a whole number from 1 to 32',
           xml=header(channel='Resolution="16bit"'))
    refuse("elements_text", 'dimension 1: the D attribute "NumberOfElements" is "1e300", not a whole number',
           xml=header(dimension='NumberOfElements="1e300"'))
    refuse("dimension_increment_text", 'dimension 1: the D attribute "BytesInc" is "1 ", not a whole number',
           xml=header(channel='Resolution="8" BytesInc="0"', dimension='NumberOfElements="4" BytesInc="1 "'))
    refuse("channel_increment_text", 'channel 1: the C attribute "BytesInc" is "-4", not a whole number',
           xml=header(channel='Resolution="8" BytesInc="-4"', dimension='NumberOfElements="4" BytesInc="1"'))
    # Damage the fuzzing found converted: a tag's "<" changed, leaving the
    # third dimension as text (an image of one plane out of two), and an
    # identifier's character count moving the data start of a block.
    refuse("text_between_dimensions", 'the Dimensions element holds the text "xD NumberOfElements="2"',
           xml=header().replace('</Dimensions>', 'xD NumberOfElements="2" Length="1e-6"/></Dimensions>'))
    path, _, _ = make(out, "block_header_length", frames=1, empty_blocks=())
    with open(path, "r+b") as f:
        data = f.read()
        at = 8 + struct.unpack_from("<i", data, 4)[0]
        f.seek(at + 18)
        f.write(struct.pack("<i", struct.unpack_from("<i", data, at + 18)[0] + 4))
    m["refused"].append({"name": "block_header_length", "file": "block_header_length.lif",
                         "warning": "is damaged: its length 34 is not the 42 of its fields"})
    refuse("increment_missing", 'a D element has no "BytesInc" while 1 of the channels and dimensions have one',
           xml=header(channel='Resolution="8" BytesInc="0"'))
    refuse("overlapping_increments", 'dimension 1: its "BytesInc" 0 makes its samples overlap',
           xml=header(channel='Resolution="8" BytesInc="0"', dimension='NumberOfElements="4" BytesInc="0"'))
    refuse("bad_xml", "does not parse", xml='<LMSDataContainerHeader Version="2"><Channels>')
    text = '<LMSDataContainerHeader Version="2"/>'.encode("utf-16-le")
    refuse("odd_header", "odd", raw=struct.pack("<iiBi", 0x70, 5 + len(text) + 1, 0x2A, len(text) // 2) + text + b"\0")
    refuse("empty", "cannot read the header", raw=b"")
    m["fuzz"] = [{"file": name + ".lif", "fields": lw.count_fields(os.path.join(out, name + ".lif"))}
                 for name in ("v1_uint8", "v2_uint8", "two_channels_by_plane", "three_channels12")]
    with open(os.path.join(out, "manifest.json"), "w") as f:
        json.dump(m, f, indent=1)


def bench(x, y, z, out):
    """A 16-bit channel, one frame, written plane by plane."""
    incs, dims = lw.layout_increments(x, y, z, 1, 2, "channel")
    memory = x * y * z * 2
    xml = lw.header_xml(2, (x, y, z), (16,), ("1e-3", "1e-3", "1e-3"), 1, incs, dims, [memory])
    path = os.path.join(out, "bench.lif")
    lw.write(path, xml, [], 2)
    ident = "MemBlock_0".encode("utf-16-le")
    fields = struct.pack("<Bq", 0x2A, memory) + struct.pack("<Bi", 0x2A, len(ident) // 2) + ident
    with open(path, "ab") as f:
        f.write(struct.pack("<ii", 0x70, len(fields)) + fields)
        for plane in range(z):
            f.write(((np.arange(x * y, dtype=np.uint32) * 7 + plane * 131) % 65521).astype("<u2").tobytes())


if __name__ == "__main__":
    main()
