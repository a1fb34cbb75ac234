#!/usr/bin/python3
"""Whether two pictures hold the same pixels, and whether they show
anything: "same, drawn" when equal and more than 1 % of the pixels are
brighter than 32 in some channel; otherwise what differs."""
import sys

import numpy
from PIL import Image

a = numpy.asarray(Image.open(sys.argv[1]).convert("RGB"), dtype=numpy.int16)
b = numpy.asarray(Image.open(sys.argv[2]).convert("RGB"), dtype=numpy.int16)
if a.shape != b.shape:
    print("sizes differ: %s %s" % (a.shape, b.shape))
elif (a != b).any():
    print("pixels differ: %d of %d, at most %d" % (int((a != b).any(axis=2).sum()), a.shape[0] * a.shape[1],
                                                  int(abs(a - b).max())))
else:
    lit = float((a.max(axis=2) > 32).mean())
    print("same, drawn" if lit > 0.01 else "same, but only %.4f of the pixels are lit" % lit)
