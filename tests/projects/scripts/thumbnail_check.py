"""Checks a library thumbnail against Pillow: the entry's text is Base64
of a PNG, 135 x 135 RGB, within 8 levels per sample of Pillow's bicubic
resize of the captured picture (the two resize filters differ slightly).

"THUMBNAIL_TEXT_FILE PICTURE_FILE WIDTH HEIGHT": the picture is the
capture's RGB8 bytes, rows of WIDTH * 3 bytes padded to a multiple of 4, the
first row at the bottom of the picture. Prints "ok" or what differs."""
import base64
import io
import sys

import numpy as np
from PIL import Image


def main():
    text_file, picture_file, width, height = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    with open(text_file) as f:
        text = f.read()
    png = base64.b64decode(text, validate=True)
    if not png.startswith(b"\x89PNG\r\n\x1a\n"):
        sys.exit("the thumbnail is not a PNG")
    thumbnail = Image.open(io.BytesIO(png))
    thumbnail.load()
    if thumbnail.size != (135, 135) or thumbnail.mode != "RGB":
        sys.exit("the thumbnail is %s %s, not 135 x 135 RGB" % (thumbnail.size, thumbnail.mode))
    stride = (width * 3 + 3) // 4 * 4
    raw = np.frombuffer(open(picture_file, "rb").read(), dtype=np.uint8)
    rows = raw[: stride * height].reshape(height, stride)[:, : width * 3].reshape(height, width, 3)
    picture = Image.fromarray(np.ascontiguousarray(rows[::-1]), "RGB")
    expected = np.asarray(picture.resize((135, 135), Image.BICUBIC), dtype=np.int32)
    got = np.asarray(thumbnail, dtype=np.int32)
    worst = int(np.abs(got - expected).max())
    if worst > 8:
        y, x, c = np.unravel_index(int(np.abs(got - expected).argmax()), got.shape)
        sys.exit("sample (%d, %d, %d) is %d where Pillow has %d" % (x, y, c, got[y, x, c], expected[y, x, c]))
    print("ok")


if __name__ == "__main__":
    main()
