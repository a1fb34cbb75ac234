#!/usr/bin/python3
"""Independent models of the transfer function editor, for its tests.

drag   stdin {"opacity": [[u, v], ...], "events": [{"op": "drag", "u", "v",
       "held"} | {"op": "toggle"}]}; prints one JSON line per event: the
       opacity points and whether remove mode is on after it. The nearest
       point is taken within 0.1 (the first of equal distances), arithmetic
       in float32 as the menu's.
table  stdin {"colors": [[pos, r, g, b], ...], "opacity": [[pos, a], ...]};
       prints the 256 x 4 colour table (0..1): the points sorted (stably)
       and interpolated linearly over 255 rows, row k at k / 255, each
       channel truncated to a byte; white without colour points, entry 255
       repeating entry 254.
saved  argv: the saved file and a JSON file of the expected document;
       checks that json reads the file back equal (floats compared as
       float32), that it is indented with tabs and that each object's
       members are in name order.
"""
import json
import sys

import numpy as np

F = np.float32


def drag(case):
    points = [[F(u), F(v)] for u, v in case["opacity"]]
    remove = False
    active = False
    out = []
    for e in case["events"]:
        if e["op"] == "toggle":
            if points:
                remove = not remove
            out.append({"opacity": [[float(a), float(b)] for a, b in points], "remove": remove})
            continue
        held = bool(e["held"])
        pu = F(min(max(F(e["u"]), F(0)), F(1)))
        pv = F(min(max(F(e["v"]), F(0)), F(1)))
        best = F(1000)
        nearest = -1
        for i, (a, b) in enumerate(points):
            du = F(a - pu)
            dv = F(b - pv)
            d = F(np.sqrt(F(du * du + dv * dv)))
            if d < best:
                best = d
                nearest = i
        if nearest >= 0 and float(best) < 0.1:
            if not remove:
                points[nearest] = [pu, pv]
            elif not held:
                del points[nearest]
                remove = False
        elif held:
            if active:
                if nearest >= 0:
                    points[nearest] = [pu, pv]
            elif not remove:
                points.append([pu, pv])
        elif not active and not remove:
            # a click that never moved: its release adds the point
            points.append([pu, pv])
        active = held
        out.append({"opacity": [[float(a), float(b)] for a, b in points], "remove": remove})
    for line in out:
        print(json.dumps(line))


def ramp(points, fallback):
    """255 rows (index k = value k / 255) of one kind of point."""
    pts = sorted(points, key=lambda p: p[0])
    v = np.arange(255, dtype=np.float64) / 255.0
    if not pts:
        return np.full((255, len(fallback)), np.array(fallback, dtype=np.float64))
    pos = np.array([p[0] for p in pts], dtype=np.float64)
    vals = np.array([p[1:] for p in pts], dtype=np.float64) * 255.0
    return np.stack([np.interp(v, pos, vals[:, c]) for c in range(vals.shape[1])], axis=1)


def table(case):
    colours = ramp(case["colors"], [255.0, 255.0, 255.0]) if case["colors"] else np.full((255, 3), 255.0)
    alpha = ramp(case["opacity"], [255.0])
    rgba = np.floor(np.clip(np.concatenate([colours, alpha], axis=1), 0, 255)) / 255.0
    rgba = np.concatenate([rgba, rgba[-1:]], axis=0)
    print(json.dumps(rgba.tolist()))


def ordered(value, problems, where="root"):
    if isinstance(value, dict):
        keys = list(value.keys())
        if keys != sorted(keys, key=lambda k: k.encode("utf-8")):
            problems.append(f"{where}: members {keys} are not in name order")
        for k, v in value.items():
            ordered(v, problems, where + "/" + k)
    elif isinstance(value, list):
        for i, v in enumerate(value):
            ordered(v, problems, f"{where}[{i}]")


def same(a, b, where, problems):
    if isinstance(b, dict):
        if not isinstance(a, dict) or set(a) != set(b):
            problems.append(f"{where}: members {sorted(a) if isinstance(a, dict) else a} != {sorted(b)}")
            return
        for k in b:
            same(a[k], b[k], where + "/" + k, problems)
    elif isinstance(b, list):
        if not isinstance(a, list) or len(a) != len(b):
            problems.append(f"{where}: {a} != {b}")
            return
        for i, (x, y) in enumerate(zip(a, b)):
            same(x, y, f"{where}[{i}]", problems)
    elif isinstance(b, float) or isinstance(a, float):
        if F(a) != F(b):
            problems.append(f"{where}: {a!r} != {b!r}")
    elif a != b:
        problems.append(f"{where}: {a!r} != {b!r}")


def saved(path, expected_path):
    with open(path, "rb") as f:
        raw = f.read()
    text = raw.decode("utf-8")
    document = json.loads(text)
    with open(expected_path) as f:
        expected = json.load(f)
    problems = []
    same(document, expected, "root", problems)
    ordered(document, problems)
    for n, line in enumerate(text.splitlines()):
        stripped = line.lstrip("\t")
        if stripped.startswith(" "):
            problems.append(f"line {n + 1} is indented with spaces")
            break
    if "\n\t" not in text:
        problems.append("no line is indented with a tab")
    print("OK" if not problems else "FAIL " + "; ".join(problems[:5]))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "drag":
        drag(json.load(sys.stdin))
    elif command == "table":
        table(json.load(sys.stdin))
    elif command == "saved":
        saved(sys.argv[2], sys.argv[3])
    else:
        sys.exit("unknown command " + command)
