"""Fixtures of the TIFF reader's shared file maps, written with tifffile.

  tiffmapping_fixtures.py OUTDIR

stack.tif   32 uncompressed pages of 512 x 512 uint16 samples (16 MB),
            32 rows a strip, and stack.raw holding its planes as tifffile
            decodes them
old.tif,    two stacks of 30 pages of 36 x 40 bytes, equal in size, tags and
new.tif     layout, with other samples; old.raw and new.raw as above

Raw planes are rows top first, little-endian, one page after another.
"""
import os
import sys

import numpy as np
import tifffile


def write_stack(folder, name, pages, **options):
    path = os.path.join(folder, name + ".tif")
    tifffile.imwrite(path, pages, **options)
    with tifffile.TiffFile(path) as tif, open(os.path.join(folder, name + ".raw"), "wb") as out:
        for page in tif.pages:
            out.write(np.ascontiguousarray(page.asarray().astype(page.dtype.newbyteorder("<"))).tobytes())
    return path


def main():
    folder = sys.argv[1]
    rng = np.random.default_rng(34)
    write_stack(folder, "stack", rng.integers(0, 65535, size=(32, 512, 512), dtype=np.uint16, endpoint=True),
                rowsperstrip=32, metadata=None)
    old = write_stack(folder, "old", rng.integers(0, 255, size=(30, 36, 40), dtype=np.uint8, endpoint=True),
                      rowsperstrip=6, metadata=None)
    new = write_stack(folder, "new", rng.integers(0, 255, size=(30, 36, 40), dtype=np.uint8, endpoint=True),
                      rowsperstrip=6, metadata=None)
    write_stack(folder, "gray", rng.integers(0, 255, size=(2, 1024, 1023), dtype=np.uint8, endpoint=True),
                rowsperstrip=64, metadata=None)
    hyper = rng.integers(0, 255, size=(2, 2, 1024, 1023), dtype=np.uint8, endpoint=True)
    tifffile.imwrite(os.path.join(folder, "hyper.tif"), hyper, imagej=True, metadata={"axes": "ZCYX"})
    with tifffile.TiffFile(os.path.join(folder, "hyper.tif")) as tif:
        pages = [page.asarray() for page in tif.pages]
    with open(os.path.join(folder, "hyper.raw"), "wb") as out:
        for z in range(2):
            out.write(np.ascontiguousarray(np.stack([pages[z * 2], pages[z * 2 + 1]], axis=-1)).tobytes())
    if os.path.getsize(old) != os.path.getsize(new):
        sys.exit("old.tif and new.tif differ in size")


if __name__ == "__main__":
    main()
