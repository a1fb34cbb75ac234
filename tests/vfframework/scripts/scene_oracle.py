#!/usr/bin/python3
"""Expected per-object uniforms of a drawn render proxy, computed with numpy.

Usage: scene_oracle.py NAME=v,v,... ...

Inputs: eye, target, up (camera), fovy (degrees), aspect, near, far, and the
transforms of a root and its child as translate (3), axis (3), angle
(degrees), scale (3): root_t, root_axis, root_angle, root_s, child_t,
child_axis, child_angle, child_s; colour (sRGB RGBA). The world matrix is
root x child, each T x R x S.

Prints one line per uniform, "name v v ...", matrices column by column as
OpenGL returns them: u_VP, u_W, u_WVP, u_IWVP, u_eyePosition, u_color.
The camera is built here from its definition (look-at and a symmetric
perspective frustum), independently of the engine.
"""
import sys

import numpy as np


def normalise(v):
    return v / np.linalg.norm(v)


def look_at(eye, target, up):
    eye, target, up = (np.asarray(v, dtype=np.float64) for v in (eye, target, up))
    f = normalise(target - eye)
    s = normalise(np.cross(f, up))
    u = np.cross(s, f)
    m = np.identity(4)
    m[0, :3], m[1, :3], m[2, :3] = s, u, -f
    m[:3, 3] = -m[:3, :3] @ eye
    return m


def perspective(fovy_degrees, aspect, near, far):
    f = 1.0 / np.tan(np.radians(fovy_degrees) / 2.0)
    m = np.zeros((4, 4))
    m[0, 0] = f / aspect
    m[1, 1] = f
    m[2, 2] = (far + near) / (near - far)
    m[2, 3] = 2.0 * far * near / (near - far)
    m[3, 2] = -1.0
    return m


def trs(t, axis, angle_degrees, s):
    a = normalise(axis)
    k = np.array([[0, -a[2], a[1]], [a[2], 0, -a[0]], [-a[1], a[0], 0]])
    theta = np.radians(angle_degrees)
    r = np.identity(3) + np.sin(theta) * k + (1 - np.cos(theta)) * (k @ k)
    m = np.identity(4)
    m[:3, :3] = r @ np.diag(s)
    m[:3, 3] = t
    return m


def main():
    values = {}
    for argument in sys.argv[1:]:
        name, text = argument.split('=', 1)
        values[name] = np.array([float(x) for x in text.split(',')])
    scalar = lambda name: float(values[name][0])  # noqa: E731
    view = look_at(values['eye'], values['target'], values['up'])
    projection = perspective(scalar('fovy'), scalar('aspect'), scalar('near'), scalar('far'))
    world = trs(values['root_t'], values['root_axis'], scalar('root_angle'), values['root_s']) @ \
        trs(values['child_t'], values['child_axis'], scalar('child_angle'), values['child_s'])
    vp = projection @ view
    wvp = vp @ world
    colour = values['colour'].copy()
    colour[:3] = colour[:3] ** 2.2
    eye = (np.linalg.inv(view) @ np.array([0.0, 0.0, 0.0, 1.0]))[:3]
    out = [('u_VP', vp), ('u_W', world), ('u_WVP', wvp), ('u_IWVP', np.linalg.inv(wvp)),
           ('u_eyePosition', eye), ('u_color', colour)]
    for name, value in out:
        flat = value.flatten(order='F') if value.ndim == 2 else value
        print(name, ' '.join('%.9g' % x for x in flat))


if __name__ == '__main__':
    main()
