"""How well a captured clip holds a fed one: the lag (in samples) where
their cross-correlation peaks, and the Pearson correlation of the fed clip
with the captured samples at that lag, as "lag correlation". Both files are
16-bit mono WAV at one rate: fed_correlation.py CAPTURED.wav FED.wav"""

import sys

import numpy
import scipy.signal
import soundfile


def main():
    captured, rate_c = soundfile.read(sys.argv[1], dtype="float64")
    fed, rate_f = soundfile.read(sys.argv[2], dtype="float64")
    if rate_c != rate_f:
        print("rates differ: %d and %d" % (rate_c, rate_f))
        return 1
    if len(captured) < len(fed):
        print("the captured clip (%d samples) is shorter than the fed one (%d)" % (len(captured), len(fed)))
        return 1
    full = scipy.signal.correlate(captured, fed, mode="valid", method="fft")
    lag = int(numpy.argmax(full))
    window = captured[lag:lag + len(fed)]
    r = numpy.corrcoef(window, fed)[0, 1]
    print("%d %.6f" % (lag, r))
    return 0


if __name__ == "__main__":
    sys.exit(main())
