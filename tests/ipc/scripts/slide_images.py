#!/usr/bin/python3
"""Slide pictures for the TV slide tests and what the room must show for
each, by PIL and numpy alone.

    slide_images.py cases DIR
        Writes DIR/<name>.png for every case and DIR/<name>.raw, the frame
        the room must hold: PIL's decoding flipped top to bottom (the
        raster's first row is the picture's bottom row) and placed in a
        3:2 frame of zeros, rows packed, channels as decoded (grey stays
        one channel, a palette becomes RGB, 16-bit grey keeps its high
        byte). Prints one line per case:
            <name> <width> <height> <channels> <frameWidth> <frameHeight> <x> <y>
        Cases the display cannot show print "<name> refused".
    slide_images.py quadrants PATH WIDTH HEIGHT
        A picture of four coloured quarters: red top left, green top right,
        blue bottom left, yellow bottom right, as a person sees it.
    slide_images.py cuts PNG COUNT SEED
        COUNT distinct lengths in 1 .. size-1, one line each: every length
        in the first 64 bytes and the last 24, the others drawn (seeded);
        "<length> refused" when PIL cannot decode the first <length> bytes,
        "<length> whole" when it decodes them to the whole picture, and
        "<length> partial" when it decodes them to something else.
    slide_images.py big PATH WIDTH HEIGHT
        A slide-like RGB picture (gradients, panels, a little noise).
    slide_images.py letterbox PATH REPEATS
        Times PIL's decoding plus numpy's letterbox of PATH in this
        process, REPEATS times; prints each time in seconds.
"""
import io
import random
import sys
import time

import numpy as np
from PIL import Image, ImageFile

ImageFile.LOAD_TRUNCATED_IMAGES = False


def frame_size(width, height):
    # The engine's float arithmetic: single precision, truncated.
    w = np.float32(width)
    h = np.float32(height)
    if w / h >= np.float32(1.5):
        return width, int(w * np.float32(0.6666667))
    return int(h * np.float32(1.5)), height


def letterbox(pixels):
    """The room's frame of a decoded picture (rows top first as PIL gives
    them): flipped top to bottom, then placed."""
    height, width = pixels.shape[:2]
    flipped = pixels[::-1]
    fw, fh = frame_size(width, height)
    x = (fw - width) // 2
    y = int(np.float32(fh - height) * np.float32(0.5))
    frame = np.zeros((fh, fw) + pixels.shape[2:], dtype=pixels.dtype)
    frame[y:y + height, x:x + width] = flipped
    return frame, x, y


def decoded(data):
    """What the room is given for a PNG's bytes, as numpy; None for a
    picture the display cannot take."""
    image = Image.open(io.BytesIO(data))
    image.load()
    if image.mode in ("I;16", "I;16B", "I"):
        values = np.asarray(image).astype(np.uint32)
        return (values >> 8).astype(np.uint8)
    if image.mode == "P":
        image = image.convert("RGBA" if "transparency" in image.info else "RGB")
    if image.mode == "1":
        image = image.convert("L")
    if image.mode not in ("L", "RGB", "RGBA"):
        return None
    return np.asarray(image)


def noise(rng, height, width, channels):
    shape = (height, width) if channels == 1 else (height, width, channels)
    return rng.integers(0, 256, shape, dtype=np.uint8)


def cases(folder):
    rng = np.random.default_rng(20240521)
    pictures = []
    for width, height in ((300, 200), (400, 200), (200, 200)):
        for mode, channels in (("RGB", 3), ("RGBA", 4)):
            picture = Image.fromarray(noise(rng, height, width, channels), mode)
            pictures.append((f"s{width}x{height}{mode.lower()}", picture))
    # Odd margins: the two sides of the frame differ by one row or column.
    pictures.append(("s401x200rgb", Image.fromarray(noise(rng, 200, 401, 3), "RGB")))
    pictures.append(("s199x200rgba", Image.fromarray(noise(rng, 200, 199, 4), "RGBA")))
    pictures.append(("s250x100grey", Image.fromarray(noise(rng, 100, 250, 1), "L")))
    palette = Image.fromarray(noise(rng, 120, 90, 1), "L").convert("P")
    palette.putpalette(list(rng.integers(0, 256, 768, dtype=np.uint8)))
    pictures.append(("s90x120palette", palette))
    deep = rng.integers(0, 65536, (64, 150), dtype=np.uint16)
    pictures.append(("s150x64grey16", Image.fromarray(deep.astype(np.uint16), "I;16")))
    pictures.append(("s120x80greyalpha", Image.fromarray(noise(rng, 80, 120, 2), "LA")))
    for name, image in pictures:
        path = f"{folder}/{name}.png"
        image.save(path, "PNG")
        with open(path, "rb") as source:
            pixels = decoded(source.read())
        if pixels is None:
            print(f"{name} refused")
            continue
        frame, x, y = letterbox(pixels)
        with open(f"{folder}/{name}.raw", "wb") as out:
            out.write(np.ascontiguousarray(frame).tobytes())
        channels = 1 if pixels.ndim == 2 else pixels.shape[2]
        print(name, pixels.shape[1], pixels.shape[0], channels, frame.shape[1], frame.shape[0], x, y)


def quadrants(path, width, height):
    pixels = np.zeros((height, width, 3), dtype=np.uint8)
    top, left = height // 2, width // 2
    pixels[:top, :left] = (255, 0, 0)
    pixels[:top, left:] = (0, 255, 0)
    pixels[top:, :left] = (0, 0, 255)
    pixels[top:, left:] = (255, 255, 0)
    Image.fromarray(pixels, "RGB").save(path, "PNG")


def cuts(path, count, seed):
    with open(path, "rb") as source:
        data = source.read()
    whole = decoded(data)
    # Every length within the signature, the header and the last chunks
    # (where a cut leaves the image data whole), the rest drawn at random.
    edges = set(range(1, min(65, len(data)))) | set(range(max(1, len(data) - 24), len(data)))
    rest = [n for n in range(1, len(data)) if n not in edges]
    drawn = random.Random(seed).sample(rest, max(0, min(count - len(edges), len(rest))))
    lengths = sorted(edges | set(drawn))[:count]
    for length in lengths:
        try:
            pixels = decoded(data[:length])
        except Exception:  # every refusal of PIL's, whatever its kind
            print(length, "refused")
            continue
        same = pixels is not None and pixels.shape == whole.shape and bool((pixels == whole).all())
        print(length, "whole" if same else "partial")


def big(path, width, height):
    rng = np.random.default_rng(7)
    y, x = np.mgrid[0:height, 0:width]
    pixels = np.zeros((height, width, 3), dtype=np.uint8)
    pixels[..., 0] = (x * 255 // max(width - 1, 1)).astype(np.uint8)
    pixels[..., 1] = (y * 255 // max(height - 1, 1)).astype(np.uint8)
    pixels[..., 2] = 96
    for _ in range(40):
        x0, y0 = int(rng.integers(0, width - 200)), int(rng.integers(0, height - 100))
        pixels[y0:y0 + int(rng.integers(50, 400)), x0:x0 + int(rng.integers(100, 800))] = rng.integers(0, 256, 3)
    speckle = rng.integers(0, 8, (height, width, 3), dtype=np.uint8)
    Image.fromarray(pixels + speckle, "RGB").save(path, "PNG")


def time_letterbox(path, repeats):
    for _ in range(repeats):
        start = time.perf_counter()
        with open(path, "rb") as source:
            pixels = decoded(source.read())
        frame, _, _ = letterbox(pixels)
        np.ascontiguousarray(frame)
        print(f"{time.perf_counter() - start:.6f}", flush=True)


def main():
    command = sys.argv[1]
    if command == "cases":
        cases(sys.argv[2])
    elif command == "quadrants":
        quadrants(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif command == "cuts":
        cuts(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif command == "big":
        big(sys.argv[2], int(sys.argv[3]), int(sys.argv[4]))
    elif command == "letterbox":
        time_letterbox(sys.argv[2], int(sys.argv[3]))
    else:
        sys.exit(f"unknown command {command}")


if __name__ == "__main__":
    main()
