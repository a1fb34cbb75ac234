#!/usr/bin/python3
"""The tip of a hand controller's pointer, in the world and in a project's
data coordinates, against what the engine reported.

  pointer_tip_model.py MANIFEST

MANIFEST is a JSON object {"cases": [CASE, ...]}; each CASE holds
  name              the case's name
  position          the controller's position p (tracking space)
  pose              its 4x4 pose, 16 numbers column after column (c0..c3)
  worldAngle        the room's turn about the vertical axis z, radians
  worldTranslation  the room's translation T
  tip               the engine's tip in world coordinates
and, for a project in the room, "project":
  position, axis, angle, scale   its placement: translation, a turn of
                                 `angle` radians about `axis`, uniform scale
  voxelSize                      the size of one voxel along x, y, z
  isotropic                      whether voxels are shown isotropic
  tip                            the engine's tip in data coordinates

The tip in tracking space is p + c3 - 0.07 c2; the world maps a point q to
M q + T with M the turn about z. A project's data point d lies in the world
at P d with P = translate(position) rotate(axis, angle) scale(scale)
scale(voxel scale); the voxel scale is 1 unless voxels are shown isotropic,
then sqrt(w / mean(w)) with w = 1 / voxelSize^2. The data tip is P^-1 applied
to the world tip.

Prints "OK NAME" or "FAIL NAME: reason" for every case.
"""
import json
import sys

import numpy as np

POINTER_OFFSET = float(np.float32(0.07))
WORLD_TOLERANCE = 1e-5


def turn_about_z(angle):
    c, s = np.cos(angle), np.sin(angle)
    return np.array([[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]])


def turn_about(axis, angle):
    """Rodrigues' rotation about a unit axis."""
    k = np.asarray(axis, dtype=np.float64)
    k = k / np.linalg.norm(k)
    cross = np.array([[0.0, -k[2], k[1]], [k[2], 0.0, -k[0]], [-k[1], k[0], 0.0]])
    return np.eye(3) + np.sin(angle) * cross + (1.0 - np.cos(angle)) * cross @ cross


def world_tip(case):
    pose = np.array(case["pose"], dtype=np.float64).reshape(4, 4).T  # columns as given
    p = np.array(case["position"], dtype=np.float64)
    tracking = p + pose[:3, 3] - POINTER_OFFSET * pose[:3, 2]
    return turn_about_z(case["worldAngle"]) @ tracking + np.array(case["worldTranslation"], dtype=np.float64)


def voxel_scale(project):
    if not project["isotropic"]:
        return np.ones(3)
    size = np.array(project["voxelSize"], dtype=np.float64)
    weights = 1.0 / (size * size)
    return np.sqrt(weights / weights.mean())


def project_matrix(project):
    placement = np.eye(4)
    placement[:3, :3] = turn_about(project["axis"], project["angle"]) * project["scale"]
    placement[:3, 3] = project["position"]
    return placement @ np.diag(np.append(voxel_scale(project), 1.0))


def compare(got, want, tolerance):
    got = np.array(got, dtype=np.float64)
    error = np.abs(got - want)
    limit = tolerance * np.maximum(1.0, np.abs(want))
    if np.any(error > limit) or got.shape != want.shape:
        return "got %s, expected %s" % (np.array2string(got, precision=7), np.array2string(want, precision=7))
    return None


def verdict(case):
    world = world_tip(case)
    problem = compare(case["tip"], world, WORLD_TOLERANCE)
    if problem is not None:
        return "world tip " + problem
    project = case.get("project")
    if project is None:
        return None
    data = np.linalg.solve(project_matrix(project), np.append(world, 1.0))[:3]
    problem = compare(project["tip"], data, WORLD_TOLERANCE)
    return None if problem is None else "data tip " + problem


def main():
    with open(sys.argv[1], encoding="utf-8") as handle:
        cases = json.load(handle).get("cases", [])
    if not cases:
        print("FAIL manifest: no cases")
    for case in cases:
        problem = verdict(case)
        print("OK %s" % case["name"] if problem is None else "FAIL %s: %s" % (case["name"], problem))


if __name__ == "__main__":
    main()
