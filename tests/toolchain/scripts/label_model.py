#!/usr/bin/python3
"""The label tool's placements, modelled with numpy from the placement's
numbers alone (placed_room.py): where a Trigger release at a controller
puts a label and under which record key the store keeps it.

Reads a JSON request (path as the only argument):
  {"placement": {...}, "world": {...}   as placed_room.py reads them,
   "voxelSize": [x, y, z]               the store's voxel size,
   "fitScale": f,                       the project's fitted scale,
   "text": text,                        the label's text,
   "releases": [{"controller": {"position", "pose"}, "step": n}, ...]}

Prints {"releases": [...]}, per release:
  "world"  the pointer tip in the world,
  "data"   the tip in the project's data (the placement undone),
  "voxel"  the data point in voxel units of the store (float32),
  "scale"  step x 0.00025 / (placement scale / fit scale), float32,
  "key"    "labelInstancesScaled::" + text + "%f_%f_%f_scale:%f", the
           record's key after the experiment's "EXP::".
"""
import json
import sys

import numpy as np

from placed_room import PlacedRoom, number, vector

F = np.float32
SIZE_PER_STEP = F(0.00025)


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        request = json.load(f)
    room = PlacedRoom(request)
    voxel_size = vector(request["voxelSize"]).astype(F)
    fit = F(number(request["fitScale"]))
    out = []
    for release in request["releases"]:
        world = room.world_tip(release["controller"])
        data = (np.linalg.inv(room.placement) @ np.append(world, 1.0))[:3]
        voxel = (data.astype(F) / voxel_size).astype(F)
        scale = F(F(release["step"]) * SIZE_PER_STEP) / F(F(room.scale) / fit)
        key = "labelInstancesScaled::%s%f_%f_%f_scale:%f" % (request["text"], voxel[0], voxel[1], voxel[2], scale)
        out.append({"world": world.tolist(), "data": data.tolist(), "voxel": [float(v) for v in voxel],
                    "scale": float(scale), "key": key})
    json.dump({"releases": out}, sys.stdout)


if __name__ == "__main__":
    main()
