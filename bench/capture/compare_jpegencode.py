#!/usr/bin/python3
"""Times the engine's JPEG encoder against Pillow's save of the same
picture: a 1920 x 1080 RGB picture (smooth colour fields with sensor-like
noise, as a rendered view with a textured volume looks to the encoder), at
one quality, both over Debian's one libjpeg. Each side encodes the picture
in memory `--encodes` times in its own process and reports its median; the
rounds alternate which side runs first, and the figures are the medians
over the rounds. Both encodings must decode to the same pixels.

Usage: /usr/bin/python3 compare_jpegencode.py [--bench PATH] [--rounds N] [--encodes N] [--quality Q]
The bench executable is built with -DVOXMIRA_BUILD_BENCHMARKS=ON.
"""
import argparse
import io
import os
import statistics
import subprocess
import sys
import tempfile
import time

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
DEFAULT_BENCH = os.path.join(HERE, "..", "..", "build-bench", "bench", "jpegencode_bench")
WIDTH, HEIGHT = 1920, 1080


def picture():
    rng = np.random.default_rng(7)
    y, x = np.mgrid[0:HEIGHT, 0:WIDTH].astype(np.float64)
    fields = np.stack([128 + 100 * np.sin(x / 170.0) * np.cos(y / 90.0),
                       128 + 90 * np.cos((x + y) / 240.0),
                       128 + 110 * np.sin(y / 60.0 + x / 400.0)], axis=-1)
    noisy = fields + rng.normal(0, 6, size=fields.shape)
    return np.clip(np.rint(noisy), 0, 255).astype(np.uint8)


def time_pillow(array, quality, encodes):
    image = Image.fromarray(array, mode="RGB")
    times = []
    data = b""
    for _ in range(encodes):
        buffer = io.BytesIO()
        start = time.perf_counter()
        image.save(buffer, "JPEG", quality=quality)
        times.append((time.perf_counter() - start) * 1000)
        data = buffer.getvalue()
    return statistics.median(times), data


def time_ours(bench, raw, quality, encodes, out):
    result = subprocess.run([bench, "--encode", raw, str(WIDTH), str(HEIGHT), str(quality), str(encodes), out],
                            capture_output=True, text=True)
    if result.returncode != 0:
        sys.exit("%s failed (%d): %s" % (bench, result.returncode, (result.stderr or result.stdout).strip()[-2000:]))
    return float(result.stdout.split()[-1])


def decoded(data):
    with Image.open(io.BytesIO(data)) as image:
        return np.asarray(image.convert("RGB"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--bench", default=DEFAULT_BENCH)
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--encodes", type=int, default=15)
    parser.add_argument("--quality", type=int, default=90)
    args = parser.parse_args()
    if not os.access(args.bench, os.X_OK):
        sys.exit("no bench program at %s (configure with -DVOXMIRA_BUILD_BENCHMARKS=ON)" % args.bench)
    array = picture()
    ours_times, pillow_times = [], []
    with tempfile.TemporaryDirectory() as folder:
        raw = os.path.join(folder, "picture.rgb")
        array.tofile(raw)
        out = os.path.join(folder, "ours.jpg")
        pillow_data = b""
        for round_index in range(args.rounds):
            order = ("ours", "pillow") if round_index % 2 == 0 else ("pillow", "ours")
            for side in order:
                if side == "ours":
                    ours_times.append(time_ours(args.bench, raw, args.quality, args.encodes, out))
                else:
                    milliseconds, pillow_data = time_pillow(array, args.quality, args.encodes)
                    pillow_times.append(milliseconds)
        with open(out, "rb") as handle:
            ours_data = handle.read()
    if not np.array_equal(decoded(ours_data), decoded(pillow_data)):
        sys.exit("the two encodings decode to different pixels")
    ours, pillow = statistics.median(ours_times), statistics.median(pillow_times)
    print("%d x %d RGB at quality %d, %d rounds of %d encodes, medians:" % (WIDTH, HEIGHT, args.quality, args.rounds,
                                                                          args.encodes))
    print("  Raster2JPEG   %8.2f ms  %7d bytes" % (ours, len(ours_data)))
    print("  Pillow save   %8.2f ms  %7d bytes" % (pillow, len(pillow_data)))
    print("  ratio Pillow / engine %.3f (above 1: the engine is faster)" % (pillow / ours))
    return 0


if __name__ == "__main__":
    sys.exit(main())
