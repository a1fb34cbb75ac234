#!/usr/bin/python3
"""numpy models of two steps of narration playback, written from their
rules and nothing of the engine.

  playback_models.py turn IN.json   rows of {"world": 16 floats column-major,
      "direction": [x, y, z]} -> one angle per row: the turn about the
      vertical axis that brings the view direction f (minus the x and y of
      the world matrix's third column) onto the recorded direction d, both
      normalised: asin(f.x d.y - f.y d.x), or pi minus that when f.d < 0.
  playback_models.py spin IN.json   rows of {"m": 16 floats column-major,
      "d": seconds} -> T(p) Rz(-0.5 d) M0 column-major, p the translation
      of M, M0 M with its translation set to 0.
"""
import json
import sys

import numpy as np


def matrix(values):
    return np.array(values, dtype=np.float64).reshape(4, 4).T  # column-major in, rows out


def turn(row):
    w = matrix(row["world"])
    f = -w[:2, 2]
    d = np.array(row["direction"][:2], dtype=np.float64)
    f, d = f / np.linalg.norm(f), d / np.linalg.norm(d)
    angle = np.arcsin(np.clip(f[0] * d[1] - f[1] * d[0], -1.0, 1.0))
    if np.dot(f, d) < 0:
        angle = np.pi - angle
    return float(angle)


def spin(row):
    m = matrix(row["m"])
    p = m[:3, 3].copy()
    m0 = m.copy()
    m0[:3, 3] = 0.0
    a = -0.5 * row["d"]
    rz = np.eye(4)
    rz[0, 0], rz[0, 1], rz[1, 0], rz[1, 1] = np.cos(a), -np.sin(a), np.sin(a), np.cos(a)
    t = np.eye(4)
    t[:3, 3] = p
    return [float(v) for v in (t @ rz @ m0).T.reshape(16)]


def main():
    command, path = sys.argv[1], sys.argv[2]
    with open(path) as f:
        rows = json.load(f)
    json.dump([{"turn": turn, "spin": spin}[command](row) for row in rows], sys.stdout)


if __name__ == "__main__":
    main()
