#!/usr/bin/python3
"""The Python peer of supplementallibrary_bench, doing the same work as a
careful Python program would.

  supplemental_library_peer.py slide SOURCE TARGET RUNS
      each run: SOURCE opened with PIL, resized to 1080 pixels on its longer
      side by the nearest sample, and saved as the PNG TARGET.
  supplemental_library_peer.py export FOLDER TARGET RUNS
      each run: every file below FOLDER written stored into the ZIP TARGET
      with zipfile (directory entries first), then a small "indices.json".

Prints the median milliseconds of a run; TARGET is removed afterwards.
"""
import json
import os
import statistics
import sys
import time
import zipfile

from PIL import Image


def slide(source, target):
    image = Image.open(source)
    scale = 1080.0 / max(image.width, image.height)
    if scale < 1:
        image = image.resize((int(image.width * scale), int(image.height * scale)), Image.NEAREST)
    image.save(target)


def export(folder, target):
    folders, files = [], []
    for root, dirs, names in os.walk(folder):
        dirs.sort()
        for d in dirs:
            folders.append(os.path.relpath(os.path.join(root, d), folder))
        for n in names:
            files.append(os.path.relpath(os.path.join(root, n), folder))
    with zipfile.ZipFile(target, "w", zipfile.ZIP_STORED) as z:
        for d in folders:
            z.writestr(d + "/", b"")
        for f in files:
            z.write(os.path.join(folder, f), f)
        z.writestr("indices.json", json.dumps([{"index": i, "path": p} for i, p in enumerate(files + folders)],
                                              indent=3, sort_keys=True))


def main(argv):
    mode, source, target, runs = argv[1], argv[2], argv[3], int(argv[4])
    work = slide if mode == "slide" else export
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        work(source, target)
        times.append((time.perf_counter() - start) * 1000.0)
    if os.path.exists(target):
        os.remove(target)
    print("%.3f" % statistics.median(times))


if __name__ == "__main__":
    main(sys.argv)
