#!/usr/bin/python3
"""The Python peer of camera_bench: prints the median milliseconds of

  camera_peer.py PIXELS WIDTH HEIGHT PNG
      Pillow's Image.save of the WIDTH x HEIGHT RGB8 picture in PIXELS (rows
      top first, no padding) as PNG into memory at zlib level 6 (libpng's
      default compression level), median of 5. First checks that PNG (our
      encoder's bytes of the same picture) decodes to the same pixels;
      prints 0 (and exits 1) when it does not.
"""
import io
import statistics
import sys
import time

from PIL import Image


def main(argv):
    if len(argv) != 5:
        sys.exit(__doc__)
    width, height = int(argv[2]), int(argv[3])
    with open(argv[1], "rb") as f:
        pixels = f.read()
    picture = Image.frombytes("RGB", (width, height), pixels)
    with Image.open(argv[4]) as ours:
        if ours.mode != "RGB" or ours.size != (width, height) or ours.tobytes() != pixels:
            print("0")
            return 1
    times = []
    for _ in range(5):
        out = io.BytesIO()
        start = time.perf_counter()
        picture.save(out, format="PNG", compress_level=6)
        times.append((time.perf_counter() - start) * 1000)
    print("%.6f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
