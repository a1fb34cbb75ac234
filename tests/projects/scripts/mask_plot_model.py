"""Models of the mask scatter plots, written apart from the engine.

"texts" reads a JSON list of point texts on stdin and prints, per text, a
JSON object: "id" is the number std::stoi reads (optional leading white
space, an optional sign, decimal digits; anything after them is ignored;
null when there are no digits or the number leaves int32), "color" the
palette colour of that id as (red, green, blue, 255) or null (opaque, so
that the point is seen), and "mask"
the id a pick selects (the number when it is a 16-bit id, else 0).
The palette rule: k = fmod(id - 1, 16) + 1 (the remainder keeps the sign
of id - 1), entry k of the 24-colour table taken with k as an unsigned
64-bit number modulo 24.

"stats SEED" prints a JSON list of random statistics cases: channel count,
histogram (one four-count entry per level), the driver's mean, the ROI
box, the masked volume, and the expected row computed with numpy: the id,
the volume, then per channel min level, max level, sum of count x level x
ROI volume, the driver's mean and the standard deviation about that mean
(0 for a zero or NaN variance).

"axis DB KEY" prints the four int32 stored under KEY in the LevelDB
folder DB (plyvel), or "absent"."""
import json
import math
import re
import sys

import numpy as np

PALETTE = [
    (255, 0, 0), (127, 255, 0), (0, 255, 255), (127, 0, 255), (255, 111, 63), (111, 255, 63),
    (63, 207, 255), (207, 63, 255), (255, 191, 127), (127, 255, 127), (127, 191, 255), (255, 127, 255),
    (255, 191, 0), (0, 255, 63), (0, 63, 255), (255, 0, 191), (255, 255, 63), (63, 255, 159),
    (63, 63, 255), (255, 63, 159), (223, 255, 127), (127, 255, 223), (159, 127, 255), (255, 127, 159),
]

STOI = re.compile(r"[ \t\n\v\f\r]*([+-]?[0-9]+)")


def stoi(text):
    match = STOI.match(text)
    if match is None:
        return None
    value = int(match.group(1))
    if value < -2 ** 31 or value > 2 ** 31 - 1:
        return None
    return value


def color(mask_id):
    k = int(math.fmod(mask_id - 1, 16)) + 1
    r, g, b = PALETTE[(k % 2 ** 64) % 24]
    return [r, g, b, 255]


def texts():
    out = []
    for text in json.load(sys.stdin):
        value = stoi(text)
        out.append({
            "id": value,
            "color": None if value is None else color(value),
            "mask": value if value is not None and 0 <= value <= 65535 else 0,
        })
    print(json.dumps(out))


def expected_row(case):
    n = case["channels"]
    h = np.array(case["histogram"], dtype=np.float64).reshape(-1, 4)
    levels = np.arange(h.shape[0], dtype=np.float64)
    lo = np.array(case["roiMin"], dtype=np.float32)
    hi = np.array(case["roiMax"], dtype=np.float32)
    dims = (hi - lo).astype(np.float64)
    factor = dims[0] * dims[1] * dims[2]
    mean = np.array(case["mean"], dtype=np.float32).astype(np.float64)
    row = [float(case["id"]), float(np.float32(case["volume"]))]
    for c in range(n):
        k = h[:, c]
        present = levels[k > 0]
        low = min(255.0, present.min()) if present.size else 255.0
        high = max(0.0, present.max()) if present.size else 0.0
        total = k.sum()
        with np.errstate(invalid="ignore", divide="ignore"):
            variance = (k * (levels - mean[c]) ** 2).sum() / total
        deviation = 0.0 if variance == 0 or np.isnan(variance) else float(np.sqrt(variance))
        row += [low, high, float((k * factor * levels).sum()), float(mean[c]), deviation]
    return row


def stats(seed):
    rng = np.random.default_rng(seed)
    cases = []
    for index in range(12):
        n = int(rng.integers(1, 5))
        length = [256, 256, 1, 17, 256, 300][index % 6]
        h = np.zeros((length, 4))
        for c in range(4):
            if rng.random() < 0.25:
                continue  # an empty channel
            first = int(rng.integers(0, length))
            last = int(rng.integers(first, length))
            h[first:last + 1, c] = rng.integers(0, 50, last - first + 1)
        roi_min = rng.uniform(-1, 0, 3).astype(np.float32)
        roi_max = (roi_min + rng.uniform(0.1, 2, 3)).astype(np.float32)
        if index == 5:
            roi_max = roi_min.copy()  # a ROI of no volume
        case = {
            "id": int(rng.integers(1, 65536)),
            "channels": n,
            "histogram": h.tolist(),
            # The driver's mean lies elsewhere than the histogram's own.
            "mean": [float(np.float32(v)) for v in rng.uniform(0, 255, 4)],
            "roiMin": [float(v) for v in roi_min],
            "roiMax": [float(v) for v in roi_max],
            "volume": float(np.float32(rng.uniform(0, 1000))),
        }
        case["row"] = expected_row(case)
        cases.append(case)
    print(json.dumps(cases))


def axis(db, key):
    import struct

    import plyvel

    database = plyvel.DB(db, create_if_missing=False)
    try:
        value = database.get(key.encode())
    finally:
        database.close()
    if value is None:
        print("absent")
    elif len(value) != 16:
        print("length %d" % len(value))
    else:
        print(" ".join(str(v) for v in struct.unpack("<4i", value)))


if __name__ == "__main__":
    command = sys.argv[1]
    if command == "texts":
        texts()
    elif command == "stats":
        stats(int(sys.argv[2]))
    elif command == "axis":
        axis(sys.argv[2], sys.argv[3])
    else:
        raise SystemExit("unknown command " + command)
