#!/usr/bin/python3
"""PIL's side of the whiteboard frame bench: the same 10 segments drawn with
ImageDraw on an image of the canvas's size, and the image's bytes taken
for the upload (which the bench times itself with glTexSubImage2D).

  whiteboard_pil_peer.py WIDTH HEIGHT REPETITIONS x0 y0 x1 y1 ... x10 y10

Prints the median milliseconds of one frame's drawing and bytes.
"""
import statistics
import sys
import time

from PIL import Image, ImageDraw


def main(argv):
    width, height, repetitions = int(argv[1]), int(argv[2]), int(argv[3])
    numbers = [int(v) for v in argv[4:]]
    points = list(zip(numbers[0::2], numbers[1::2]))
    image = Image.new("RGBA", (width, height), (255, 255, 255, 255))
    draw = ImageDraw.Draw(image)
    colour = (232, 156, 56, 255)
    times = []
    for _ in range(repetitions):
        start = time.perf_counter()
        for a, b in zip(points, points[1:]):
            # A pen of radius 1: three texels wide.
            draw.line([a, b], fill=colour, width=3)
        data = image.tobytes()
        times.append(time.perf_counter() - start)
        assert len(data) == width * height * 4
    print(statistics.median(times) * 1000.0)


if __name__ == "__main__":
    main(sys.argv)
