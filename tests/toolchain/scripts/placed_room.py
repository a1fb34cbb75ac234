"""The numbers of a project placed in a turned and moved room, shared by the
tool models: numbers that may travel as the text "nan", turns, and the
controller's pointer tip in the world and in the data.

The placement: a data point d lies in the room at
translate(position) rotate(axis, angle) scale(scale) d (voxels shown as
stored); the room: a tracking point q lies in the world at M q + T with M
the turn about z by "angle" and T "translation". The pointer tip lies at
p + c3 - 0.07 c2 in tracking space for a controller at p with pose columns
c0..c3 (given column after column).
"""
import numpy as np

POINTER_OFFSET = float(np.float32(0.07))


def number(value):
    return float("nan") if isinstance(value, str) else float(value)


def vector(values):
    return np.array([number(v) for v in values], dtype=np.float64)


def turn_about(axis, angle):
    k = np.asarray(axis, dtype=np.float64)
    k = k / np.linalg.norm(k)
    cross = np.array([[0.0, -k[2], k[1]], [k[2], 0.0, -k[0]], [-k[1], k[0], 0.0]])
    return np.eye(3) + np.sin(angle) * cross + (1.0 - np.cos(angle)) * cross @ cross


def turn_about_z(angle):
    c, s = np.cos(angle), np.sin(angle)
    return np.array([[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]])


class PlacedRoom:
    """The request's "placement" and "world"."""

    def __init__(self, request):
        placement = request["placement"]
        self.scale = number(placement["scale"])
        self.placement = np.eye(4)
        self.placement[:3, :3] = turn_about(vector(placement["axis"]), number(placement["angle"])) * self.scale
        self.placement[:3, 3] = vector(placement["position"])
        world = request["world"]
        self.world_turn = turn_about_z(number(world["angle"]))
        self.world_shift = vector(world["translation"])

    def world_tip(self, controller):
        """The world point of the pointer tip of {"position", "pose"}."""
        pose = vector(controller["pose"]).reshape(4, 4).T  # given column after column
        tracking = vector(controller["position"]) + pose[:3, 3] - POINTER_OFFSET * pose[:3, 2]
        return self.world_turn @ tracking + self.world_shift
