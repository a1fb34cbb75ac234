"""The voxel scale that makes a project's voxels isotropic, from its
description: with w_i = 1 / v_i^2 and m the mean of the three weights, the
scale is (sqrt(w_x / m), sqrt(w_y / m), sqrt(w_z / m)).

usage: isotropic_scale.py VX VY VZ  -> prints "SX SY SZ"
"""
import sys

import numpy as np

size = np.array([float(a) for a in sys.argv[1:4]], dtype=np.float64)
weights = 1.0 / (size * size)
print(" ".join("%.9g" % s for s in np.sqrt(weights / weights.mean())))
