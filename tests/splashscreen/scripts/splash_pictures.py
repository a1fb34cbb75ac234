#!/usr/bin/python3
"""Writes the start-up pictures the splash tests give the engine.

picture FILE KIND [WIDTH HEIGHT]
    One picture. Kinds written by PIL: rgba, rgb (seeded random pixels; the
    RGBA one has (255, 0, 0, 128) at its top-left pixel and fully clear and
    fully opaque pixels among the rest), palette, grey, greyalpha, grey16.
    Kinds written here chunk by chunk (PIL writes none of them): rgb16,
    rgba16, grey1, grey2, grey4, cut (an RGBA picture without its last 20
    bytes), huge (a header of 100000 x 100000 RGBA pixels in a short file),
    interlaced (an Adam7 RGBA picture).

fuzz FOLDER
    Damaged and unsupported pictures, each a file NNNN-<what>.png: cuts of
    whole pictures at every kind of place, headers claiming more pixels than
    the data holds, other bit depths and colour types (and cuts of them),
    and pictures with bytes changed. None of them is one the engine may
    show, but for the whole pictures they were made from (NNNN-ok-<name>.png).
"""
import random
import struct
import sys
import zlib

import numpy as np
from PIL import Image

SIGNATURE = b'\x89PNG\r\n\x1a\n'


def chunk(kind, data):
    return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)


def ihdr(width, height, depth, colour, interlace=0):
    return chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, depth, colour, 0, 0, interlace))


def pack_row(samples, depth):
    """One row's samples (ints) at `depth` bits, big-endian, padded to a byte."""
    if depth == 16:
        return b''.join(struct.pack('>H', s) for s in samples)
    if depth == 8:
        return bytes(samples)
    bits = ''.join(format(s, '0%db' % depth) for s in samples)
    bits += '0' * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def png(width, height, depth, colour, samples_per_pixel, rng, palette=None, extra=b''):
    """A whole PNG of random samples, each row with filter 0."""
    top = (1 << depth) - 1
    raw = b''
    for _ in range(height):
        raw += b'\x00' + pack_row([rng.randint(0, top) for _ in range(width * samples_per_pixel)], depth)
    data = SIGNATURE + ihdr(width, height, depth, colour)
    if palette is not None:
        data += chunk(b'PLTE', bytes(rng.randint(0, 255) for _ in range(3 * palette)))
    return data + extra + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b'')


def adam7(width, height, rng):
    """An interlaced 8-bit RGBA picture: seven passes, each with filter 0."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4), (1, 0, 2, 2), (0, 1, 1, 2)]
    raw = b''
    for x0, y0, dx, dy in passes:
        columns = len(range(x0, width, dx))
        for _ in range(y0, height, dy):
            if columns:
                raw += b'\x00' + bytes(rng.randint(0, 255) for _ in range(4 * columns))
    return (SIGNATURE + ihdr(width, height, 8, 6, 1) + chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


def with_size(data, width, height):
    """The picture with its header claiming another size (its CRC made good)."""
    fields = bytearray(data[16:29])
    fields[0:8] = struct.pack('>II', width, height)
    return data[:8] + chunk(b'IHDR', bytes(fields)) + data[33:]


def pil_picture(kind, width, height):
    rng = np.random.default_rng(20240613 + width * 7 + height)
    if kind == 'rgba':
        pixels = rng.integers(0, 256, (height, width, 4), dtype=np.uint8)
        pixels[0, 0] = (255, 0, 0, 128)
        pixels[1::5, 2::7, 3] = 0
        pixels[2::5, 3::7, 3] = 255
        return Image.fromarray(pixels, 'RGBA')
    if kind == 'rgb':
        return Image.fromarray(rng.integers(0, 256, (height, width, 3), dtype=np.uint8), 'RGB')
    if kind == 'palette':
        return Image.fromarray(rng.integers(0, 256, (height, width, 3), dtype=np.uint8), 'RGB').quantize(256)
    if kind == 'grey':
        return Image.fromarray(rng.integers(0, 256, (height, width), dtype=np.uint8), 'L')
    if kind == 'greyalpha':
        return Image.fromarray(rng.integers(0, 256, (height, width, 2), dtype=np.uint8), 'LA')
    if kind == 'grey16':
        return Image.fromarray(rng.integers(0, 65536, (height, width), dtype=np.uint16), 'I;16')
    return None


def picture(path, kind, width, height):
    made = pil_picture(kind, width, height)
    if made is not None:
        made.save(path, 'PNG')
        return
    rng = random.Random(width * 1009 + height)
    if kind == 'rgb16':
        data = png(width, height, 16, 2, 3, rng)
    elif kind == 'rgba16':
        data = png(width, height, 16, 6, 4, rng)
    elif kind in ('grey1', 'grey2', 'grey4'):
        data = png(width, height, int(kind[4:]), 0, 1, rng)
    elif kind == 'interlaced':
        data = adam7(width, height, rng)
    elif kind == 'cut':
        data = png(width, height, 8, 6, 4, rng)[:-20]
    elif kind == 'huge':
        data = with_size(png(4, 4, 8, 6, 4, rng), 100000, 100000)
    else:
        sys.exit('unknown kind ' + kind)
    with open(path, 'wb') as out:
        out.write(data)


def fuzz(folder):
    rng = random.Random(7)
    cases = []
    whole = {
        'rgba': png(13, 7, 8, 6, 4, rng),
        'rgb': png(33, 5, 8, 2, 3, rng),
        'rgba-two-idat': None,
        'interlaced': adam7(11, 9, rng),
    }
    # Two data chunks: a cut between them leaves a well-formed start.
    raw = b''.join(b'\x00' + bytes(rng.randint(0, 255) for _ in range(4 * 9)) for _ in range(6))
    packed = zlib.compress(raw)
    whole['rgba-two-idat'] = (SIGNATURE + ihdr(9, 6, 8, 6) + chunk(b'IDAT', packed[:len(packed) // 2]) +
                              chunk(b'IDAT', packed[len(packed) // 2:]) + chunk(b'IEND', b''))
    other = {}
    for depth in (1, 2, 4, 8, 16):
        other['grey%d' % depth] = png(17, 6, depth, 0, 1, rng)
    for depth in (1, 2, 4, 8):
        other['palette%d' % depth] = png(19, 5, depth, 3, 1, rng, palette=1 << depth)
    for depth in (8, 16):
        other['greyalpha%d' % depth] = png(7, 7, depth, 4, 2, rng)
    other['rgb16'] = png(6, 5, 16, 2, 3, rng)
    other['rgba16'] = png(5, 6, 16, 6, 4, rng)
    # Headers naming a bit depth that their colour type does not allow, or
    # one that the engine does not take.
    other['rgb-depth4'] = with_depth(whole['rgb'], 4)
    other['rgba-depth16'] = with_depth(whole['rgba'], 16)
    other['rgba-depth1'] = with_depth(whole['rgba'], 1)

    for name, data in sorted(whole.items()):
        # The whole picture, which the engine shows: the cases below fail
        # for what was done to it, not for what it was.
        cases.append(('ok-%s' % name, data))
        # Every cut of the smaller pictures; of the others, a spread.
        lengths = range(len(data)) if len(data) < 400 else sorted(rng.sample(range(len(data)), 150))
        for length in lengths:
            cases.append(('cut-%s-%d' % (name, length), data[:length]))
        width, height = struct.unpack('>II', data[16:24])
        for w, h in [(width + 1, height), (width, height + 1), (width * 3, height * 2), (4096, 4096), (4097, 1),
                     (1, 4097), (100000, 100000), (0x7FFFFFFF, 1), (0, height), (width, 0)]:
            cases.append(('size-%s-%dx%d' % (name, w, h), with_size(data, w, h)))
        for round_ in range(40):
            changed = bytearray(data)
            for _ in range(rng.randint(1, 6)):
                at = rng.randrange(len(SIGNATURE), len(changed))
                changed[at] ^= rng.randint(1, 255)
            cases.append(('bytes-%s-%d' % (name, round_), bytes(changed)))
    for name, data in sorted(other.items()):
        cases.append(('kind-%s' % name, data))
        for length in sorted(rng.sample(range(len(data)), min(12, len(data)))):
            cases.append(('kind-%s-cut-%d' % (name, length), data[:length]))
        width, height = struct.unpack('>II', data[16:24])
        cases.append(('kind-%s-size-100000' % name, with_size(data, 100000, 100000)))
    cases.append(('empty', b''))
    cases.append(('signature-only', SIGNATURE))
    cases.append(('not-png', b'GIF89a' + bytes(40)))
    for index, (name, data) in enumerate(cases):
        with open('%s/%04d-%s.png' % (folder, index, name), 'wb') as out:
            out.write(data)
    print(len(cases))


def with_depth(data, depth):
    """The picture with its header naming another bit depth (its CRC made good)."""
    fields = bytearray(data[16:29])
    fields[8] = depth
    return data[:8] + chunk(b'IHDR', bytes(fields)) + data[33:]


def main():
    if len(sys.argv) >= 4 and sys.argv[1] == 'picture':
        size = [int(v) for v in sys.argv[4:6]] if len(sys.argv) >= 6 else [64, 48]
        picture(sys.argv[2], sys.argv[3], size[0], size[1])
    elif len(sys.argv) == 3 and sys.argv[1] == 'fuzz':
        fuzz(sys.argv[2])
    else:
        sys.exit(__doc__)


if __name__ == '__main__':
    main()
