"""What the teleprompter should show and where, modelled independently.

Usage: teleprompter_model.py COMMAND request.json

  text       {"text": hex, "style": name, "fonts": fonts.xml}
             -> {"wrapped": hex, "size": [w, h], "extent": e}: the text
             wrapped at 580 pixels and measured at 144 dpi in the named
             style, by the FreeType model of the text engine
             (tests/vfframework/scripts/text_oracle.py)
  billboard  {"position": P, "head": h, "single": bool, "height": pixels}
             -> {"corners": [[x, y, z] x 3]}: the panel's three corners
             turned toward the head (numpy)
  read       {"path": raw RGBA rows from the bottom, "width": w, "height": h}
             -> {"lines": [...]}: what tesseract reads on the picture, line
             by line (written beside it as PNG, inverted)
  eye_read   {"path": raw RGBA rows from the bottom, "width": w, "height": h,
             "corners": [[x, y] x 4] as for panel}
             -> {"lines": [...]}: what tesseract reads on the panel warped
             upright from its projected corners (PIL) and inverted
  panel      {"without": raw RGBA, "with": raw RGBA, "width": w, "height": h,
             "corners": [[x, y] x 4] in pixels, in the order of the panel's
             corners (lower left, lower right, upper left, upper right)}
             -> {"outside": n, "inside": n, "unchanged": n}: the pixels the
             panel changed outside its projected quad grown by 2 pixels, and
             those of the quad shrunk by 12 % about its centre (away from
             the rounded corners) and how many of them it left as they were,
             and the pixels within 0.04 of a corner on both panel axes
             ("corners") and how many of them it changed; white pixels in
             the panel's upper 40 % ("ink_top") and lower 40 % ("ink_bottom")
  config     {"path": config.xml, "name": key}
             -> {"value": [x, y, z]} read with xml.etree
"""
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
TEXT_ORACLE = os.path.join(HERE, "..", "..", "vfframework", "scripts", "text_oracle.py")
FACES = "/usr/share/fonts/truetype/dejavu/"


def style_of(fonts, name):

    # fonts.xml holds two top-level elements; read it as a fragment.
    with open(fonts, encoding="utf-8") as f:
        body = f.read()
    body = body[body.index("?>") + 2:] if body.startswith("<?xml") else body
    root = ET.fromstring("<root>" + body + "</root>")
    for style in root.find("styles").findall("style"):
        if style.get("name") == name:
            return [name, int(style.find("height").get("value")), int(style.find("stroke").get("value")),
                    int(style.find("shadow").get("value"))]
    raise SystemExit("no style %r in %s" % (name, fonts))


def text(request):
    style = style_of(request["fonts"], request["style"])
    faces = [FACES + f for f in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                                 "DejaVuSans-BoldOblique.ttf")]
    session = {"typefaces": [faces], "styles": [style], "dpi": 144, "screen": [600, 400],
               "ops": [{"op": "wrap", "text": request["text"], "maxWidth": 580, "style": 0}]}
    wrapped = run_oracle(session)[0]["text"]
    session["ops"] = [{"op": "measure", "text": wrapped, "style": 0}]
    measured = run_oracle(session)[0]
    return {"wrapped": wrapped, "size": measured["size"], "extent": measured["extent"]}


def run_oracle(session):
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "session.json")
        with open(path, "w", encoding="utf-8") as f:
            json.dump(session, f)
        run = subprocess.run([sys.executable, TEXT_ORACLE, path], capture_output=True, text=True, check=True)
    return json.loads(run.stdout)["results"]


def billboard(request):
    p = np.array(request["position"], dtype=np.float64)
    f = np.array(request["head"], dtype=np.float64) - p
    f /= np.linalg.norm(f)
    r = np.array([-f[1], f[0], 0.0])
    r /= np.linalg.norm(r)
    u = np.cross(f, r)
    u /= np.linalg.norm(u)
    if request["single"]:
        u *= request["height"] * 0.0025
    r *= 0.6666667
    u *= 0.5
    corners = [p - u - r, p + r - u, p + u - r]
    return {"corners": [c.tolist() for c in corners]}


def read(request):
    from PIL import Image, ImageOps
    raw = np.fromfile(request["path"], dtype=np.uint8).reshape(request["height"], request["width"], 4)
    picture = Image.fromarray(np.ascontiguousarray(raw[::-1, :, :3]))
    png = os.path.splitext(request["path"])[0] + ".png"
    # Dark ink on white: tesseract reads light text on black unreliably.
    ImageOps.invert(ImageOps.grayscale(picture)).save(png)
    run = subprocess.run(["tesseract", png, "-", "--psm", "6"], capture_output=True, text=True, check=True)
    return {"lines": [line.strip() for line in run.stdout.splitlines() if line.strip()]}


def eye_read(request):
    """Tesseract's lines of the panel as an eye shows it: the eye's picture
    (rows from the bottom) warped from the panel's projected corners [ll,
    lr, ul, ur] (pixels, y up) onto an upright rectangle, dark ink on white."""
    from PIL import Image, ImageOps
    w, h = request["width"], request["height"]
    raw = np.fromfile(request["path"], dtype=np.uint8).reshape(h, w, 4)
    picture = Image.fromarray(np.ascontiguousarray(raw[::-1, :, :3]))
    out_w, out_h = 1200, 800
    ll, lr, ul, ur = (np.array([c[0], h - c[1]], dtype=np.float64) for c in request["corners"])
    # The homography from the rectangle's corners to the picture's, as
    # PIL's perspective transform wants its eight coefficients.
    targets = [(0, out_h), (out_w, out_h), (0, 0), (out_w, 0)]
    rows, rhs = [], []
    for (x, y), (sx, sy) in zip(targets, (ll, lr, ul, ur)):
        rows.append([x, y, 1, 0, 0, 0, -sx * x, -sx * y])
        rows.append([0, 0, 0, x, y, 1, -sy * x, -sy * y])
        rhs += [sx, sy]
    coefficients = np.linalg.solve(np.array(rows, dtype=np.float64), np.array(rhs, dtype=np.float64))
    upright = picture.transform((out_w, out_h), Image.Transform.PERSPECTIVE, tuple(coefficients),
                                Image.Resampling.BICUBIC)
    upright = ImageOps.invert(ImageOps.grayscale(upright))
    png = os.path.splitext(request["path"])[0] + ".png"
    upright.save(png)
    run = subprocess.run(["tesseract", png, "-", "--psm", "6"], capture_output=True, text=True, check=True)
    return {"lines": [line.strip() for line in run.stdout.splitlines() if line.strip()]}


def panel(request):
    w, h = request["width"], request["height"]
    without = np.fromfile(request["without"], dtype=np.uint8).reshape(h, w, 4)[:, :, :3].astype(int)
    with_ = np.fromfile(request["with"], dtype=np.uint8).reshape(h, w, 4)[:, :, :3].astype(int)
    changed = np.abs(with_ - without).max(axis=2) > 8
    ll, lr, ul, ur = (np.array(c, dtype=np.float64) for c in request["corners"])
    polygon = np.array([ll, lr, ur, ul])
    centre = polygon.mean(axis=0)
    ys, xs = np.mgrid[0:h, 0:w]
    points = np.stack([xs + 0.5, ys + 0.5], axis=-1)

    def inside(poly, grow):
        # Signed distance to each edge of the convex polygon, either turning.
        d = []
        for i in range(4):
            a, b = poly[i], poly[(i + 1) % 4]
            edge = b - a
            normal = np.array([-edge[1], edge[0]]) / np.linalg.norm(edge)
            d.append((points - a) @ normal)
        d = np.stack(d)
        return np.all(d >= -grow, axis=0) | np.all(d <= grow, axis=0)

    grown = inside(polygon, 2.0)
    shrunk = inside(centre + (polygon - centre) * 0.88, 0.0)
    # Panel coordinates (s along the bottom edge, t up the left one) of each
    # pixel, as the near-frontal quad's affine map gives them: the corners
    # are rounded off, so within 0.04 of a corner on both axes nothing shows.
    basis = np.stack([lr - ll, ul - ll], axis=1)
    st = (points - ll) @ np.linalg.inv(basis).T
    near = np.minimum(st, 1.0 - st)
    # The script's white text, in the panel's upper or lower part.
    ink = with_.min(axis=2) > 200
    inner = np.all((st > 0) & (st < 1), axis=-1)
    cut = np.all((near > 0.005) & (near < 0.04), axis=-1) & np.all((st > 0) & (st < 1), axis=-1)
    return {"outside": int((changed & ~grown).sum()), "inside": int(shrunk.sum()),
            "unchanged": int((shrunk & ~changed).sum()), "corners": int(cut.sum()),
            "corners_changed": int((cut & changed).sum()),
            "ink_top": int((ink & inner & (st[..., 1] > 0.6)).sum()),
            "ink_bottom": int((ink & inner & (st[..., 1] < 0.4)).sum())}


def config(request):
    root = ET.parse(request["path"]).getroot()
    for node in root.iter():
        if node.get("name") == request["name"]:
            return {"value": [float(v) for v in node.get("value").split()]}
    raise SystemExit("no %r in %s" % (request["name"], request["path"]))


def main():
    command = sys.argv[1]
    with open(sys.argv[2], encoding="utf-8") as f:
        request = json.load(f)
    answer = {"text": text, "billboard": billboard, "read": read, "eye_read": eye_read, "panel": panel, "config": config}[command](request)
    print(json.dumps(answer))


if __name__ == "__main__":
    main()
