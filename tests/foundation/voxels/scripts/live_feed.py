#!/usr/bin/python3
"""The acquisition side of a live project, and an independent view of what the
project file holds afterwards (the volume file parsed by volume_oracle.py).

  live_feed.py write DTYPE W H D PATH SEED [PATH SEED ...]
                                            write TIFF stacks (tifffile):
                                            DTYPE uint8 or uint16, D pages of
                                            H x W, samples from SEED
  live_feed.py hold PATH READY              open PATH for writing, create
                                            READY, keep it open until stdin
                                            closes
  live_feed.py keys DB DIR N                the project's live folder and
                                            files per image into its closed
                                            LevelDB folder DB (plyvel): a
                                            length-prefixed text and 4 raw
                                            bytes under the bare keys
  live_feed.py header VXG                   the seven int32 at bytes 8-35
  live_feed.py entries VXG FRAME            the table offsets of FRAME
  live_feed.py frame VXG FRAME FILE...      "ok" when the frame's single
                                            block holds the files' planes,
                                            channels in file order (rows
                                            padded to 4 bytes), else FAIL
  live_feed.py pushed VXG FRAME RAW DTYPE W H D CH... -- FILE...
                                            "ok" when the block holds the
                                            files' planes with the pushed
                                            W x H x D frame of RAW at the
                                            origin: its samples packed into
                                            channels CH (unlisted ones 0),
                                            or, with every channel listed,
                                            RAW in the raster layout
"""
import os
import struct
import sys

import numpy
import tifffile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "projectfileio",
                                "scripts"))
import volume_oracle  # noqa: E402


def stack(dtype, w, h, d, seed):
    rng = numpy.random.default_rng(seed)
    top = 255 if dtype == "uint8" else 65535
    return rng.integers(1, top, size=(d, h, w), endpoint=True).astype(dtype)


def write(path, dtype, w, h, d, seed):
    # Written under another name and renamed, as an acquisition program
    # finishing a file would leave it.
    part = path + ".part"
    tifffile.imwrite(part, stack(dtype, int(w), int(h), int(d), int(seed)), photometric="minisblack")
    os.replace(part, path)


def hold(path, ready):
    with open(path, "r+b"):
        open(ready, "w").close()
        sys.stdin.read()


def parsed(vxg):
    with open(vxg, "rb") as f:
        data = f.read()
    return data, volume_oracle.parse(data, packed=False)


def entries(vxg, frame):
    _, p = parsed(vxg)
    bpf = p["bpf"]
    return p["offsets"][frame * bpf:(frame + 1) * bpf]


def read_block(vxg, frame):
    """The frame's single block as (z, y, x, channel) samples, or a reason."""
    data, p = parsed(vxg)
    main = struct.unpack_from("<7i", data, 8)
    bx, by, bz, frames, levels, channels, dtype_code = main
    if levels != 0 or p["bpf"] != 1:
        return "FAIL: expected one block per frame, header %s" % (main,)
    if frame >= frames:
        return "FAIL: frame %d of %d" % (frame, frames)
    offset = p["offsets"][frame]
    if offset == 0 or offset not in p["records"]:
        return "FAIL: frame %d names no record" % frame
    _, _, _, body = p["records"][offset]
    raw, _ = volume_oracle.decode_volume_body(body)
    dtype = numpy.dtype(numpy.uint8 if dtype_code == 0 else numpy.uint16)
    sample = dtype.itemsize
    row = (bx * channels * sample + 3) // 4 * 4
    if len(raw) != row * by * bz:
        return "FAIL: block of %d bytes, expected %d" % (len(raw), row * by * bz)
    rows = numpy.frombuffer(raw, dtype=numpy.uint8).reshape(bz, by, row)[:, :, :bx * channels * sample]
    return rows.copy().view(dtype).reshape(bz, by, bx, channels)


def stacked(files):
    planes = [tifffile.imread(f) for f in files]
    planes = [pl.reshape((1,) + pl.shape) if pl.ndim == 2 else pl for pl in planes]
    return numpy.stack(planes, axis=-1)


def compare(got, want):
    if got.shape != want.shape:
        return "FAIL: shape %s, expected %s" % (got.shape, want.shape)
    if not numpy.array_equal(got, want):
        bad = numpy.argwhere(got != want)[0]
        return "FAIL: sample %s is %s, expected %s" % (tuple(bad), got[tuple(bad)], want[tuple(bad)])
    return "ok"


def frame_check(vxg, frame, files):
    block = read_block(vxg, frame)
    if isinstance(block, str):
        return block
    want = stacked(files)
    if block.shape[3] != want.shape[3] or block.dtype != want.dtype:
        return "FAIL: %d channels of %s for %d files of %s" % (block.shape[3], block.dtype, want.shape[3], want.dtype)
    d, h, w, _ = want.shape
    return compare(block[:d, :h, :w, :], want)


def pushed_check(vxg, frame, raw_path, dtype, size, listed, files):
    block = read_block(vxg, frame)
    if isinstance(block, str):
        return block
    want = stacked(files)
    channels = want.shape[3]
    w, h, d = size
    with open(raw_path, "rb") as f:
        raw = f.read()
    dtype = numpy.dtype(dtype)
    fragment = numpy.zeros((d, h, w, channels), dtype=dtype)
    if len(listed) == channels:
        row = (w * channels * dtype.itemsize + 3) // 4 * 4
        rows = numpy.frombuffer(raw, dtype=numpy.uint8).reshape(d, h, row)[:, :, :w * channels * dtype.itemsize]
        fragment[...] = rows.copy().view(dtype).reshape(d, h, w, channels)
    else:
        packed = numpy.frombuffer(raw, dtype=dtype).reshape(d, h, w, len(listed))
        for i, c in enumerate(listed):
            fragment[..., c] = packed[..., i]
    want = want.copy()
    want[:d, :h, :w, :] = fragment
    dd, hh, ww, _ = want.shape
    return compare(block[:dd, :hh, :ww, :], want)


def main():
    mode = sys.argv[1]
    if mode == "write":
        dtype, w, h, d = sys.argv[2:6]
        pairs = sys.argv[6:]
        for i in range(0, len(pairs), 2):
            write(pairs[i], dtype, w, h, d, pairs[i + 1])
    elif mode == "keys":
        import plyvel
        db = plyvel.DB(sys.argv[2])
        folder = sys.argv[3].encode()
        db.put(b"liveDirectory", struct.pack("<i", len(folder)) + folder)
        db.put(b"liveFilesPerImage", struct.pack("<i", int(sys.argv[4])))
        db.close()
    elif mode == "hold":
        hold(sys.argv[2], sys.argv[3])
    elif mode == "header":
        with open(sys.argv[2], "rb") as f:
            print(*struct.unpack_from("<7i", f.read(36), 8))
    elif mode == "entries":
        print(*entries(sys.argv[2], int(sys.argv[3])))
    elif mode == "pushed":
        rest = sys.argv[2:]
        split = rest.index("--")
        vxg, frame, raw, dtype, w, h, d = rest[:7]
        listed = [int(c) for c in rest[7:split]]
        print(pushed_check(vxg, int(frame), raw, dtype, (int(w), int(h), int(d)), listed, rest[split + 1:]))
    elif mode == "frame":
        print(frame_check(sys.argv[2], int(sys.argv[3]), sys.argv[4:]))
    else:
        print("FAIL: unknown mode " + mode)
        sys.exit(1)


if __name__ == "__main__":
    main()
