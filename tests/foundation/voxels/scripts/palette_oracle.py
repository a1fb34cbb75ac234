#!/usr/bin/python3
"""Independent model of the palettes: colour-map IDs, their 1 x 255 rasters
and the transfer-function ramp, from PIL, hashlib and numpy.

  palette_oracle.py builtin FOLDER
      one line per ColorMap_N.pvr of FOLDER: "N ID"
  palette_oracle.py write-pngs FOLDER
      writes the user colour-map fixtures into FOLDER
  palette_oracle.py expect FOLDER
      one line per file of FOLDER that must become a palette:
      "ID WIDTH HEIGHT CHANNELS RASTER_HEX FULL_RGBA_HEX" where RASTER_HEX is the
      1 x 255 nearest resample (rows padded to 4 bytes) and FULL_RGBA_HEX the
      whole image as RGBA rows (what OpenGL hands back)
  palette_oracle.py ramp
      reads "colours;opacities" lines from stdin, each a space-separated list
      of "position,r,g,b" or "position,alpha"; prints 255 texels of RGBA hex
      per line, row 0 first
"""
import hashlib
import os
import struct
import sys

import numpy as np
from PIL import Image

H = 255


def builtin(folder):
    for n in range(1, 17):
        with open(os.path.join(folder, 'ColorMap_%d.pvr' % n), 'rb') as f:
            data = f.read()
        fields = struct.unpack('<13I', data[:52])
        height, width, metadata = fields[6], fields[7], fields[12]
        pixels = data[52 + metadata:52 + metadata + width * height * 4]
        print(n, hashlib.sha256(pixels).hexdigest())


def write_pngs(folder):
    os.makedirs(folder, exist_ok=True)
    rng = np.random.default_rng(25108)
    # A tall RGB bar whose height is not a multiple of 255 and whose width
    # makes rows that need padding.
    Image.fromarray(rng.integers(0, 256, (300, 7, 3), dtype=np.uint8), 'RGB').save(
        os.path.join(folder, 'tall.png'))
    # A wide single-row RGBA strip: every raster row samples its middle pixel.
    Image.fromarray(rng.integers(0, 256, (1, 256, 4), dtype=np.uint8), 'RGBA').save(
        os.path.join(folder, 'strip.png'))
    # A small RGBA image under an upper-case extension.
    Image.fromarray(rng.integers(0, 256, (5, 3, 4), dtype=np.uint8), 'RGBA').save(
        os.path.join(folder, 'small.PNG'))
    # The same pixels as tall.png under another name: one palette.
    Image.open(os.path.join(folder, 'tall.png')).save(os.path.join(folder, 'copy_of_tall.png'))
    # Palette-indexed: a palette in its expanded RGB form.
    indexed = Image.fromarray(rng.integers(0, 16, (9, 2), dtype=np.uint8), 'P')
    indexed.putpalette(list(rng.integers(0, 256, 48, dtype=np.uint8)))
    indexed.save(os.path.join(folder, 'indexed.png'))
    # Not palettes: grey, 16-bit, a broken file, another extension.
    Image.fromarray(rng.integers(0, 256, (10, 10), dtype=np.uint8), 'L').save(
        os.path.join(folder, 'grey.png'))
    Image.fromarray(rng.integers(0, 65536, (10, 10), dtype=np.uint16).astype(np.int32), 'I').save(
        os.path.join(folder, 'deep.png'))
    with open(os.path.join(folder, 'tall.png'), 'rb') as f:
        head = f.read(60)
    with open(os.path.join(folder, 'broken.png'), 'wb') as f:
        f.write(head)
    with open(os.path.join(folder, 'tall.txt'), 'wb') as f:
        f.write(b'not an image')


def nearest_rows(height):
    # Single precision as the engine computes it.
    scale = np.float32(height) / np.float32(H)
    return [int(scale * np.float32(j + 0.5)) for j in range(H)]


def expect(folder):
    seen = set()
    for name in sorted(os.listdir(folder)):
        if os.path.splitext(name)[1].lower() != '.png':
            continue
        try:
            image = Image.open(os.path.join(folder, name))
            image.load()
        except Exception:
            continue
        if image.mode == 'P':
            image = image.convert('RGB')
        if image.mode not in ('RGB', 'RGBA'):
            continue
        pixels = np.asarray(image)
        digest = hashlib.sha256(pixels.tobytes()).hexdigest()
        if digest in seen:
            continue
        seen.add(digest)
        height, width, channels = pixels.shape
        column = int(np.float32(width) * np.float32(0.5))
        rows = []
        for j in nearest_rows(height):
            row = pixels[j, column].tobytes()
            rows.append(row + b'\0' * ((-len(row)) % 4))
        full = np.asarray(image.convert('RGBA')).tobytes()
        print(digest, width, height, channels, b''.join(rows).hex(), full.hex())


def parse_points(text, size):
    points = []
    for item in text.split():
        values = [float(v) for v in item.split(',')]
        assert len(values) == size
        points.append(values)
    return sorted(points, key=lambda p: p[0])


def channel(points, index, x):
    if not points:
        return np.full_like(x, 255.0)
    xp = np.array([p[0] for p in points])
    fp = np.array([p[index] for p in points]) * 255.0
    return np.interp(x, xp, fp)


def ramp():
    x = np.arange(H, dtype=np.float32) * np.float32(1.0 / H)
    x = x.astype(np.float64)
    for line in sys.stdin:
        line = line.rstrip('\n')
        if not line:
            continue
        colours_text, opacities_text = line.split(';')
        colours = parse_points(colours_text, 4)
        opacities = parse_points(opacities_text, 2)
        texels = np.stack([channel(colours, 1, x), channel(colours, 2, x), channel(colours, 3, x),
                           channel(opacities, 1, x)], axis=1)
        texels = np.clip(np.trunc(texels), 0, 255).astype(np.uint8)
        print(texels[::-1].tobytes().hex())


def main():
    command = sys.argv[1]
    if command == 'builtin':
        builtin(sys.argv[2])
    elif command == 'write-pngs':
        write_pngs(sys.argv[2])
    elif command == 'expect':
        expect(sys.argv[2])
    elif command == 'ramp':
        ramp()
    else:
        sys.exit('unknown command ' + command)


if __name__ == '__main__':
    main()
