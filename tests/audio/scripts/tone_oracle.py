"""The scene's notification tones computed from their formulas with numpy
(single-precision sines, double-precision decay, truncation at each partial
sum), written as raw little-endian int16: tone_oracle.py OUT_PREFIX writes
OUT_PREFIX.command, OUT_PREFIX.join and OUT_PREFIX.leave."""

import sys

import numpy


def sinf(x):
    """The sine of a float32 argument rounded to float32, as the C library's
    sinf gives it (numpy's own float32 sine may differ in the last place)."""
    return numpy.sin(numpy.asarray(x, dtype=numpy.float32).astype(numpy.float64)).astype(numpy.float32)


def command():
    i = numpy.arange(3000)
    fi = i.astype(numpy.float32)
    a = numpy.exp(-0.0016438698483418558 * i.astype(numpy.float64))
    s = numpy.trunc(750.0 * a * sinf(numpy.float32(0.27397832) * fi).astype(numpy.float64))
    s = numpy.trunc(s + 375.0 * a * sinf(numpy.float32(0.54795665) * fi).astype(numpy.float64))
    s = numpy.trunc(s + 187.0 * a * sinf(numpy.float32(1.0959133) * fi).astype(numpy.float64))
    s = s.astype(numpy.int16)
    return numpy.concatenate([s[:1500], s[:3000]])


def sweep(leaving):
    m = numpy.float32(2.0 if leaving else 1.0)
    step = numpy.float32(-1.0 if leaving else 1.0)
    dx = numpy.float32(-0.05 if leaving else 0.05)
    x = numpy.float32(600.0)
    amplitude = numpy.float32(8192.0)
    out = numpy.zeros(6000, dtype=numpy.int16)
    c = numpy.float32(0.0002617994)
    for i in range(6000):
        phase = numpy.float32(numpy.float32(m * c) * x) * numpy.float32(i)
        out[i] = numpy.int16(numpy.trunc(sinf(phase) * amplitude))
        amplitude = numpy.float32(amplitude + step)
        x = numpy.float32(x + dx)
    return out


def main():
    prefix = sys.argv[1]
    command().astype("<i2").tofile(prefix + ".command")
    sweep(False).astype("<i2").tofile(prefix + ".join")
    sweep(True).astype("<i2").tofile(prefix + ".leave")


if __name__ == "__main__":
    main()
