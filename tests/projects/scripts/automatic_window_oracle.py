#!/usr/bin/python3
"""The automatic window of a root brick, modelled with numpy from the rule
the look documents: per channel, 256 bins from 0 (or the smallest sample
below it) to the largest sample; the dimmest and the brightest 0.5 % of the
samples above the background bin saturate; the window starts halfway
between the background and the bin the dimmest share reaches and ends at
the bin the brightest share reaches. Samples are read as the volume pass
reads them, a fraction of the type's range in single precision.

Usage: automatic_window_oracle.py RAW TYPE CHANNELS
  RAW       the samples, channel-interleaved, little-endian
  TYPE      u8 or u16
Prints one line per channel: the window's low and high (float32, %.9g).
"""
import math
import sys

import numpy as np

SATURATED = 0.005


def window_bins(shares):
    background = shares[0]
    if background >= 1.0:
        return 0, 255
    rest = 1.0 - background
    dimmest = 1
    walked = 0.0
    for b in range(1, 256):
        walked += shares[b] / rest
        if shares[b] > 0.0 and walked > SATURATED:
            dimmest = b
            break
    brightest = 255
    walked = 0.0
    for b in range(255, dimmest, -1):
        walked += shares[b] / rest
        if shares[b] > 0.0 and walked > SATURATED:
            brightest = b
            break
    return dimmest // 2, brightest


def main():
    raw, kind, channels = sys.argv[1], sys.argv[2], int(sys.argv[3])
    dtype, top = {"u8": ("<u1", 255.0), "u16": ("<u2", 65535.0)}[kind]
    samples = np.fromfile(raw, dtype=dtype).reshape(-1, channels)
    for c in range(channels):
        v = samples[:, c].astype(np.float32) / np.float32(top)
        lowest = min(np.float32(0.0), v.min())
        highest = max(np.float32(0.0), v.max())
        if not highest > lowest:
            print("0 1")
            continue
        span = float(highest) - float(lowest)
        bins = np.minimum(255.0, np.floor((v - lowest).astype(np.float64) / span * 255.0)).astype(np.int64)
        counts = np.bincount(bins, minlength=256).astype(np.float64)
        shares = [float(x) for x in counts / float(len(v))]
        low, high = window_bins(shares)
        print("%.9g %.9g" % (np.float32(float(lowest) + span * low / 255.0),
                             np.float32(float(lowest) + span * high / 255.0)))


if __name__ == "__main__":
    main()
