"""Uncompressed RGBA8 PVR (version 3) files, shared by the texture generators.

A file is the 52-byte header followed by the level-0 texels of each face in
turn (a cube map's faces in the order +x, -x, +y, -y, +z, -z), each face row
by row from its first row, four bytes per texel.
"""
import os
import struct
import sys

VERSION = 0x03525650
# The channel order 'r','g','b','a' and 8 bits per channel.
RGBA8 = (0x61626772, 0x08080808)


def header(width, height, faces=1):
    # Version, flags, pixel format (two words), colour space, channel type,
    # height, width, depth, surfaces, faces, mipmaps, metadata size.
    return struct.pack('<13I', VERSION, 0, RGBA8[0], RGBA8[1], 0, 0, height, width, 1, 1, faces, 1, 0)


def rgba8(width, height, faces):
    """The whole file; `faces` is a list of byte strings of width x height x 4."""
    for face in faces:
        if len(face) != width * height * 4:
            raise ValueError('a face of %d x %d texels needs %d bytes, not %d'
                             % (width, height, width * height * 4, len(face)))
    return header(width, height, len(faces)) + b''.join(faces)


def write_textures(argv, usage, textures):
    """The command line of a generator of single-face textures: writes each
    entry of `textures`, a list of (file name, width, height, function giving
    the texels), into the folder named by argv[1], made when missing."""
    if len(argv) != 2:
        sys.exit(usage)
    folder = argv[1]
    os.makedirs(folder, exist_ok=True)
    for name, width, height, texels in textures:
        with open(os.path.join(folder, name), 'wb') as out:
            out.write(rgba8(width, height, [texels()]))
