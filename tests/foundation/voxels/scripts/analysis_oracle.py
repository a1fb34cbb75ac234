#!/usr/bin/python3
"""numpy models of the analysis passes over drawn bricks, as docs/analysispasses.md
states them, with every brick's data read from a raw file (uint16, channels
interleaved, x fastest) and weighted by its voxel volume.

  analysis_oracle.py histogram CHANNELS MODE VOLUME INTENSITY RAW ...
      counters by numpy.bincount of round(clamp(v * intensity) * (bins - 1))
      per channel (bins 65,536 in mode 3, else 256; INTENSITY: one factor
      per channel, comma-separated, the render's intensity uniform with a
      neutral window and contrast), then the read-back of
      histogram_oracle.py; prints its result.
  analysis_oracle.py coloc CHANNELS A B LOW_A LOW_B VOLUME RAW ...
      prints the two coefficients: voxels above both thresholds over those
      above A's, and over those above B's (0 for a zero divisor).
  analysis_oracle.py count VXK BX BY BZ FRAMES LEVELS K VOLUME NODE ...
      prints {id: masked volume} of the nodes' stored mask bodies
      (numpy.unique counts x VOLUME).
  analysis_oracle.py cull VXK BX BY BZ FRAMES LEVELS K ID LOW HIGH NODE:DATA:AFTER ...
      per node: whether AFTER (the mask brick read back) equals its stored
      body with every voxel of ID whose data / 65535 lies outside
      [LOW, HIGH] set to 0, and how many voxels that clears.
  analysis_oracle.py intervals JSON
      JSON: {"transform": 16 floats column-major (the caster's box),
      "voxel": [x, y, z], "median": m, "height": H, "depth": d, "k": K,
      "rootData": bool}. Prints the caster's grid ("plane") and the
      transform after the pass's widening, and the number of steps.
  analysis_oracle.py profiles PLACEMENT_JSON W H N HEIGHT K OUT NODE:DEPTH:BOX:RAW ...
      PLACEMENT_JSON: {"transform": 16 floats, "volumeMin": [3],
      "extent": [3]} (the volume's box in project space). The three tables
      of the intensity-against-distance pass (one channel) over the bricks
      as the caster keeps them (means per sample, second values, counts),
      compared with OUT (float32, the three tables one after another);
      prints {"equal": ..., "filled": ...}.
"""
import json
import math
import sys

import numpy

import histogram_oracle
import mask_upsample_oracle
import vxk_oracle


def load(path, channels):
    raw = numpy.fromfile(path, dtype="<u2")
    return raw.reshape(-1, channels)


def main(argv):
    command = argv[1]
    if command == "histogram":
        channels, mode, volume = int(argv[2]), int(argv[3]), float(argv[4])
        intensity = [float(f) for f in argv[5].split(",")]
        bins = 65536 if mode == 3 else 256
        counters, extras, volumes = [], [], []
        for path in argv[6:]:
            v = load(path, channels).astype(numpy.float32) / numpy.float32(65535.0)
            for c in range(channels):
                shaped = numpy.clip(v[:, c] * numpy.float32(intensity[c]), 0, 1).astype(numpy.float64)
                b = numpy.round(shaped * (bins - 1)).astype(int)
                counters.extend(numpy.bincount(b, minlength=bins).tolist())
            extras.append(int(((v[:, 0] < 0) | (v[:, 0] > 1)).sum()))
            volumes.append(volume)
        case = {"counters": counters + extras, "volumes": volumes, "channels": channels, "mode": mode,
                "saturation": [0.0, 0.0]}
        print(json.dumps(histogram_oracle.readback(case)))
        return 0
    if command == "coloc":
        channels, a, b = int(argv[2]), int(argv[3]), int(argv[4])
        low_a, low_b, volume = float(argv[5]), float(argv[6]), float(argv[7])
        s = numpy.zeros(3)
        for path in argv[8:]:
            v = load(path, channels).astype(numpy.float32) / numpy.float32(65535.0)
            first, second = v[:, a] > numpy.float32(low_a), v[:, b] > numpy.float32(low_b)
            s += numpy.array([(first & second).sum(), first.sum(), second.sum()]) * volume
        print(json.dumps([s[0] / s[1] if s[1] > 0 else 0.0, s[0] / s[2] if s[2] > 0 else 0.0]))
        return 0
    if command == "intervals":
        c = json.loads(argv[2])
        m = numpy.array(c["transform"], dtype=numpy.float64).reshape(4, 4).T
        v = numpy.array(c["voxel"], dtype=numpy.float64)
        # The caster's grid: 0.8 rays per voxel of the drawn level across
        # its x axis, halves away from zero, within [1, 256].
        level = 2.0 ** (c["height"] - c["depth"])
        side = 0.8 * math.sqrt(sum((2 * m[a, 0] / (level * v[a])) ** 2 for a in range(3)))
        side = min(256.0, max(1.0, float(math.floor(side + 0.5))))
        w = h = side
        widened = False
        if c["rootData"] and w <= 256 - (c["median"] // 2 + 1):
            s_ = (w + 24) / w
            m = m @ numpy.diag([s_, 1, s_, 1])
            w, h = w + 24, h + 24
            widened = True
        o = 2.0 ** -(c["height"] - c["depth"]) if c["k"] == 8 else 1.0
        col = m[:3, 1]
        count = o * math.sqrt(sum(col[a] ** 2 * (64 / v[a]) / v[a] for a in range(3)))
        n = min(512, int(math.floor(count + 0.5)))
        print(json.dumps({"transform": m.T.reshape(-1).tolist(), "plane": [w, h], "intervals": n,
                          "widened": widened}))
        return 0
    if command == "profiles":
        placement = json.loads(argv[2])
        m = numpy.array(placement["transform"], dtype=numpy.float32).reshape(4, 4).T
        volume_min = numpy.array(placement["volumeMin"], dtype=numpy.float64)
        volume_extent = numpy.array(placement["extent"], dtype=numpy.float64)
        inverse = numpy.linalg.inv(m.astype(numpy.float64))
        w, h, n, height, k = (int(a) for a in argv[3:8])
        out = numpy.fromfile(argv[8], dtype="<f4").reshape(3, w * h, n)
        tables = numpy.zeros((3, w * h, n))
        for item in argv[9:]:
            node, depth, box, raw = item.split(":")
            box = [float(b) for b in box.split(",")]
            v = numpy.fromfile(raw, dtype="<u2").astype(numpy.float32) / numpy.float32(65535.0)
            edge = round(len(v) ** (1 / 3))
            v = v.reshape(edge, edge, edge)
            z, y, x = numpy.meshgrid(*(numpy.arange(edge),) * 3, indexing="ij")
            # The voxel's centre in project space, then in caster space
            # ([-1, 1]^3): rays along x and z, step k of n centred at caster
            # depth 1 - (2k + 1) / n from the top face y = 1 down.
            p = [volume_min[a] + (box[a] + (idx + 0.5) / edge * (box[3 + a] - box[a])) * volume_extent[a]
                 for a, idx in enumerate((x, y, z))]
            q = [inverse[a, 0] * p[0] + inverse[a, 1] * p[1] + inverse[a, 2] * p[2] + inverse[a, 3] for a in range(3)]
            inside = numpy.ones(v.shape, dtype=bool)
            for a in range(3):
                inside &= (q[a] >= -1) & (q[a] < 1)
            weight = k ** (height - int(depth))
            px = numpy.minimum(((q[0] + 1) / 2 * w).astype(int), w - 1)
            pz = numpy.minimum(((q[2] + 1) / 2 * h).astype(int), h - 1)
            kk = numpy.clip(((1 - q[1]) / 2 * n).astype(int), 0, n - 1)
            rows = (pz * w + px)[inside]
            cols = kk[inside]
            numpy.add.at(tables[0], (rows, cols), numpy.round(255 * numpy.clip(v, 0, 1))[inside] * weight)
            numpy.add.at(tables[1], (rows, cols), weight)
            numpy.add.at(tables[2], (rows, cols), 1)
        # The caster keeps the sums as means per sample (a step no voxel
        # reached repeats the step before it, counted once) and the second
        # values as they are.
        sums, second, counts = tables
        profiles = sums.copy()
        fixed = counts.copy()
        for r in range(w * h):
            for kk_ in range(n):
                if counts[r, kk_] != 0:
                    profiles[r, kk_] = sums[r, kk_] / counts[r, kk_]
                elif kk_ > 0:
                    fixed[r, kk_] = 1
                    profiles[r, kk_] = profiles[r, kk_ - 1]
        tables = numpy.stack([profiles, second, fixed])
        # Voxels on a pixel or interval edge may fall either side in float32:
        # compare the totals per row and the bulk per cell.
        close = numpy.abs(out - tables) <= 0.02 * numpy.maximum(1, tables)
        print(json.dumps({"equal": bool(close.mean() > 0.97), "share": float(close.mean()),
                          "totals": bool(numpy.allclose(out.sum(axis=(1, 2)), tables.sum(axis=(1, 2)), rtol=1e-3)),
                          "filled": int((tables[2] > 0).sum())}))
        return 0
    if command == "cull":
        g = vxk_oracle.geometry(argv[3:9])
        mask_id, low, high = int(argv[9]), float(argv[10]), float(argv[11])
        mx, my, mz = g["mask"]
        for item in argv[12:]:
            node, data, after = item.split(":")
            body, _ = mask_upsample_oracle.body(argv[2], g, int(node))
            v = numpy.fromfile(data, dtype="<u2").reshape(body.shape).astype(numpy.float32) / numpy.float32(65535.0)
            gpu = numpy.fromfile(after, dtype="<u2").reshape(body.shape)
            cleared = (body == mask_id) & ((v < numpy.float32(low)) | (v > numpy.float32(high)))
            expected = numpy.where(cleared, 0, body)
            print(json.dumps({"node": int(node), "equal": bool((gpu == expected).all()), "cleared": int(cleared.sum())}))
        return 0
    g = vxk_oracle.geometry(argv[3:9])
    volume = float(argv[9])
    totals = {}
    for node in argv[10:]:
        body, _ = mask_upsample_oracle.body(argv[2], g, int(node))
        ids, counts = numpy.unique(body, return_counts=True)
        for i, c in zip(ids, counts):
            totals[int(i)] = totals.get(int(i), 0.0) + c * volume
    print(json.dumps({str(k): v for k, v in totals.items()}))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
