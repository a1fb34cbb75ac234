#!/usr/bin/python3
"""The pictures voxmira render should make of structures embedded in a
cubic project, from gemmi's atoms and the room's placement of a project as
the host's usage states it (largest side one room unit, centred at
0 0.25 1.4); the structure's file units are the project's voxels, its
origin the volume's corner.

    structure_render.py volume OUT.tif SIZE
        a SIZE^3 volume of zeros (nothing of it lights a pixel); {"written"}
    structure_render.py camera STRUCTURE SIZE
        {"eye", "target"}: a camera in front of the structure (looking
        along +z), close enough that it fills most of a 45-degree view
    structure_render.py check PICTURE.png STRUCTURE SIZE EYE TARGET
        the picture against the spheres (structure_scene.py's ray model):
        {"iou", "centres", "outside", "lit"}: centres the atoms projected
        into the picture, outside the others, lit those of the centres whose
        pixel is lit; EYE and TARGET are "x,y,z"
    structure_render.py front PICTURE.png STRUCTURE SIZE
        the same for render's fixed camera: the volume in the box -1..1
        seen from 0 0 -4, up -y, so the structures are scaled with it
"""
import json
import os
import subprocess
import sys
import tempfile

import numpy as np

SCENE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "foundation", "pdbmanager",
                     "scripts", "structure_scene.py")
CENTRE = np.array([0.0, 0.25, 1.4])
FOV = 45.0


def placement(size):
    scale = 1.0 / size
    return scale, CENTRE - scale * np.full(3, size / 2.0)


def atoms(path):
    import gemmi
    structure = gemmi.read_structure(path)
    return np.array([[a.pos.x, a.pos.y, a.pos.z] for chain in structure[0] for residue in chain for a in residue])


def camera(path, size):
    scale, offset = placement(size)
    world = atoms(path) * scale + offset
    low, high = world.min(axis=0), world.max(axis=0)
    target = (low + high) / 2.0
    # The widest side across the view fills most of it, from before the
    # nearest atom.
    half = np.max(high - low) / 2.0
    distance = 1.1 * half / np.tan(np.radians(FOV) / 2.0) + (high[2] - low[2]) / 2.0
    eye = target - np.array([0.0, 0.0, distance])
    print(json.dumps(dict(eye=eye.tolist(), target=target.tolist())))


def check(picture, path, size, eye, target, up=(0.0, 1.0, 0.0), place=placement):
    from PIL import Image
    scale, offset = place(size)
    pixels = Image.open(picture).size[0]
    inp = dict(eye=eye, target=target, up=list(up), offset=offset.tolist(), fov=FOV, size=pixels, pdb=path,
               scale=scale)
    with tempfile.NamedTemporaryFile("w", suffix=".json", delete=False) as out:
        json.dump(inp, out)
    try:
        model = json.loads(subprocess.run([sys.executable, SCENE, "picture", out.name], capture_output=True,
                                          text=True, check=True).stdout)
    finally:
        os.unlink(out.name)
    # The model's rows run from the bottom up, the picture's from the top.
    expected = np.array([[c == "1" for c in row] for row in model["mask"]])[::-1]
    drawn = np.asarray(Image.open(picture).convert("RGB")).max(axis=2) > 8
    lit = inside = 0
    for x, y in model["centres"]:
        column, row = int(x), pixels - 1 - int(y)
        if 0 <= x < pixels and 0 <= y < pixels:
            inside += 1
            lit += bool(drawn[row, column])
    either = (expected | drawn).sum()
    print(json.dumps(dict(iou=float((expected & drawn).sum() / either) if either else 0.0, centres=inside,
                          outside=len(model["centres"]) - inside, lit=lit)))


if __name__ == "__main__":
    if sys.argv[1] == "volume":
        import tifffile
        n = int(sys.argv[3])
        tifffile.imwrite(sys.argv[2], np.zeros((n, n, n), np.uint8))
        print(json.dumps(dict(written=sys.argv[2])))
    elif sys.argv[1] == "camera":
        camera(sys.argv[2], int(sys.argv[3]))
    elif sys.argv[1] == "check":
        check(sys.argv[2], sys.argv[3], int(sys.argv[4]), [float(v) for v in sys.argv[5].split(",")],
              [float(v) for v in sys.argv[6].split(",")])
    elif sys.argv[1] == "front":
        check(sys.argv[2], sys.argv[3], int(sys.argv[4]), [0.0, 0.0, -4.0], [0.0, 0.0, 0.0], (0.0, -1.0, 0.0),
              lambda size: (2.0 / size, np.full(3, -1.0)))
    else:
        sys.exit("unknown command " + sys.argv[1])
