#!/usr/bin/python3
"""The project's turn about the room's z axis through its own position, in
numpy: T x R(-0.5 x dt x k) x M0, where M0 is the matrix with its
translation removed. Arguments: k, dt, then the 16 matrix values column by
column; prints the 16 values of the result the same way."""
import sys

import numpy

k = int(sys.argv[1])
dt = float(sys.argv[2])
m = numpy.array([float(v) for v in sys.argv[3:19]], dtype=numpy.float64).reshape(4, 4).T  # rows x columns
t = m[:3, 3].copy()
m0 = m.copy()
m0[:3, 3] = 0.0
angle = -0.5 * dt * k
c, s = numpy.cos(angle), numpy.sin(angle)
r = numpy.array([[c, -s, 0, 0], [s, c, 0, 0], [0, 0, 1, 0], [0, 0, 0, 1]])
translate = numpy.identity(4)
translate[:3, 3] = t
result = translate @ r @ m0
print(" ".join(repr(v) for v in result.T.reshape(16)))
