#!/usr/bin/python3
"""What the tablet screens of the hand-held tools should show, and how the
controller's "display" shows them in the eye: the FreeType model of the
text engine (tests/vfframework/scripts/text_oracle.py) on the typefaces and
styles that fonts.xml names, read here with ElementTree; the pointer tip
and a project's data coordinates in numpy; the display quad's pixels by the
numpy model of tests/toolchain/scripts/tools_oracle.py.

usage:
  screen_oracle.py screen REQUEST.json
      renders REQUEST's lines into a width x height picture cleared to
      "background" and writes it raw (RGBA8, rows from the top) to "out".
      REQUEST: {"fonts": fonts.xml, "fontFolder": folder of the typeface
        files, "width": 150, "height": 75, "dpi": 72,
        "background": [r, g, b, a], "out": path,
        "lines": [{"spans": [[text, "rrggbbaa" or null], ...],
                   "style": NAME, "position": [x, y], "local": bool,
                   "flags": the text engine's alignment bits, 0 unless
                   given}]}
      A span without a colour takes the base colour white; a span whose
      text is "\\n" is a line break. A style missing from fonts.xml is an
      error (exit 2), not the first style.
      Prints {"style": {NAME: [index, height]}, "markup": [text per line]}.
  screen_oracle.py coordinates REQUEST.json
      the coordinate tool's two lines for a controller pose: prints
      {"world": tip, "data": tip in data coordinates (when "project" is
      given), "lines": [spans of line 1, spans of line 2], "close": true when
      a value lies within 1e-3 of a rounding boundary of two decimals}.
      REQUEST: tools_oracle's "controller" and "world", "frame": "World"
      or "Object", "unit": the project's unit, and "project": {"position",
      "axis", "angle", "scale", "voxelSize", "isotropic"} (a data point d
      lies in the world at translate(position) rotate(axis, angle)
      scale(scale) scale(voxel scale) d; the voxel scale is 1 unless
      isotropic, then sqrt(w / mean(w)) with w = 1 / voxelSize^2).
  screen_oracle.py display REQUEST.json
      compares the eye pictures with the screen picture mapped onto the
      model's "display" quad. REQUEST: tools_oracle's request (width,
      height, near, far, world, head, eyes, controller), "models" (the
      shipped models' controller_models.json), "file", "screen" (raw RGBA8
      of the screen's buffer as GL holds it, rows from the bottom),
      "screenSize": [w, h], "eyesRaw": [raw RGBA8 per eye, rows from the
      bottom], "srgb": whether the eye's target encodes sRGB (the texel,
      filtered linearly, is written through the encoding), "tolerance".
      Prints per eye {"centre": {"pixel", "uv", "expected", "got"},
      "pixels": interior pixels, "uniform": n, "uniformMatching": m,
      "ink": k, "inkMatching": j, "flipped": how many of the ink pixels
      match the picture taken upside down, "mirrored": the same left to
      right}.
      Uniform pixels are those whose 4 x 4 texel neighbourhood is one
      colour within the tolerance: filtering and multisampling cannot
      change them. Ink pixels are every interior pixel where the expected
      colour is not black; they match within the tolerance when the eye
      shows the texel's filtered colour.
"""
import json
import math
import os
import re
import sys
import xml.etree.ElementTree as ElementTree

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, '..', '..', 'vfframework', 'scripts'))
sys.path.insert(0, HERE)
import text_oracle  # noqa: E402
import tools_oracle  # noqa: E402

POINTER_OFFSET = 0.07
LABEL = 'a0a010ff'


# --- fonts.xml ---------------------------------------------------------------
def read_fonts(path, folder):
    """The typefaces (four file paths each) and the styles, in file order.
    The file holds two top-level elements; they are read inside a root of
    our own."""
    with open(path, 'rb') as handle:
        text = handle.read().decode('utf-8')
    text = re.sub(r'^\s*<\?xml[^>]*\?>', '', text)
    root = ElementTree.fromstring('<fontsfile>' + text + '</fontsfile>')
    typefaces = []
    for typeface in root.iter('typeface'):
        files = []
        for slot in ('styleNone', 'styleBold', 'styleItalic', 'styleBoldItalic'):
            element = typeface.find(slot)
            value = element.get('value', '') if element is not None else ''
            files.append(os.path.join(folder, value) if value else '')
        typefaces.append(files)
    styles = []
    for style in root.iter('style'):
        def number(name):
            element = style.find(name)
            return int(element.get('value', '0')) if element is not None else 0
        styles.append([style.get('name', ''), number('height'), number('stroke'), number('shadow')])
    return typefaces, styles


def markup(spans):
    out = ''
    for text, colour in spans:
        if text == '\n':
            out += '<n>'
        elif colour:
            out += '<c#%s>%s</c>' % (colour, text)
        else:
            out += text
    return out


def render_screen(request):
    typefaces, styles = read_fonts(request['fonts'], request['fontFolder'])
    width, height = int(request.get('width', 150)), int(request.get('height', 75))
    session = {'typefaces': typefaces, 'styles': styles, 'dpi': int(request.get('dpi', 72)),
               'screen': [width, height]}
    model = text_oracle.Model(session)
    names = [s[0] for s in styles]
    found = {}
    texts = []
    for line in request['lines']:
        name = line['style']
        if name not in names:
            sys.stderr.write('screen_oracle.py: %s has no style "%s"\n' % (request['fonts'], name))
            sys.exit(2)
        index = names.index(name)
        found[name] = [index, styles[index][1]]
        text = markup(line['spans'])
        texts.append(text)
        model.build(text.encode('utf-8'), [255, 255, 255, 255], index, line['position'], int(line.get('flags', 0)),
                    bool(line.get('local', True)))
    picture = text_oracle.composite(model, request.get('background', [0, 0, 0, 255]))
    with open(request['out'], 'wb') as handle:
        handle.write(picture.tobytes())
    return {'style': found, 'markup': texts}


# --- the coordinate tool's readout --------------------------------------------
def turn_about(axis, angle):
    k = np.asarray(axis, dtype=np.float64)
    k = k / np.linalg.norm(k)
    cross = np.array([[0.0, -k[2], k[1]], [k[2], 0.0, -k[0]], [-k[1], k[0], 0.0]])
    return np.eye(3) + math.sin(angle) * cross + (1.0 - math.cos(angle)) * cross @ cross


def placement(project):
    scale = np.ones(3)
    if project.get('isotropic'):
        size = np.asarray(project['voxelSize'], dtype=np.float64)
        weights = 1.0 / (size * size)
        scale = np.sqrt(weights / weights.mean())
    m = np.eye(4)
    m[:3, :3] = turn_about(project['axis'], project['angle']) * float(project['scale'])
    m[:3, 3] = project['position']
    return m @ np.diag(np.append(scale, 1.0))


def world_tip(request):
    hand = tools_oracle.hand_matrix(request['controller'], request['world'])
    return (hand @ np.array([0.0, 0.0, -POINTER_OFFSET, 1.0]))[:3]


def near_boundary(values):
    """Whether two decimals of a value could come out either way between
    float32 and float64: within 1e-3 of a rounding boundary, or so near 0
    that the sign ("-0.00") depends on the last bit."""
    for v in values:
        scaled = abs(v) * 100.0
        if abs(scaled - math.floor(scaled) - 0.5) < 0.1 or abs(v) < 0.006:
            return True
    return False


def coordinates(request):
    tip = world_tip(request)
    out = {'world': tip.tolist()}
    shown = tip
    unit = 'm'
    if 'project' in request:
        data = np.linalg.solve(placement(request['project']), np.append(tip, 1.0))[:3]
        out['data'] = data.tolist()
        if request.get('frame') == 'Object':
            shown = data
            unit = request.get('unit', '')
    frame = 'World' if request.get('frame', 'World') == 'World' else 'Object'
    first = [['CoordSys: ', None], ['%s / %s' % (frame, unit), LABEL]]
    second = []
    for i, value in enumerate(shown):
        if i > 0:
            second.append(['\n', None])
        second.append(['%.2f' % value, LABEL])
    out['lines'] = [first, second]
    out['shown'] = [float(v) for v in shown]
    out['close'] = near_boundary(shown)
    return out


# --- the display in the eye ---------------------------------------------------
def srgb_encode(linear):
    linear = np.clip(linear, 0.0, 1.0)
    return np.where(linear <= 0.0031308, linear * 12.92, 1.055 * np.power(linear, 1.0 / 2.4) - 0.055)


def homography(source, target):
    """The projective map taking four 2-D points onto four others."""
    rows, rhs = [], []
    for (x, y), (u, v) in zip(source, target):
        rows.append([x, y, 1, 0, 0, 0, -u * x, -u * y])
        rhs.append(u)
        rows.append([0, 0, 0, x, y, 1, -v * x, -v * y])
        rhs.append(v)
    h = np.linalg.solve(np.array(rows, dtype=np.float64), np.array(rhs, dtype=np.float64))
    return np.append(h, 1.0).reshape(3, 3)


def bilinear(texture, s, t):
    """GL_LINEAR with clamping at the edges; s, t in texels (centres at
    k + 0.5), rows from the bottom."""
    h, w = texture.shape[:2]
    x, y = s - 0.5, t - 0.5
    x0, y0 = int(math.floor(x)), int(math.floor(y))
    fx, fy = x - x0, y - y0

    def texel(i, j):
        return texture[min(max(j, 0), h - 1), min(max(i, 0), w - 1)].astype(np.float64)
    return ((1 - fx) * (1 - fy) * texel(x0, y0) + fx * (1 - fy) * texel(x0 + 1, y0) +
            (1 - fx) * fy * texel(x0, y0 + 1) + fx * fy * texel(x0 + 1, y0 + 1))


def uniform_at(texture, s, t, tolerance):
    h, w = texture.shape[:2]
    i0, j0 = int(math.floor(s - 0.5)) - 1, int(math.floor(t - 0.5)) - 1
    block = texture[max(j0, 0):min(j0 + 4, h), max(i0, 0):min(i0 + 4, w)].astype(np.int32)
    if block.size == 0:
        return False
    spread = block.reshape(-1, block.shape[-1]).max(axis=0) - block.reshape(-1, block.shape[-1]).min(axis=0)
    return bool((spread <= tolerance).all())


def display(request):
    with open(request['models']) as f:
        models = json.load(f)
    name = request['file']
    nodes = tools_oracle.file_nodes(models, name)
    matrices = tools_oracle.node_matrices(request, nodes)
    node = models['models'][name]['nodes']['display']
    local = node['vertices_local']
    uvs = node['uv']
    sw, sh = request.get('screenSize', [150, 75])
    with open(request['screen'], 'rb') as f:
        screen = np.frombuffer(f.read(), dtype=np.uint8).reshape(sh, sw, 4)[:, :, :3]
    width, height = int(request['width']), int(request['height'])
    tolerance = float(request.get('tolerance', 8))
    srgb = bool(request.get('srgb', True))
    results = []
    for eye_index, eye_request in enumerate(request['eyes']):
        with open(request['eyesRaw'][eye_index], 'rb') as f:
            eye = np.frombuffer(f.read(), dtype=np.uint8).reshape(height, width, 4)[:, :, :3]
        vp = tools_oracle.eye_camera(request, eye_request)
        corners, corner_uv = [], []
        seen = set()
        for v, uv in zip(local, uvs):
            key = tuple(uv)
            if key in seen:
                continue
            seen.add(key)
            clip = vp @ matrices['display'] @ np.append(np.asarray(v, dtype=np.float64), 1.0)
            ndc = clip[:3] / clip[3]
            corners.append(((ndc[0] + 1) * 0.5 * width, (ndc[1] + 1) * 0.5 * height))
            corner_uv.append((float(uv[0]), float(uv[1])))
        to_uv = homography(corners, corner_uv)
        from_uv = homography(corner_uv, corners)

        def expected(u, v):
            value = bilinear(screen, u * sw, v * sh) / 255.0
            return np.rint((srgb_encode(value) if srgb else value) * 255.0)

        centre = from_uv @ np.array([0.5, 0.5, 1.0])
        cx, cy = int(math.floor(centre[0] / centre[2])), int(math.floor(centre[1] / centre[2]))
        # The pixel whose centre is nearest the quad's centre.
        centre_uv = to_uv @ np.array([cx + 0.5, cy + 0.5, 1.0])
        cu, cv = centre_uv[0] / centre_uv[2], centre_uv[1] / centre_uv[2]
        out = {'centre': {'pixel': [cx, cy], 'uv': [cu, cv], 'expected': expected(cu, cv).tolist(),
                          'got': eye[cy, cx].astype(int).tolist()},
               'uniform': 0, 'uniformMatching': 0, 'ink': 0, 'inkMatching': 0, 'flipped': 0, 'mirrored': 0,
               'pixels': 0}
        xs = [c[0] for c in corners]
        ys = [c[1] for c in corners]
        margin_u, margin_v = 2.0 / sw, 2.0 / sh
        for py in range(max(int(min(ys)), 0), min(int(max(ys)) + 1, height)):
            for px in range(max(int(min(xs)), 0), min(int(max(xs)) + 1, width)):
                q = to_uv @ np.array([px + 0.5, py + 0.5, 1.0])
                u, v = q[0] / q[2], q[1] / q[2]
                if not (margin_u < u < 1 - margin_u and margin_v < v < 1 - margin_v):
                    continue
                out['pixels'] += 1
                got = eye[py, px].astype(np.float64)
                want = expected(u, v)
                close = bool((np.abs(got - want) <= tolerance).all())
                if uniform_at(screen, u * sw, v * sh, tolerance):
                    out['uniform'] += 1
                    out['uniformMatching'] += int(close)
                if want.max() > 40:
                    out['ink'] += 1
                    out['inkMatching'] += int(close)
                    out['flipped'] += int((np.abs(got - expected(u, 1 - v)) <= tolerance).all())
                    out['mirrored'] += int((np.abs(got - expected(1 - u, v)) <= tolerance).all())
        results.append(out)
    return {'eyes': results}


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    command, path = sys.argv[1], sys.argv[2]
    with open(path, encoding='utf-8') as handle:
        request = json.load(handle)
    if command == 'screen':
        result = render_screen(request)
    elif command == 'coordinates':
        result = coordinates(request)
    elif command == 'display':
        result = display(request)
    else:
        sys.exit('screen_oracle.py: unknown command "%s"' % command)
    json.dump(result, sys.stdout)
    sys.stdout.write('\n')


if __name__ == '__main__':
    main()
