#!/usr/bin/python3
"""Measures shifts between volumes by phase correlation in numpy.

Usage:
  registration_shift_check.py MANIFEST

MANIFEST (JSON): "fixed", "moving" and "result" (multi-page TIFF files),
"shift" (the voxels along z, y, x that moving was shifted by).
Prints:
  OK oracle      when the measured shift from fixed to moving is "shift"
                 within 0.2 voxel (the measurement itself works);
  OK registered  when the measured shift from fixed to result is within
                 0.5 voxel of none on every axis;
or FAIL lines with the measured shifts.

The peak of the normalised cross-power spectrum's inverse is refined on a
grid of 1/20 voxel around the integer peak by a matrix DFT (upsampled
cross-correlation).
"""
import json
import sys

import numpy as np
import tifffile

UPSAMPLE = 20


def phase_shift(a, b):
    """The shift s with b(x) ~ a(x - s)."""
    fa = np.fft.fftn(a - a.mean())
    fb = np.fft.fftn(b - b.mean())
    cross = fb * np.conj(fa)
    cross /= np.maximum(np.abs(cross), 1e-12)
    correlation = np.fft.ifftn(cross).real
    peak = np.array(np.unravel_index(np.argmax(correlation), correlation.shape), dtype=float)
    shape = np.array(correlation.shape)
    peak[peak > shape // 2] -= shape[peak > shape // 2]
    # Upsampled DFT of the cross-power spectrum around the peak.
    offsets = np.arange(-1.5, 1.5 + 1e-9, 1.0 / UPSAMPLE)
    kernels = []
    for axis, n in enumerate(shape):
        frequencies = np.fft.fftfreq(n)
        positions = peak[axis] + offsets
        kernels.append(np.exp(2j * np.pi * np.outer(positions, frequencies)))
    local = np.einsum("az,zyx->ayx", kernels[0], cross)
    local = np.einsum("by,ayx->abx", kernels[1], local)
    local = np.einsum("cx,abx->abc", kernels[2], local).real
    best = np.unravel_index(np.argmax(local), local.shape)
    return np.array([peak[axis] + offsets[best[axis]] for axis in range(3)])


def main(path):
    with open(path) as source:
        manifest = json.load(source)
    fixed = tifffile.imread(manifest["fixed"]).astype(np.float64)
    moving = tifffile.imread(manifest["moving"]).astype(np.float64)
    result = tifffile.imread(manifest["result"]).astype(np.float64)
    shift = np.array(manifest["shift"])
    measured = phase_shift(fixed, moving)
    if np.all(np.abs(measured - shift) <= 0.2):
        print("OK oracle")
    else:
        print("FAIL oracle: measured %s for the shift %s" % (measured, shift))
    if result.shape != fixed.shape or result.dtype != np.float64:
        print("FAIL registered: result shape %s" % (result.shape,))
        return
    left = phase_shift(fixed, result)
    if np.all(np.abs(left) <= 0.5):
        print("OK registered")
    else:
        print("FAIL registered: the result is still shifted by %s" % left)


if __name__ == "__main__":
    main(sys.argv[1])
