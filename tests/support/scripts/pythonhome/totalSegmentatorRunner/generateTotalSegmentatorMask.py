"""Stand-in for the organ segmentation script. It writes its argument vector
as JSON to segmentation_args.json beside itself, then does what
segmentation_mode.json there says ({"mode": ..., "result": path}):
"labels" writes a 64^3 uint16 label TIFF (tifffile) at the result path,
"garbage" writes bytes that are no TIFF there, "none" writes nothing and
ends cleanly, "fail" exits with 3, "raise" raises. Without the file it acts
as "labels"."""
import json
import os
import sys

import numpy
import tifffile

here = os.path.dirname(os.path.abspath(__file__))
with open(os.path.join(here, "segmentation_args.json"), "w", encoding="utf-8") as out:
    json.dump(sys.argv, out)
control = {"mode": "labels"}
if os.path.exists(os.path.join(here, "segmentation_mode.json")):
    with open(os.path.join(here, "segmentation_mode.json"), encoding="utf-8") as source:
        control = json.load(source)
mode = control["mode"]
if mode == "fail":
    sys.exit(3)
if mode == "raise":
    raise RuntimeError("the stand-in segmentation was asked to fail")
if mode == "garbage":
    with open(control["result"], "wb") as out:
        out.write(b"II*\0 this is no image")
if mode == "labels":
    z, y, x = numpy.mgrid[0:64, 0:64, 0:64]
    # Organs as boxes and a ball, with single-voxel specks that the
    # coarser levels' most frequent label must outvote.
    labels = numpy.zeros((64, 64, 64), numpy.uint16)
    labels[4:30, 6:40, 10:50] = 5
    labels[((z - 44) ** 2 + (y - 40) ** 2 + (x - 24) ** 2) < 15 ** 2] = 12
    labels[::7, ::5, ::3] = 300
    os.makedirs(os.path.dirname(control["result"]), exist_ok=True)
    tifffile.imwrite(control["result"], labels)
