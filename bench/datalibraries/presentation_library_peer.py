#!/usr/bin/python3
"""The Python peer of presentationlibrary_bench.

  presentation_library_peer.py thumbnails INDEX RUNS
      each run: the index loaded with json, and every non-empty "Thumbnail"
      decoded from Base64 and as a PNG by PIL into RGB pixels, as a careful
      Python program would show a list of presentations.

Prints the median milliseconds of a run.
"""
import base64
import io
import json
import statistics
import sys
import time

from PIL import Image


def thumbnails(index):
    with open(index, "rb") as f:
        root = json.loads(f.read().decode("utf-8"))
    shown = 0
    for entry in root.get("Presentations") or []:
        text = entry.get("Thumbnail", "")
        if not text:
            continue
        with Image.open(io.BytesIO(base64.b64decode(text))) as image:
            image.convert("RGB").tobytes()
        shown += 1
    return shown


def main(argv):
    if len(argv) != 4 or argv[1] != "thumbnails":
        sys.stderr.write(__doc__)
        return 2
    times = []
    for _ in range(int(argv[3])):
        start = time.perf_counter()
        thumbnails(argv[2])
        times.append((time.perf_counter() - start) * 1000.0)
    print("%.3f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
