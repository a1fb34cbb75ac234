#!/usr/bin/python3
"""Fails when a source of the engine includes a header of a higher layer.

The layers (base, data, gpu, and the application's floors room, ui and
shell) and which sources belong to each are in cmake/layers.txt, the same
file the build reads. A file may include headers
of its own layer and of the layers below it. On top of that, the voxel road
(src/foundation/voxels/) includes nothing of the room it is shown in: it asks
through its host (octree/voxelhost.h), and nothing outside src/generated/
includes the host boundary's headers (it sits above every layer). The few known exceptions are listed
below, each with its reason; an exception that no longer occurs fails the
check too, so that the list can only shrink.

Usage: check-layers.py [source root]   (default: the src/ beside this script)
"""
import os
import re
import sys

LAYERS = ["base", "data", "gpu", "room", "ui", "shell"]

# (including file, included header): why the include stays for now.
EXCEPTIONS = {
    ("vfframework/vfvr/vivevr/vivevr.cpp", "foundation/learningmodules/controllerexercise.h"):
        "the headset asks the controller exercise which controller family a model name is",
}

# Folders of the room that nothing on the voxel road includes.
ROOM = ["core/", "projects/", "multiplayer/", "narration/", "menustates/", "roommanager/",
        "geometryrenderer/", "capture/"]
VOXELS = "foundation/voxels/"
# The host's boundary: above every layer, included by nothing else.
BINDINGS = "generated/"

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def read_layer_map(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            words = line.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) != 2 or words[0] not in LAYERS:
                sys.exit(f"{path}:{number}: expected '<layer> <path>', layer one of {', '.join(LAYERS)}")
            entries.append((words[1], words[0]))
    return entries


def layer_of(path, entries):
    best = None
    for prefix, layer in entries:
        if path.startswith(prefix) and (best is None or len(prefix) > len(best[0])):
            best = (prefix, layer)
    return best[1] if best else "room"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    src = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else os.path.join(here, "..", "src")
    entries = read_layer_map(os.path.join(src, "..", "cmake", "layers.txt"))
    problems = []
    seen_exceptions = set()
    for folder, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith((".h", ".cpp")):
                continue
            rel = os.path.relpath(os.path.join(folder, name), src).replace(os.sep, "/")
            if os.path.dirname(rel) + "/" == VOXELS:
                problems.append(f"src/{rel}: the voxel road keeps its sources in the folder of their step")
            own = layer_of(rel, entries)
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    match = INCLUDE.match(line)
                    if not match or not os.path.isfile(os.path.join(src, match.group(1))):
                        continue
                    header = match.group(1)
                    if (rel, header) in EXCEPTIONS:
                        seen_exceptions.add((rel, header))
                        continue
                    theirs = layer_of(header, entries)
                    if header.startswith(BINDINGS) and not rel.startswith(BINDINGS):
                        problems.append(f"src/{rel}:{number}: includes {header} of the host boundary, "
                                        "which only src/generated/ may include")
                    elif LAYERS.index(theirs) > LAYERS.index(own):
                        problems.append(f"src/{rel}:{number}: {own} includes {header} of the {theirs} layer")
                    elif rel.startswith(VOXELS) and any(header.startswith(room) for room in ROOM):
                        problems.append(f"src/{rel}:{number}: the voxel road includes {header} of the room "
                                        "(ask through octree/voxelhost.h)")
    for rel, header in sorted(set(EXCEPTIONS) - seen_exceptions):
        problems.append(f"{os.path.basename(__file__)}: the exception src/{rel} -> {header} no longer occurs; "
                        "remove it from the list")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problem(s) with the layers (cmake/layers.txt)")
        return 1
    print("layers: every include runs downwards")
    return 0


if __name__ == "__main__":
    sys.exit(main())
