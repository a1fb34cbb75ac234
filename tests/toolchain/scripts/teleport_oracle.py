#!/usr/bin/python3
"""numpy model of the teleport: the dashed ray that runs from the
controller to the floor, where it crosses the floor, the target the
component makes of it (walking area, chairs, colours, haptic pulses, the
cross, the area's outline and grid) and where a release moves the world.

usage:
  teleport_oracle.py arc REQUEST.json
  teleport_oracle.py aim REQUEST.json
  teleport_oracle.py release REQUEST.json
Each prints one JSON object; numbers that are not finite are written as
null, and null in the request is read as NaN.

arc: REQUEST {"cases": [{"name", "origin": [x, y, z], "direction": [x, y, z]
  (not necessarily unit), "seconds": frame time, "phase": the dash phase
  before the frame, "hit": the hit point before the frame}],
  "advance": [{"name", "point", "velocity", "time", "steps", "hit"}]}
  answers {"cases": [{"name", "lines": [[x0, y0, z0, x1, y1, z1], ...] (every
  line drawn, in order: the partial first dash, then the dashes), "hit",
  "phase" (after the frame), "margin" (the smallest |z| of a dash end
  that the loop compared with the floor, so a caller can tell a case that
  rounding could tip)}], "advance": [{"name", "point", "hit"}]}.

aim: REQUEST {"room": {"min", "max", "tableMode", "chairs": [16 numbers
  column-major, ...]}, "accent": [r, g, b], "chair_colour": [r, g, b],
  "start": {"phase", "colour": [r, g, b] (the ray's colour before the first
  frame), "last_pulse": [x, y, z], "chair_chosen": 0 or 1, "hit"},
  "frames": [{"seconds", "world": {"angle", "translation"}, and the
  controller either as "position" + "orientation" (room space, z up,
  orientation 16 numbers column-major) or as "pose" (12 numbers, the
  tracking pose of the scripted runtimes, y up)}]}
  answers {"frames": [{"origin", "direction", "lines" (the ray's, as in
  arc), "ray_colour" (what the ray was drawn in), "hit", "target", "chair"
  (index of the chair it snapped to, -1), "chair_chosen", "valid",
  "colour" (for the next frame's ray and this frame's cross), "pulse"
  (0 or 1: a pulse of 0.5), "cylinders": [[x0, y0, z0, x1, y1, z1], two],
  "outline": [[x, y, z], five], "grid": [[x0, y0, z0, x1, y1, z1], ...],
  "margin"}]}.

release: REQUEST {"cases": [{"name", "world": {"angle", "translation"},
  "head" (the head's tracked position, room space), "target", "state" (VR
  selector state), "chair": 0 or 1}]} answers
  {"cases": [{"name", "translation" (where the world translation ends)}]}.

The model, written from the behaviour the component promises:
- A ray keeps its origin and its direction divided by its length (a zero,
  infinite or NaN direction, or a non-finite origin, is no ray: nothing is
  drawn, the phase stays and there is no crossing).
- Advancing a point by `time` in `steps` steps adds velocity x time/steps
  `steps` times; when the point was above the floor (z > 0) before and is
  not above it after, the hit point is the straight-line crossing between
  the two: start + (end - start) f for x and y, (z1 - z0) f + z0 for z,
  f = z0 / (z0 - z1).
- Drawing: velocity = 6 x direction from the origin. The shared phase grows
  by 0.1 x seconds; above 0.06 it starts again at 0 (first step 0); else
  above 0.03 a partial dash is drawn from the origin over phase - 0.03 and
  the first step is 0.03; else the first step is the phase. After the
  first step, up to 50 times: a dash of 0.03 is advanced; when its end lies
  below the floor (z < 0) the loop stops without drawing it; otherwise a
  gap of 0.03 is advanced and the dash drawn. All advances in 5 steps.
- The hit point of the frame: the last crossing found in this frame when
  the origin is above the floor and the ray does not point up (origin z x
  velocity z x 100 not above 0); in every other case, and when the frame
  found no crossing at all, (-1000, -1000, -1000).
- Aiming: the ray starts at the pointer position (0.05 along -z of the
  pointer frame, the controller's orientation tilted by -30 degrees about
  its x axis) mapped into the world (Rz(angle) p + translation) and points
  along -z of Rz x pointer frame. The target is the hit point; at a table
  (mode not 0) the first chair whose position (column 3) lies less than
  0.4 from it takes it (and every chair tried before sets "chosen" off;
  no chairs leave it as it was). Inside the walking area means min.x <=
  x <= max.x and min.y <= y <= max.y, never for the no-crossing point.
  A pulse of 0.5 when the target lies more than 0.3 from the last pulse's.
  Colour: (100, 10, 10) outside; inside the chair colour when it snapped
  this frame, else the accent. Then a ray within 90 degrees of up fades:
  f = min(1, 1 - (a - 20) 0.014285714), colour (r - r f, g + (50 - g) f,
  b - b f) truncated. The cross: two strips at z + 0.05 from (x + 0.2,
  y + 0.2) to (x - 0.2, y - 0.2) and from (x + 0.2, y - 0.2) to (x - 0.2,
  y + 0.2). The outline: (max.x, max.y, max.z), (max.x, min.y, m),
  (min.x, min.y, min.z), (min.x, max.y, m), (max.x, max.y, max.z), each
  0.01 up, m the mean of the corners' z. The grid: for u = min.x + 0.2 + 0.4 i
  < max.x and v = min.y + 0.2 + 0.4 j < max.y two lines at height 0.01,
  (u +- 0.015, v) and (u, v +- 0.015).
- Release: the world translation goes to translation + (target - head),
  the head taken into the world as Rz(angle) head + translation,
  the vertical part replaced: at a chair target.z - head.z + 1.2, else in
  selector state 2 target.z, in every other state 0.
"""
import json
import math
import sys

import numpy as np

F = np.float32
NO_CROSSING = [-1000.0, -1000.0, -1000.0]
SPEED = F(6.0)
DASH = F(0.03)
PHASE_RATE = F(0.1)
PHASE_WRAP = F(0.06)
SUB_STEPS = 5
MAX_DASHES = 50
# The pointer frame: the orientation turned by -30 degrees about its x axis
# (columns), and where on it the ray leaves.
TILT = np.array([[1.0, 0.0, 0.0], [0.0, 0.8660254, 0.5], [0.0, -0.5, 0.8660254]])
POINTER_OFFSET = np.array([0.0, 0.0, -0.05])
# Tracking (y up, -z forward) to room (z up).
TRACKING_TO_ROOM = np.array([[1.0, 0.0, 0.0], [0.0, 0.0, -1.0], [0.0, 1.0, 0.0]])


def vec(values):
    return np.array([F(v) for v in values], dtype=np.float32)


def listed(v):
    return [float(x) for x in v]


class Arc:
    def __init__(self, hit):
        self.hit = vec(hit)
        self.crossed = False

    def advance(self, point, velocity, time, steps):
        start = point.copy()
        s = F(F(time) / F(steps))
        for _ in range(steps):
            point = (point + velocity * s).astype(np.float32)
        z0, z1 = start[2], point[2]
        if z0 > 0 and not z1 > 0:
            f = F(z0 / F(z0 - z1))
            self.hit = vec([start[0] + (point[0] - start[0]) * f, start[1] + (point[1] - start[1]) * f,
                            (z1 - z0) * f + z0])
            self.crossed = True
        return point


def usable_ray(origin, direction):
    o, d = vec(origin), vec(direction)
    if not (np.all(np.isfinite(o)) and np.all(np.isfinite(d))):
        return None
    sq = d * d
    length = F(np.sqrt(F(F(sq[0] + sq[1]) + sq[2])))
    if not np.isfinite(length) or length <= 0:
        return None
    return o, (d / length).astype(np.float32)


def draw(origin, direction, seconds, phase, hit):
    """The lines drawn, the hit point, the phase after and the margin."""
    arc = Arc(hit)
    ray = usable_ray(origin, direction)
    if ray is None:
        return [], NO_CROSSING, float(phase), math.inf, None
    o, d = ray
    velocity = (d * SPEED).astype(np.float32)
    point = o.copy()
    lines = []
    phase = F(F(phase) + F(F(seconds) * PHASE_RATE))
    first = phase
    if phase > PHASE_WRAP:
        phase = F(0.0)
        first = F(0.0)
    elif phase > DASH:
        begin = point.copy()
        point = arc.advance(point, velocity, F(phase - DASH), SUB_STEPS)
        lines.append(listed(begin) + listed(point))
        first = DASH
    point = arc.advance(point, velocity, first, SUB_STEPS)
    margin = math.inf
    for _ in range(MAX_DASHES):
        start = point.copy()
        point = arc.advance(point, velocity, DASH, SUB_STEPS)
        end = point.copy()
        margin = min(margin, abs(float(end[2])))
        if end[2] < 0:
            break
        point = arc.advance(point, velocity, DASH, SUB_STEPS)
        lines.append(listed(start) + listed(end))
    down = not (o[2] * velocity[2] * F(100.0) > 0)
    result = arc.hit if (o[2] > 0 and down and arc.crossed) else vec(NO_CROSSING)
    return lines, listed(result), float(phase), margin, d


def rz(angle):
    c, s = math.cos(angle), math.sin(angle)
    return np.array([[c, -s, 0.0], [s, c, 0.0], [0.0, 0.0, 1.0]])


def controller_in_room(frame):
    """Position and 3x3 orientation in room space."""
    if 'pose' in frame:
        pose = np.array([float(v) for v in frame['pose']]).reshape(3, 4)
        return TRACKING_TO_ROOM @ pose[:, 3], TRACKING_TO_ROOM @ pose[:, :3]
    orientation = np.array([float(v) for v in frame['orientation']]).reshape(4, 4).T
    return np.array([float(v) for v in frame['position']]), orientation[:3, :3]


def pointer_ray(frame):
    position, orientation = controller_in_room(frame)
    world = frame.get('world', {})
    turn = rz(float(world.get('angle', 0.0)))
    translation = np.array([float(v) for v in world.get('translation', [0.0, 0.0, 0.0])])
    pointer = orientation @ TILT
    origin = turn @ (pointer @ POINTER_OFFSET + position) + translation
    direction = -(turn @ pointer)[:, 2]
    return origin, direction


def fade(colour, direction):
    if direction is None:
        return colour
    cosine = max(-1.0, min(1.0, float(direction[2]) / float(np.linalg.norm(direction.astype(np.float64)))))
    a = math.degrees(math.acos(cosine))
    if a >= 90.0:
        return colour
    f = min(1.0, 1.0 - (a - 20.0) * 0.014285714)
    r, g, b = colour
    return [int(r - r * f), int(g + (50 - g) * f), int(b - b * f)]


def aim(request):
    room = request['room']
    lo = [float(v) for v in room['min']]
    hi = [float(v) for v in room['max']]
    chairs = [np.array([float(v) for v in c]).reshape(4, 4).T for c in room.get('chairs', [])]
    table = int(room.get('tableMode', 0))
    accent = [int(v) for v in request['accent']]
    chair_colour = [int(v) for v in request['chair_colour']]
    start = request.get('start', {})
    phase = float(start.get('phase', 0.0))
    colour = [int(v) for v in start.get('colour', [0, 0, 0])]
    last_pulse = np.array([float(v) for v in start.get('last_pulse', [-100.0, -100.0, -100.0])])
    chosen = bool(start.get('chair_chosen', 0))
    hit = start.get('hit', [0.0, 0.0, 0.0])
    out = []
    for frame in request['frames']:
        origin, direction = pointer_ray(frame)
        ray_colour = colour
        lines, hit, phase, margin, unit = draw(origin, direction, frame['seconds'], phase, hit)
        target = np.array(hit, dtype=np.float64)
        chair = -1
        if table != 0:
            for i, c in enumerate(chairs):
                seat = c[:3, 3]
                if np.linalg.norm(seat - target) < 0.4:
                    target = seat.copy()
                    chair = i
                    chosen = True
                    break
                chosen = False
        found = hit != NO_CROSSING
        inside = found and lo[0] <= target[0] <= hi[0] and lo[1] <= target[1] <= hi[1]
        pulse = 0
        if np.linalg.norm(target - last_pulse) > 0.3:
            last_pulse = target.copy()
            pulse = 1
        colour = (chair_colour if chair >= 0 else accent) if inside else [100, 10, 10]
        colour = fade(colour, unit)
        x, y, z = [float(v) for v in target]
        h = z + 0.05
        cylinders = [[x + 0.2, y + 0.2, h, x - 0.2, y - 0.2, h], [x + 0.2, y - 0.2, h, x - 0.2, y + 0.2, h]]
        m = (lo[2] + hi[2]) * 0.5
        outline = [[hi[0], hi[1], hi[2] + 0.01], [hi[0], lo[1], m + 0.01], [lo[0], lo[1], lo[2] + 0.01],
                   [lo[0], hi[1], m + 0.01], [hi[0], hi[1], hi[2] + 0.01]]
        grid = []
        i = 0
        while lo[0] + 0.2 + 0.4 * i < hi[0]:
            u = lo[0] + 0.2 + 0.4 * i
            j = 0
            while lo[1] + 0.2 + 0.4 * j < hi[1]:
                v = lo[1] + 0.2 + 0.4 * j
                grid.append([u + 0.015, v, 0.01, u - 0.015, v, 0.01])
                grid.append([u, v + 0.015, 0.01, u, v - 0.015, 0.01])
                j += 1
            i += 1
        out.append({'origin': listed(origin), 'direction': listed(direction), 'lines': lines,
                    'ray_colour': ray_colour, 'hit': hit, 'target': listed(target), 'chair': chair,
                    'chair_chosen': int(chosen), 'valid': int(inside), 'colour': colour, 'pulse': pulse,
                    'cylinders': cylinders, 'outline': outline, 'grid': grid,
                    'margin': margin if math.isfinite(margin) else -1.0})
    return {'frames': out}


def arc_cases(request):
    cases = []
    for case in request.get('cases', []):
        lines, hit, phase, margin, _ = draw(case['origin'], case['direction'], case['seconds'], case['phase'],
                                            case.get('hit', [0.0, 0.0, 0.0]))
        cases.append({'name': case['name'], 'lines': lines, 'hit': hit, 'phase': phase,
                      'margin': margin if math.isfinite(margin) else -1.0})
    advances = []
    for case in request.get('advance', []):
        arc = Arc(case.get('hit', [0.0, 0.0, 0.0]))
        point = arc.advance(vec(case['point']), vec(case['velocity']), F(case['time']), int(case['steps']))
        advances.append({'name': case['name'], 'point': listed(point), 'hit': listed(arc.hit)})
    return {'cases': cases, 'advance': advances}


def release(request):
    cases = []
    for case in request['cases']:
        world = case['world']
        t = np.array([float(v) for v in world['translation']])
        head = rz(float(world['angle'])) @ np.array([float(v) for v in case['head']]) + t
        target = np.array([float(v) for v in case['target']])
        offset = target - head
        if int(case.get('chair', 0)):
            offset[2] = target[2] - head[2] + 1.2
        elif int(case['state']) == 2:
            offset[2] = target[2]
        else:
            offset[2] = 0.0
        cases.append({'name': case['name'], 'translation': listed(t + offset)})
    return {'cases': cases}


def finite(value):
    """The answer with every number that is not finite as null, so that
    any JSON reader takes it."""
    if isinstance(value, dict):
        return {k: finite(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [finite(v) for v in value]
    if isinstance(value, float) and not math.isfinite(value):
        return None
    return value


def unknown_as_nan(value):
    """Writers that cannot spell a NaN write null: it is read as one."""
    if isinstance(value, dict):
        return {k: unknown_as_nan(v) for k, v in value.items()}
    if isinstance(value, list):
        return [unknown_as_nan(v) for v in value]
    return math.nan if value is None else value


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ('arc', 'aim', 'release'):
        sys.exit(__doc__)
    with open(sys.argv[2]) as f:
        request = unknown_as_nan(json.load(f))
    answer = {'arc': arc_cases, 'aim': aim, 'release': release}[sys.argv[1]](request)
    json.dump(finite(answer), sys.stdout, allow_nan=False)
    sys.stdout.write('\n')


if __name__ == '__main__':
    main()
