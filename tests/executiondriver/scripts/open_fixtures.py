#!/usr/bin/python3
"""Images for the opening tests, converted into projects by voxmira convert.

  open_fixtures.py OUTDIR KIND CHANNELS FRAMES VOXEL_Z

KIND "spheres" (a bright ball per channel, each a little off the centre, on
a dark ground), "gradient" (a ramp along x, y or z by channel) or "corner"
(64^3 voxels, a cube of side 16 in the corner at the origin and a bar along
x at the far y and z, both CORNER_VALUE on a ground of 0: no turn or flip of
the volume maps it onto itself); 128^3 voxels of uint16 but for "corner", CHANNELS 1, 3 or 4, FRAMES 1 or more (the balls grow from
frame to frame). VOXEL_Z 1 writes TIFF with tifffile: "stack.tif" (one
frame) or "frame_0.tif" ... (one file per frame), channels as RGB samples
(3) or an ImageJ hyperstack (4). Any other VOXEL_Z writes an OME-Zarr store
"image.zarr" (axes tczyx) whose scale is (1, 1, VOXEL_Z) micrometres: the
TIFF tags hold no depth of their own.
Prints the file to convert.
"""
import json
import os
import sys

import numpy as np

SIDE = 128
CORNER_SIDE = 64
CORNER_VALUE = 20000


def corner_volume():
    """(z, y, x): the cube at x, y, z 4 ... 19, the bar at x 8 ... 55 with y
    and z 44 ... 51."""
    volume = np.zeros((CORNER_SIDE,) * 3, np.uint16)
    volume[4:20, 4:20, 4:20] = CORNER_VALUE
    volume[44:52, 44:52, 8:56] = CORNER_VALUE
    return volume


def channel_volume(kind, channel, frame):
    if kind == "corner":
        return corner_volume()
    z, y, x = np.mgrid[0:SIDE, 0:SIDE, 0:SIDE].astype(np.float32)
    if kind == "spheres":
        centre = SIDE / 2 + 8 * channel
        radius = 20 + 6 * frame
        inside = (x - centre) ** 2 + (y - SIDE / 2) ** 2 + (z - SIDE / 2) ** 2 <= radius ** 2
        return np.where(inside, 60000 - 5000 * channel, 200).astype(np.uint16)
    axis = (x, y, z)[channel % 3]
    return (axis * (65535.0 / (SIDE - 1)) / (1 + frame)).astype(np.uint16)


def volumes(kind, channels, frames):
    """(frames, z, y, x, channels)."""
    return np.stack([np.stack([channel_volume(kind, c, t) for c in range(channels)], axis=-1)
                     for t in range(frames)])


def write_tiff(outdir, data):
    import tifffile

    frames, _, _, _, channels = data.shape

    def save(name, volume):
        path = os.path.join(outdir, name)
        if channels == 1:
            tifffile.imwrite(path, volume[..., 0], photometric="minisblack")
        elif channels == 3:
            tifffile.imwrite(path, volume, photometric="rgb", planarconfig="contig")
        else:
            # ImageJ's page order: channels of a slice, slice after slice.
            tifffile.imwrite(path, np.moveaxis(volume, -1, 1), imagej=True, metadata={"axes": "ZCYX"})
        return path

    if frames == 1:
        return save("stack.tif", data[0])
    return [save("frame_%d.tif" % t, data[t]) for t in range(frames)][0]


def write_zarr(outdir, data, voxel_z):
    import zarr

    store = os.path.join(outdir, "image.zarr")
    tczyx = np.moveaxis(data, -1, 1)
    array = zarr.create(shape=tczyx.shape, chunks=(1, 1, 32, SIDE, SIDE), dtype=tczyx.dtype, compressor=None,
                        store=zarr.DirectoryStore(os.path.join(store, "0")), dimension_separator=".", fill_value=0)
    array[...] = tczyx
    kinds = {"t": "time", "c": "channel", "z": "space", "y": "space", "x": "space"}
    axes = [{"name": a, "type": kinds[a]} for a in "tczyx"]
    for a in axes[-3:]:
        a["unit"] = "micrometer"
    scale = [1.0, 1.0, float(voxel_z), 1.0, 1.0]
    attrs = {"multiscales": [{"version": "0.4", "axes": axes,
                              "datasets": [{"path": "0",
                                            "coordinateTransformations": [{"type": "scale", "scale": scale}]}]}]}
    with open(os.path.join(store, ".zattrs"), "w") as f:
        json.dump(attrs, f)
    return os.path.join(store, ".zattrs")


def main():
    outdir, kind, channels, frames, voxel_z = sys.argv[1:6]
    channels, frames, voxel_z = int(channels), int(frames), float(voxel_z)
    if kind not in ("spheres", "gradient", "corner") or channels not in (1, 3, 4) or frames < 1 or (
            kind == "corner" and (channels, frames) != (1, 1)):
        sys.exit("open_fixtures.py: no such image: %s" % " ".join(sys.argv[2:]))
    os.makedirs(outdir, exist_ok=True)
    data = volumes(kind, channels, frames)
    print(write_tiff(outdir, data) if voxel_z == 1 else write_zarr(outdir, data, voxel_z))


if __name__ == "__main__":
    main()
