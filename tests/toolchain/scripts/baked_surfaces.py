#!/usr/bin/python3
"""Whether the surfaces' records hold their vertices carried through the
baked transform, read with the surface store's own Python reader
(tests/foundation/meshset/scripts/surface_oracle.py: LZ4 blocks, float32).

REQUEST: {"alignment": 16 numbers column by column (A), "set": 16 (the
  surface set's transform), "surfaces": [{"record": path, "own": 16 (the
  surface's transform), "before": [x, y, z, ...] the vertices before}]}.
  With "store" (a closed copy of the project's LevelDB store, read with
  plyvel) and "experiment": no surface of the request and not the set
  keeps a transform key ("<experiment>::meshTransform::<name>",
  "<experiment>::meshTransform"), and each surface's stored box
  ("meshBoundingBoxes::<name>", six float32) is its record's box.
ANSWER: {"problems": [text, ...]}: for each surface, numpy's
  C = inverse(A) @ set @ own @ A applied to every vertex must equal the
  record's positions within 1e-5 of their size, and the record's box must
  be the box of the result.
"""
import json
import os
import sys

import numpy as np

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "foundation", "meshset",
                                "scripts"))
from surface_oracle import read_record, read_store  # noqa: E402


def matrix(numbers):
    return np.asarray(numbers, dtype=np.float64).reshape(4, 4).T


def main():
    with open(sys.argv[1]) as f:
        request = json.load(f)
    a = matrix(request["alignment"])
    problems = []
    for s in request["surfaces"]:
        c = np.linalg.inv(a) @ matrix(request["set"]) @ matrix(s["own"]) @ a
        before = np.asarray(s["before"], np.float64).reshape(-1, 3)
        want = (c @ np.hstack([before, np.ones((len(before), 1))]).T).T[:, :3]
        raw, stride, _, _, box = read_record(s["record"])
        got = np.frombuffer(raw, "<f4").reshape(-1, stride)[:, :3].astype(np.float64)
        if got.shape != want.shape:
            problems.append("%s: %d vertices, want %d" % (s["record"], len(got), len(want)))
            continue
        scale = max(1.0, float(np.abs(want).max()))
        error = float(np.abs(got - want).max())
        if error > 1e-5 * scale:
            problems.append("%s: a vertex is %g from C v" % (s["record"], error))
        if np.abs(np.asarray(box[:3], np.float64) - want.min(axis=0)).max() > 1e-5 * scale or \
                np.abs(np.asarray(box[3:], np.float64) - want.max(axis=0)).max() > 1e-5 * scale:
            problems.append("%s: the box %s is not the vertices' %s %s" % (s["record"], box, want.min(axis=0),
                                                                         want.max(axis=0)))
    if "store" in request:
        stored = read_store(request["store"])
        experiment = request["experiment"]
        if (experiment + "::meshTransform").encode() in stored:
            problems.append("the set's transform key stayed")
        for s in request["surfaces"]:
            name = os.path.basename(s["record"])
            if ("%s::meshTransform::%s" % (experiment, name)).encode() in stored:
                problems.append("%s: its transform key stayed" % name)
            box = stored.get(("%s::meshBoundingBoxes::%s" % (experiment, name)).encode())
            _, _, _, _, record_box = read_record(s["record"])
            if box is None or np.frombuffer(box, "<f4").tolist() != record_box.tolist():
                problems.append("%s: the stored box %r is not the record's %s" % (name, box, record_box))
    json.dump({"problems": problems}, sys.stdout)


if __name__ == "__main__":
    main()
