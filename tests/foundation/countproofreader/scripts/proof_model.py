#!/usr/bin/python3
"""An independent model of count proofreading: the grid over the box, the
walk through a sample, the statistics of the sample, the session record as
the store keeps it, and the lines the room shows. Arithmetic that the
engine does in float is done here in numpy float32; the counts of points in
each closed region are numpy's, the moments numpy's and scipy.stats', the
95-percent multiplier scipy.stats.t's quantile of n - 1 degrees of freedom.

  proof_model.py grid CASES       CASES (JSON) lists the engine's grids; one
                                  verdict line per case
  proof_model.py walk CASES       the engine's NextRegion/PreviousRegion runs
  proof_model.py stats CASES      the engine's ComputeStatistics answers
  proof_model.py lines CASES      the engine's display text of running
                                  sessions and result panels
  proof_model.py session DB EXP   the "EXP::proofSession" record of the closed
                                  LevelDB database DB decoded, as JSON
                                  ("absent" when there is none)
  proof_model.py writesession DB EXP JSON
                                  stores the session that JSON describes
  proof_model.py keys DB EXP      the keys of experiment EXP, one a line

A verdict line is "OK name" or "FAIL name: why".
"""
import json
import math
import re
import struct
import sys

import warnings

import numpy as np

F = np.float32
LIMIT = 100
MAX_REGIONS = 1 << 20

HEAD = struct.Struct("<8i15f")  # 92 bytes
assert HEAD.size == 92


# ---------------------------------------------------------------- the grid

def thin_axis(ext):
    e, g, h = (F(v) for v in ext)
    three = F(3)
    if g >= three * e and h >= three * e:
        return 0
    if e >= three * g and h >= three * g:
        return 1
    if g >= three * h and e >= three * h:
        return 2
    return None


def axis_corners(start, size, count):
    values = []
    v = F(start)
    for _ in range(count):
        values.append(v)
        v = F(v + F(size))
    return np.array(values, dtype=np.float32)


def membership(values, corners, size, high):
    """Points x cells along one axis: corner <= v <= corner + size; the last
    cell reaches the box's upper face even when the summed corners fall an
    ulp short of it."""
    upper = np.array([F(c + F(size)) for c in corners], dtype=np.float32)
    upper[-1] = max(upper[-1], F(high))
    return (values[:, None] >= corners[None, :]) & (values[:, None] <= upper[None, :])


def divide(points, lo, hi, ext, k):
    kf = F(k)
    size = [F(ext[i] / kf) for i in range(3)]
    thin = thin_axis(ext)
    if thin is not None:
        size[thin] = F(ext[thin])
    cells = [k, k, k]
    if thin is not None:
        cells[thin] = 1
    corners = [axis_corners(lo[a], size[a], cells[a]) for a in range(3)]
    counts = np.zeros(cells, dtype=np.int64)
    if len(points):
        m = [membership(points[:, a], corners[a], size[a], hi[a]) for a in range(3)]
        my = m[1].astype(np.int64)
        mz = m[2].astype(np.int64)
        for cx in range(cells[0]):
            sel = m[0][:, cx]
            if sel.any():
                counts[cx] = my[sel].T @ mz[sel]
    regions = []
    region_counts = []
    n = cells[0] * cells[1] * cells[2]
    for i in range(n):
        cx = i % cells[0]
        cy = (i // cells[0]) % cells[1]
        cz = i // (cells[0] * cells[1])
        regions.append((corners[0][cx], corners[1][cy], corners[2][cz]))
        region_counts.append(int(counts[cx, cy, cz]))
    return regions, size, region_counts


def regions_for(ext, k):
    return k * k if thin_axis(ext) is not None else k * k * k


def build(points, lo, hi):
    lo = [F(v) for v in lo]
    hi = [F(v) for v in hi]
    ext = [F(abs(F(hi[i] - lo[i]))) for i in range(3)]
    n = len(points)
    box_volume = float(ext[0]) * float(ext[1]) * float(ext[2])
    if n <= LIMIT or all(e == 0 for e in ext):
        return {"regions": [tuple(lo)], "size": ext, "counts": [n], "percent": {1: F(100)},
                "densest": n, "warned": False}
    k = int(math.ceil(np.cbrt(float(n // LIMIT)))) - 1
    warned = False
    while True:
        k += 1
        regions, size, counts = divide(points, lo, hi, ext, k)
        if max(counts) <= LIMIT:
            break
        if regions_for(ext, k + 1) > MAX_REGIONS:
            warned = True
            break
    count = len(regions)
    region_volume = float(size[0]) * float(size[1]) * float(size[2])
    fraction = region_volume / box_volume if box_volume > 0 else 1.0 / count
    percent = {}
    for w in range(1, count - 1):
        visited = -(-count // w)
        percent[w] = F(visited * 100.0 * fraction)
    return {"regions": regions, "size": size, "counts": counts, "percent": percent,
            "densest": max(counts), "warned": warned}


def close(a, b, rel=1e-6, abs_=1e-6):
    return abs(float(a) - float(b)) <= max(abs_, rel * max(abs(float(a)), abs(float(b))))


def check_grid(case):
    points = np.fromfile(case["points"], dtype="<f4").reshape(-1, 3)
    model = build(points, case["boxMin"], case["boxMax"])
    engine = case["engine"]
    why = []
    if len(engine["regions"]) != len(model["regions"]):
        why.append("%d regions, the model %d" % (len(engine["regions"]), len(model["regions"])))
    else:
        for i, (a, b) in enumerate(zip(engine["regions"], model["regions"])):
            if any(F(a[j]) != b[j] for j in range(3)):
                why.append("region %d at %s, the model %s" % (i, a, [float(v) for v in b]))
                break
        for i, (a, b) in enumerate(zip(engine["counts"], model["counts"])):
            if a != b:
                why.append("region %d holds %d, numpy counts %d" % (i, a, b))
                break
    if any(F(engine["size"][j]) != model["size"][j] for j in range(3)):
        why.append("size %s, the model %s" % (engine["size"], [float(v) for v in model["size"]]))
    percent = {int(key): value for key, value in engine["percent"].items()}
    if sorted(percent) != sorted(model["percent"]):
        why.append("percent steps %s..., the model %s..." % (sorted(percent)[:5], sorted(model["percent"])[:5]))
    else:
        for step, value in model["percent"].items():
            if not close(percent[step], value, 1e-6, 0):
                why.append("step %d covers %r%%, the model %r%%" % (step, percent[step], float(value)))
                break
    if engine["original"] != len(points):
        why.append("original count %d of %d points" % (engine["original"], len(points)))
    if bool(engine["warned"]) != model["warned"]:
        why.append("warned %s, the model %s" % (engine["warned"], model["warned"]))
    elif model["warned"] and str(model["densest"]) not in engine.get("warning", ""):
        why.append("the warning %r does not name the densest count %d" % (engine.get("warning"), model["densest"]))
    if "expectRegions" in case and len(model["regions"]) != case["expectRegions"]:
        why.append("the model itself makes %d regions, the case says %d" %
                   (len(model["regions"]), case["expectRegions"]))
    return why


# ---------------------------------------------------------------- the walk

def check_walk(case):
    n_regions = case["N"]
    step = case["step"]
    fraction = case["fraction"]
    current = case["first"]
    proofed = [current]
    why = []
    steps = case["engine"]
    expected_start = F(fraction * 100.0)
    if not close(case["startPercent"], expected_start, 1e-6, 0):
        why.append("start covers %r%%, the model %r%%" % (case["startPercent"], float(expected_start)))
    for i, (op, got) in enumerate(zip(case["ops"], steps)):
        if op == "next":
            a = current + step
            if a >= n_regions:
                result = False
            else:
                current = a
                if a not in proofed:
                    proofed.append(a)
                result = True
        else:
            d = current - step
            if d >= 0:
                current = d
            result = d
        percent = F(len(proofed) * fraction * 100.0)
        state = (result, current, proofed, len(proofed))
        if (got["result"], got["current"], got["proofed"], got["n"]) != state:
            why.append("op %d (%s): engine %s, the model %s" %
                       (i, op, (got["result"], got["current"], got["proofed"], got["n"]), state))
            break
        if not close(got["percent"], percent, 1e-6, 0):
            why.append("op %d (%s): %r%% proofed, the model %r%%" % (i, op, got["percent"], float(percent)))
            break
    return why


# ---------------------------------------------------------------- statistics

def model_stats(time, count, current, n_regions, n):
    """(mean, sd, e, missing) of the proofread sample, the interval from the t quantile."""
    sample = []
    missing = False
    for region in sorted(time):
        if time[region] > 0 or region == current:
            if region in count:
                sample.append(count[region])
            else:
                missing = True
                sample.append(0)
    if not sample or n <= 0:
        return 0.0, 0.0, 0.0, missing
    import scipy.stats
    x = np.array(sample, dtype=np.float64)
    mean = float(np.mean(x))
    sd = float(np.std(x, ddof=0))
    # scipy's second central moment is the same variance (it warns about
    # cancellation for samples of equal values, whose moment is 0 anyway).
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", RuntimeWarning)
        assert close(sd * sd, scipy.stats.moment(x, moment=2), 1e-9, 1e-12)
    e = 0.0
    if n_regions >= 2 and n >= 2:
        fpc = math.sqrt(max(0.0, (n_regions - n) / (n_regions - 1)))
        e = fpc * (sd / math.sqrt(n)) * float(scipy.stats.t.ppf(0.975, n - 1))
    return mean, sd, e, missing


def int_map(m):
    return {int(k): v for k, v in m.items()}


def check_stats(case):
    mean, sd, e, missing = model_stats(int_map(case["time"]), int_map(case["count"]), case["current"], case["N"],
                                       case["n"])
    got = case["engine"]
    why = []
    for name, a, b in (("mean", got[0], mean), ("standard deviation", got[1], sd), ("sampling error", got[2], e)):
        if not math.isfinite(a):
            why.append("%s is %r" % (name, a))
        elif not close(a, F(b), 2e-7, 1e-6):
            why.append("%s %r, the model %r" % (name, a, b))
    if "missing" in case and bool(case["missing"]) != missing:
        why.append("missing %s, the model %s" % (case["missing"], missing))
    if "expectError" in case and not close(e, case["expectError"], 0, 0.005):
        why.append("the model's sampling error %r is not the case's %r" % (e, case["expectError"]))
    return why


# ---------------------------------------------------------------- lines

NUMBER = r"(-?[0-9]+(?:\.[0-9]+)?)"


def check_lines(case):
    """Each expected line is a format with the model's values; the engine's
    line must match its shape and carry the same numbers (printf "%f" of a
    float: six decimals)."""
    text = case["text"]
    lines = text.split("\n")
    if lines and lines[0] == "":
        lines = lines[1:]
    s = case["state"]
    blue = "<c#20a0d0ff>%s</c>"
    if case["kind"] == "running":
        mean, sd, e, _ = model_stats(int_map(s["time"]), int_map(s["count"]), s["current"], s["N"], s["n"])
        n_regions = s["N"]
        expected = [
            ("Original Count: %d", [s["original"]]),
            ("Final Count: %d", [s["original"] + s["additions"] - s["deletions"]]),
            ("Total Count Predicted: %f points", [n_regions * mean]),
            ("False Negatives (Additions): %d", [s["additions"]]),
            ("False Positives (Deletions): %d", [s["deletions"]]),
            ("Average Region Count: %f", [mean]),
            ("Average Region Variance: +/- %f", [sd]),
            ("Total Count After Correction: %f +/- %f", [n_regions * mean, n_regions * e]),
            ("Current Subregion Time: %f seconds", [s["currentTime"]]),
        ]
        expected = [(blue % f, v) for f, v in expected]
    else:
        expected = [
            ("Proofread Session Results:", []),
            ("Original Count: %d", [s["originalCount"]]),
            ("Final Count: %d", [s["finalCount"]]),
            ("Total Count Predicted: %f points", [s["predictedTotal"]]),
            ("False Negatives (Additions): %d", [s["additions"]]),
            ("False Positives (Deletions): %d", [s["deletions"]]),
            ("%d of %d Regions Proofed", [s["regionsProofed"], s["regionCount"]]),
            ("Average Region Count: %f", [s["sampleMean"]]),
            ("Average Region Variance: +/- %f", [s["sampleStandardDeviation"]]),
            ("Total Count After Correction: %f +/- %f",
             [s["predictedTotal"], s["regionCount"] * s["samplingError"]]),
            ("Total Time to Proof: %f seconds", [s["proofreadTime"]]),
        ]
        expected = [(blue % f, v) for f, v in expected]
        expected += [("<c#606060ff>Statistics can be exported with counting points</c>", []),
                     ("<c#606060ff>from the annotations menu.</c>", [])]
    repeat = case.get("repeat", 1)
    expected = expected * repeat
    why = []
    if len(lines) != len(expected):
        return ["%d lines, the model %d: %r" % (len(lines), len(expected), text)]
    for i, (line, (fmt, values)) in enumerate(zip(lines, expected)):
        pattern = "^" + re.escape(fmt).replace("%d", NUMBER).replace("%f", NUMBER) + "$"
        m = re.match(pattern, line)
        if not m:
            why.append("line %d %r is not %r" % (i, line, fmt))
            continue
        fields = re.findall(r"%[df]", fmt)
        for j, (field, got, want) in enumerate(zip(fields, m.groups(), values)):
            if field == "%d":
                if int(got) != int(want):
                    why.append("line %d %r: %s, the model %d" % (i, line, got, want))
            else:
                if len(got.split(".")[1]) != 6:
                    why.append("line %d %r: %s is not printed with six decimals" % (i, line, got))
                if not close(float(got), F(want), 2e-6, 2e-6):
                    why.append("line %d %r: %s, the model %f" % (i, line, got, want))
    return why


# ---------------------------------------------------------------- the store

def open_db(path):
    import plyvel
    return plyvel.DB(path, create_if_missing=False)


def decode_session(value):
    head = HEAD.unpack_from(value, 0)
    pos = HEAD.size

    def take(fmt):
        nonlocal pos
        out = struct.unpack_from(fmt, value, pos)
        pos += struct.calcsize(fmt)
        return out

    (count,) = take("<i")
    proofed = list(take("<%di" % count))
    (count,) = take("<i")
    flat = take("<%df" % (3 * count))
    regions = [list(flat[3 * i:3 * i + 3]) for i in range(count)]
    (count,) = take("<i")
    time = {}
    for _ in range(count):
        key, seconds = take("<if")
        time[str(key)] = seconds
    (count,) = take("<i")
    counts = {}
    for _ in range(count):
        key, n = take("<ii")
        counts[str(key)] = n
    names = ["regionsProofed", "regionCount", "additions", "deletions", "currentRegion", "samplingStep",
             "originalCount", "finalCount", "predictedTotal", "proofreadTime", "percentProofed", "sampleMean",
             "sampleStandardDeviation", "samplingError"]
    session = dict(zip(names, head[:14]))
    session["regionSize"] = list(head[14:17])
    session["boxMin"] = list(head[17:20])
    session["boxMax"] = list(head[20:23])
    session["proofedRegions"] = proofed
    session["regions"] = regions
    session["timePerRegion"] = time
    session["countPerRegion"] = counts
    session["trailing"] = len(value) - pos
    return session


def encode_session(s):
    ints = [int(s[name]) for name in ("regionsProofed", "regionCount", "additions", "deletions", "currentRegion",
                                      "samplingStep", "originalCount", "finalCount")]
    out = HEAD.pack(*ints, s["predictedTotal"],
                    s["proofreadTime"], s["percentProofed"], s["sampleMean"], s["sampleStandardDeviation"],
                    s["samplingError"], *s["regionSize"], *s["boxMin"], *s["boxMax"])
    proofed = [int(r) for r in s["proofedRegions"]]
    out += struct.pack("<i", len(proofed)) + struct.pack("<%di" % len(proofed), *proofed)
    out += struct.pack("<i", len(s["regions"]))
    for r in s["regions"]:
        out += struct.pack("<3f", *r)
    for name, fmt, kind in (("timePerRegion", "<if", float), ("countPerRegion", "<ii", int)):
        items = sorted((int(k), kind(v)) for k, v in s[name].items())
        out += struct.pack("<i", len(items))
        for k, v in items:
            out += struct.pack(fmt, k, v)
    return out


def main(argv):
    command = argv[1]
    if command in ("grid", "walk", "stats", "lines"):
        with open(argv[2]) as f:
            cases = json.load(f)["cases"]
        check = {"grid": check_grid, "walk": check_walk, "stats": check_stats, "lines": check_lines}[command]
        for case in cases:
            why = check(case)
            print(("FAIL %s: %s" % (case["name"], "; ".join(why))) if why else "OK %s" % case["name"])
        return 0
    if command == "session":
        db = open_db(argv[2])
        value = db.get((argv[3] + "::proofSession").encode())
        db.close()
        print("absent" if value is None else json.dumps(decode_session(value)))
        return 0
    if command == "writesession":
        with open(argv[4]) as f:
            session = json.load(f)
        db = open_db(argv[2])
        db.put((argv[3] + "::proofSession").encode(), encode_session(session))
        db.close()
        return 0
    if command == "keys":
        db = open_db(argv[2])
        prefix = (argv[3] + "::").encode()
        for key, _ in db.iterator(prefix=prefix):
            print(key.decode("latin-1"))
        db.close()
        return 0
    print("unknown command " + command, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
