"""The sounding stretches of a stereo WAV file (gaps of silence over 0.5 s
part them): one line each, "rms_left rms_right corr_left corr_right", where
corr is the channel's correlation with the best-fitting sine at FREQ Hz.
stereo_segments.py FILE FREQ"""

import sys

import numpy
import soundfile


def correlation(x, rate, freq):
    t = numpy.arange(len(x)) / rate
    basis = numpy.stack([numpy.sin(2 * numpy.pi * freq * t), numpy.cos(2 * numpy.pi * freq * t)], axis=1)
    fit, *_ = numpy.linalg.lstsq(basis, x, rcond=None)
    model = basis @ fit
    energy = numpy.sqrt(numpy.sum(x * x) * numpy.sum(model * model))
    return float(numpy.sum(x * model) / energy) if energy > 0 else 0.0


def main():
    data, rate = soundfile.read(sys.argv[1], dtype="float64", always_2d=True)
    freq = float(sys.argv[2])
    loud = numpy.max(numpy.abs(data), axis=1) > 1e-3
    gap = int(0.5 * rate)
    segments = []
    start = None
    quiet = 0
    for i, on in enumerate(loud):
        if on:
            if start is None:
                start = i
            quiet = 0
            end = i + 1
        elif start is not None:
            quiet += 1
            if quiet > gap:
                segments.append((start, end))
                start = None
    if start is not None:
        segments.append((start, end))
    for a, b in segments:
        # The middle, away from the ramps at either end.
        cut = (b - a) // 5
        left = data[a + cut:b - cut, 0]
        right = data[a + cut:b - cut, 1]
        print("%.6f %.6f %.4f %.4f" % (numpy.sqrt(numpy.mean(left ** 2)), numpy.sqrt(numpy.mean(right ** 2)),
                                       correlation(left, rate, freq), correlation(right, rate, freq)))


if __name__ == "__main__":
    main()
