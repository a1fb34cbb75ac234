"""What the oracles of the managers' files share: the coordinate frame a file
is written or read in, as the tests hand it over (support/fileframe.h):
"vx,vy,vz,sx,sy,sz,origin,units" (origin 0 centre, 1 corner; units 0
voxels, 1 physical), the engine's float32 conversions between it and the
positions in memory and in the store, and the line ends an export
writes."""
import numpy as np

F = np.float32


def parse_frame(text):
    v = [float(x) for x in text.split(",")]
    return {"vs": np.array(v[0:3], dtype=F), "size": np.array(v[3:6], dtype=F),
            "origin": int(v[6]), "units": int(v[7])}


def to_frame(p, fr):
    """A position in memory (centre, physical units) in the frame."""
    half = fr["size"] * F(0.5)
    if fr["units"] == 0:
        q = p / fr["vs"]
        return half + q if fr["origin"] == 1 else q
    return p + half * fr["vs"] if fr["origin"] == 1 else p


def from_frame(p, fr):
    """A position of the frame in stored voxels (centre)."""
    half = fr["size"] * F(0.5)
    if fr["units"] == 1:
        q = p / fr["vs"]
        return q - half if fr["origin"] == 1 else q
    return p - half if fr["origin"] == 1 else p


def line_end_problems(data):
    """What is wrong with the line ends of an exported file's bytes: each
    line ends with a line feed alone, the last one too."""
    problems = []
    if b"\r" in data:
        problems.append("a carriage return in the file")
    if not data.endswith(b"\n"):
        problems.append("the file does not end with a line feed")
    return problems
