#!/usr/bin/python3
"""The splash window of a process as the X server has it, read with
python-xlib on a connection of this script's own (DISPLAY).

The splash is the top-level window of class "SplashWindow" whose
_NET_WM_PID is the process's.

shown PID PNG [LEFT TOP WIDTH HEIGHT]
    Exactly one such window, mapped, override-redirect, without border, the
    picture's size, at the centre of the given work area (default: the
    whole screen; each halving truncated towards zero), 32 bits deep for an
    RGBA picture and 24 for an RGB one, and every pixel as XGetImage reads
    it equal to the picture PIL reads: blue, green, red and alpha with the
    colour premultiplied (integer division by 255) for RGBA, blue, green,
    red for RGB. Prints the top-left pixel as read ("top-left: B G R [A]").
absent PID
    No such window.

Prints what differs and exits 1, or prints OK.
"""
import sys

import numpy as np
from PIL import Image
from Xlib import X, display, error


def splash_windows(connection, pid):
    pid_atom = connection.intern_atom('_NET_WM_PID')
    found = []
    for window in connection.screen().root.query_tree().children:
        try:
            wm_class = window.get_wm_class()
            owner = window.get_full_property(pid_atom, X.AnyPropertyType)
        except error.BadWindow:
            continue  # gone meanwhile
        if wm_class and wm_class[1] == 'SplashWindow' and owner is not None and list(owner.value) == [pid]:
            found.append(window)
    return found


def towards_zero_half(value):
    return -((-value) // 2) if value < 0 else value // 2


def expected_pixels(path):
    picture = Image.open(path)
    if picture.mode == 'RGBA':
        rgba = np.asarray(picture, dtype=np.uint32)
        alpha = rgba[:, :, 3]
        premultiplied = [rgba[:, :, c] * alpha // 255 for c in (2, 1, 0)]
        return np.stack(premultiplied + [alpha], axis=2).astype(np.uint8), 32
    if picture.mode == 'RGB':
        return np.asarray(picture)[:, :, ::-1], 24
    sys.exit('the oracle takes RGB and RGBA pictures, not ' + picture.mode)


def shown(connection, pid, path, area):
    problems = []
    windows = splash_windows(connection, pid)
    if len(windows) != 1:
        return ['%d splash windows of process %d, not 1' % (len(windows), pid)]
    window = windows[0]
    expected, depth = expected_pixels(path)
    height, width = expected.shape[:2]
    attributes = window.get_attributes()
    geometry = window.get_geometry()
    if attributes.map_state != X.IsViewable:
        problems.append('not viewable (map state %d)' % attributes.map_state)
    if not attributes.override_redirect:
        problems.append('not override-redirect')
    if geometry.border_width != 0:
        problems.append('border %d' % geometry.border_width)
    if (geometry.width, geometry.height) != (width, height):
        problems.append('size %dx%d, picture %dx%d' % (geometry.width, geometry.height, width, height))
    if geometry.depth != depth:
        problems.append('depth %d, expected %d' % (geometry.depth, depth))
    if area is None:
        screen = connection.screen()
        area = (0, 0, screen.width_in_pixels, screen.height_in_pixels)
    left, top, area_width, area_height = area
    place = (left + towards_zero_half(area_width - width), top + towards_zero_half(area_height - height))
    if (geometry.x, geometry.y) != place:
        problems.append('at (%d, %d), expected (%d, %d) in the area %s' % (geometry.x, geometry.y, place[0],
                                                                           place[1], area))
    if problems:
        return problems
    # XGetImage takes only what lies on the screen: a picture wider or
    # taller than the screen is compared where it is on it.
    screen = connection.screen()
    x0, y0 = max(0, -geometry.x), max(0, -geometry.y)
    x1 = min(width, screen.width_in_pixels - geometry.x)
    y1 = min(height, screen.height_in_pixels - geometry.y)
    if x1 <= x0 or y1 <= y0:
        return ['the window is off the screen']
    image = window.get_image(x0, y0, x1 - x0, y1 - y0, X.ZPixmap, 0xFFFFFFFF)
    data = np.frombuffer(image.data, dtype=np.uint8)
    if data.size != (x1 - x0) * (y1 - y0) * 4:
        return ['%d image bytes for %dx%d pixels of 4 bytes' % (data.size, x1 - x0, y1 - y0)]
    if connection.display.info.image_byte_order != X.LSBFirst:
        data = data.reshape(-1, 4)[:, ::-1]
    read = data.reshape(y1 - y0, x1 - x0, 4)[:, :, :expected.shape[2]]
    expected = expected[y0:y1, x0:x1]
    wrong = np.argwhere(np.any(read != expected, axis=2))
    if wrong.size:
        y, x = wrong[0]
        problems.append('%d of %d pixels differ; first at (%d, %d): read %s, expected %s' % (
            len(wrong), read.shape[0] * read.shape[1], x + x0, y + y0, list(read[y, x]), list(expected[y, x])))
    elif (x0, y0) == (0, 0):
        print('top-left: ' + ' '.join(str(v) for v in read[0, 0]))
    return problems


def main():
    arguments = sys.argv[1:]
    if len(arguments) >= 1 and arguments[0] == 'absent' and len(arguments) == 2:
        count = len(splash_windows(display.Display(), int(arguments[1])))
        problems = ['%d splash windows of process %s are still there' % (count, arguments[1])] if count else []
    elif len(arguments) in (3, 7) and arguments[0] == 'shown':
        area = tuple(int(v) for v in arguments[3:7]) if len(arguments) == 7 else None
        problems = shown(display.Display(), int(arguments[1]), arguments[2], area)
    else:
        sys.exit(__doc__)
    for problem in problems:
        print(problem)
    if problems:
        sys.exit(1)
    print('OK')


if __name__ == '__main__':
    main()
