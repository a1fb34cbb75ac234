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
"""
import json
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
