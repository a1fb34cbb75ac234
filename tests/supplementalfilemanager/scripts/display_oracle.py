"""Oracle of the room display's supplemental pictures, with PIL and numpy.

  make REQUEST.json    writes the pictures and files of a library tree:
                       {"base": folder, "files": [{"path": p, "kind":
                       "png"|"pngheader"|"bytes", "width", "height", "mode",
                       "seed",
                       "size"}], "index": [[entry path, place], ...]}
                       and, when "index" is given, the library's index
                       "supplementalLibrary.json" beside "supplemental".
  canvas REQUEST.json  {"cases": [{"source": png, "shown": raw file,
                       "width", "height", "channels"}]}: the canvas the
                       display must show for the source (decoded by PIL,
                       rows bottom-up, centred on 3:2 with zero bands)
                       against the raw canvas rows; answers per case the
                       model's size, its band widths and the differing
                       bytes (-1 when the sizes differ).
  card REQUEST.json    {"cases": [{"card": png, "published": png}]}: the
                       published picture (PIL) against the card picture
                       resized to 640 x 360 by nearest samples at voxel
                       centres (single precision) and shown upright.
"""
import json
import os
import struct
import subprocess
import sys
import zlib

import numpy as np
from PIL import Image


def pseudo(shape, seed):
    rng = np.random.default_rng(seed)
    return rng.integers(0, 256, size=shape, dtype=np.uint8)


def make(request):
    base = request["base"]
    for entry in request["files"]:
        full = os.path.join(base, entry["path"])
        os.makedirs(os.path.dirname(full), exist_ok=True)
        if entry["kind"] == "png":
            mode = entry.get("mode", "RGB")
            channels = {"L": 1, "RGB": 3, "RGBA": 4}[mode]
            shape = (entry["height"], entry["width"]) + ((channels,) if channels > 1 else ())
            Image.fromarray(pseudo(shape, entry.get("seed", 1)), mode).save(full)
        elif entry["kind"] == "clip":
            # A second of a test source by the ffmpeg program; the seed
            # picks the source, so that clips differ from their first picture.
            source = ["testsrc", "testsrc2", "smptebars", "rgbtestsrc"][(entry.get("seed", 1) - 1) % 4]
            subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "%s=size=64x48:rate=30:duration=1" % source, "-c:v", "libx264", "-preset", "ultrafast",
                            "-pix_fmt", "yuv420p", full], check=True)
        elif entry["kind"] == "pngheader":
            # A valid PNG whose header claims width x height RGB pixels over
            # a few bytes of image data.
            def chunk(tag, data):
                return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
            with open(full, "wb") as out:
                out.write(b"\x89PNG\r\n\x1a\n" +
                          chunk(b"IHDR", struct.pack(">IIBBBBB", entry["width"], entry["height"], 8, 2, 0, 0, 0)) +
                          chunk(b"IDAT", zlib.compress(b"\0" * 64)) + chunk(b"IEND", b""))
        else:
            rng = np.random.default_rng(entry.get("seed", 1))
            with open(full, "wb") as out:
                out.write(rng.integers(0, 256, size=entry["size"], dtype=np.uint8).tobytes())
    if "index" in request:
        with open(os.path.join(base, "supplementalLibrary.json"), "w") as out:
            json.dump([{"path": p, "index": i} for p, i in request["index"]], out)
    return {"ok": True}


def canvas_size(w, h):
    if np.float32(w) / np.float32(h) >= np.float32(1.5):
        return w, int(np.float32(w) * np.float32(0.6666667))
    return int(np.float32(h) * np.float32(1.5)), h


def model_canvas(source):
    image = Image.open(source)
    if image.mode not in ("L", "RGB", "RGBA"):
        image = image.convert("RGB")
    pixels = np.asarray(image)
    if pixels.ndim == 2:
        pixels = pixels[:, :, None]
    h, w, c = pixels.shape
    cw, ch = canvas_size(w, h)
    canvas = np.zeros((ch, cw, c), dtype=np.uint8)
    x = (cw - w) // 2
    y = int(np.float32(ch - h) * np.float32(0.5))
    # The display's rows go bottom-up.
    canvas[y:y + h, x:x + w] = pixels[::-1]
    return canvas, x, y


def canvas(request):
    out = []
    for case in request["cases"]:
        model, x, y = model_canvas(case["source"])
        answer = {"width": model.shape[1], "height": model.shape[0], "left": x, "bottom": y}
        raw = np.fromfile(case["shown"], dtype=np.uint8)
        shape = (case["height"], case["width"], case["channels"])
        if shape != model.shape or raw.size != model.size:
            answer["differing"] = -1
        else:
            answer["differing"] = int(np.count_nonzero(raw.reshape(shape) != model))
        out.append(answer)
    return {"cases": out}


def nearest(n, m):
    k = np.arange(m, dtype=np.float32)
    position = np.float32(n) / np.float32(m) * (k + np.float32(0.5))
    return np.clip(position.astype(np.int64), 0, n - 1)


def card(request):
    out = []
    for case in request["cases"]:
        source = np.asarray(Image.open(case["card"]).convert("RGB"))
        h, w, _ = source.shape
        model = source[nearest(h, 360)][:, nearest(w, 640)]
        published = Image.open(case["published"])
        got = np.asarray(published.convert("RGB"))
        answer = {"width": published.size[0], "height": published.size[1], "mode": published.mode}
        answer["differing"] = -1 if got.shape != model.shape else int(np.count_nonzero(got != model))
        out.append(answer)
    return {"cases": out}


def main(argv):
    with open(argv[2]) as f:
        request = json.load(f)
    command = {"make": make, "canvas": canvas, "card": card}[argv[1]]
    print(json.dumps(command(request)))


if __name__ == "__main__":
    main(sys.argv)
