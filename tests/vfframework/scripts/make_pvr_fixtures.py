#!/usr/bin/python3
"""Builds PVR version 3 fixtures from images that ImageMagick makes.

Usage: make_pvr_fixtures.py OUTPUT_DIR

For every fixture NAME it writes NAME.pvr and, for each level L and face F
that a reader must upload, the expected bytes NAME.L<L>.F<F>.bin: raw RGBA8
from `convert ... rgba:-` for uncompressed files, and the S3TC blocks of
ImageMagick's DDS writer for BC1 and BC3. The PVR layout (header, optional
metadata, level-major data with the faces inside each level) is written here
from the format's definition, independently of the engine.
"""
import os
import struct
import subprocess
import sys
import tempfile

PVR_VERSION = 0x03525650
RGBA8_FORMAT = (struct.unpack('<I', b'rgba')[0], struct.unpack('<I', bytes([8, 8, 8, 8]))[0])
BC1_FORMAT = (7, 0)
BC3_FORMAT = (11, 0)


def run(arguments):
    return subprocess.run(arguments, check=True, stdout=subprocess.PIPE).stdout


def level_sizes(width, height, levels):
    return [(max(width >> i, 1), max(height >> i, 1)) for i in range(levels)]


def pvr_header(pixel_format, width, height, faces, levels, metadata=b''):
    return struct.pack('<13I', PVR_VERSION, 0, pixel_format[0], pixel_format[1], 0, 0, height, width, 1, 1, faces,
                       levels, len(metadata)) + metadata


def make_image(workdir, name, width, height, recipe):
    path = os.path.join(workdir, name + '.png')
    run(['convert', '-size', '%dx%d' % (width, height)] + recipe + [path])
    return path


def rgba_level(image, width, height):
    data = run(['convert', image, '-resize', '%dx%d!' % (width, height), '-depth', '8', 'rgba:-'])
    assert len(data) == width * height * 4, (image, width, height, len(data))
    return data


def dds_levels(dds, expected_levels, block_bytes):
    """The levels of a DDS file without the DX10 extension."""
    with open(dds, 'rb') as stream:
        data = stream.read()
    assert data[:4] == b'DDS '
    height, width = struct.unpack_from('<2I', data, 12)
    count = max(struct.unpack_from('<I', data, 28)[0], 1)
    assert count >= expected_levels, (dds, count, expected_levels)
    offset = 128
    levels = []
    for w, h in level_sizes(width, height, expected_levels):
        size = ((w + 3) // 4) * ((h + 3) // 4) * block_bytes
        levels.append(data[offset:offset + size])
        assert len(levels[-1]) == size, (dds, w, h)
        offset += size
    return levels


def compressed_chain(workdir, image, width, height, levels, compression):
    """Levels from ImageMagick's own DDS mipmap chain."""
    dds = os.path.join(workdir, os.path.basename(image) + '.' + compression + '.dds')
    run(['convert', image, '-define', 'dds:compression=' + compression, '-define', 'dds:mipmaps=%d' % (levels - 1),
         dds])
    return dds_levels(dds, levels, 8 if compression == 'dxt1' else 16)


def compressed_per_level(workdir, image, width, height, levels, compression):
    """Levels converted one by one, for sides that are not powers of two."""
    result = []
    for index, (w, h) in enumerate(level_sizes(width, height, levels)):
        dds = os.path.join(workdir, '%s.%s.%d.dds' % (os.path.basename(image), compression, index))
        run(['convert', image, '-resize', '%dx%d!' % (w, h), '-define', 'dds:compression=' + compression, '-define',
             'dds:mipmaps=0', dds])
        result.extend(dds_levels(dds, 1, 8 if compression == 'dxt1' else 16))
    return result


def write_fixture(output, name, pixel_format, width, height, faces_levels, metadata=b''):
    """faces_levels[level][face] holds the bytes of one image."""
    levels = len(faces_levels)
    faces = len(faces_levels[0])
    body = b''.join(b''.join(level) for level in faces_levels)
    with open(os.path.join(output, name + '.pvr'), 'wb') as stream:
        stream.write(pvr_header(pixel_format, width, height, faces, levels, metadata) + body)
    for level, images in enumerate(faces_levels):
        for face, image in enumerate(images):
            with open(os.path.join(output, '%s.L%d.F%d.bin' % (name, level, face)), 'wb') as stream:
                stream.write(image)


def main():
    output = sys.argv[1]
    os.makedirs(output, exist_ok=True)
    with tempfile.TemporaryDirectory() as workdir:
        photo = make_image(workdir, 'photo', 64, 32, ['plasma:red-blue', '-seed', '7'])
        write_fixture(output, 'rgba', RGBA8_FORMAT, 64, 32,
                      [[rgba_level(photo, w, h)] for w, h in level_sizes(64, 32, 7)])

        # A metadata block (FourCC, key, size, data) that the reader must skip.
        small = make_image(workdir, 'small', 8, 8, ['gradient:yellow-navy'])
        metadata = struct.pack('<3I', PVR_VERSION, 3, 12) + b'meta-ignored'
        write_fixture(output, 'metadata', RGBA8_FORMAT, 8, 8,
                      [[rgba_level(small, w, h)] for w, h in level_sizes(8, 8, 4)], metadata)

        opaque = make_image(workdir, 'opaque', 32, 16, ['gradient:lime-purple'])
        translucent = make_image(workdir, 'translucent', 32, 16,
                                 ['gradient:orange-teal', '-alpha', 'set', '-channel', 'A', '-fx', 'i/w', '+channel'])
        write_fixture(output, 'bc1', BC1_FORMAT, 32, 16,
                      [[level] for level in compressed_chain(workdir, opaque, 32, 16, 6, 'dxt1')])
        write_fixture(output, 'bc3', BC3_FORMAT, 32, 16,
                      [[level] for level in compressed_chain(workdir, translucent, 32, 16, 6, 'dxt5')])
        # 24 x 12 goes through 6 x 3 and 3 x 1: sides that are not whole blocks.
        odd = make_image(workdir, 'odd', 24, 12, ['plasma:green-white', '-seed', '3'])
        write_fixture(output, 'bc1_odd', BC1_FORMAT, 24, 12,
                      [[level] for level in compressed_per_level(workdir, odd, 24, 12, 5, 'dxt1')])
        odd_alpha = make_image(workdir, 'odd_alpha', 24, 12,
                               ['gradient:white-black', '-alpha', 'set', '-channel', 'A', '-fx', 'j/h', '+channel'])
        write_fixture(output, 'bc3_odd', BC3_FORMAT, 24, 12,
                      [[level] for level in compressed_per_level(workdir, odd_alpha, 24, 12, 5, 'dxt5')])

        colours = ['red', 'green', 'blue', 'cyan', 'magenta', 'yellow']
        faces = [make_image(workdir, 'face%d' % index, 16, 16, ['gradient:%s-black' % colour])
                 for index, colour in enumerate(colours)]
        write_fixture(output, 'cube', RGBA8_FORMAT, 16, 16,
                      [[rgba_level(face, w, h) for face in faces] for w, h in level_sizes(16, 16, 5)])

        line = make_image(workdir, 'line', 256, 1, ['gradient:black-white', '-rotate', '0'])
        write_fixture(output, 'wide', RGBA8_FORMAT, 256, 1,
                      [[rgba_level(line, w, h)] for w, h in level_sizes(256, 1, 9)])
        column = make_image(workdir, 'column', 1, 256, ['gradient:white-red'])
        write_fixture(output, 'tall', RGBA8_FORMAT, 1, 256,
                      [[rgba_level(column, w, h)] for w, h in level_sizes(1, 256, 9)])

    with open(os.path.join(output, 'rgba.pvr'), 'rb') as stream:
        data = bytearray(stream.read())
    data[0:4] = struct.pack('<I', 0x02525650)
    with open(os.path.join(output, 'wrong_version.pvr'), 'wb') as stream:
        stream.write(data)


if __name__ == '__main__':
    main()
