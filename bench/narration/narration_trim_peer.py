#!/usr/bin/python3
"""The peer of narrationtrim_bench: the trim done by hand, timed: the
records up to END with their times moved back by START (struct, as the
narration tests' oracle cuts streams) and the audio cut to the same span
with a half-second linear fade by the ffmpeg program.

  narration_trim_peer.py STREAM AUDIO OUT_FOLDER START END REPETITIONS

Prints the median milliseconds of the repetitions and nothing else.
"""
import os
import statistics
import struct
import subprocess
import sys
import time


def trim_stream(stream, start, end):
    out, pos = bytearray(), 0
    while pos < len(stream):
        t, n = struct.unpack_from("<dI", stream, pos)
        if t > end:
            break
        out += struct.pack("<dI", max(t - start, 0.0), n) + stream[pos + 12:pos + 12 + n]
        pos += 12 + n
    return bytes(out)


def main(argv):
    stream_path, audio, folder = argv[1], argv[2], argv[3]
    start, end, repetitions = float(argv[4]), float(argv[5]), int(argv[6])
    times = []
    for _ in range(repetitions):
        began = time.perf_counter()
        with open(stream_path, "rb") as f:
            cut = trim_stream(f.read(), start, end)
        with open(os.path.join(folder, "peer-stream.bin"), "wb") as f:
            f.write(cut)
        subprocess.run(["ffmpeg", "-v", "quiet", "-y", "-i", audio, "-af",
                        "atrim=start=%.2f:end=%.2f,afade=t=out:st=%.2f:d=0.50" % (start, end, end - 0.5),
                        "-ac", "1", "-ar", "48000", "-c:a", "pcm_s16le", os.path.join(folder, "peer.wav")],
                       check=True)
        times.append((time.perf_counter() - began) * 1000.0)
    print("%.3f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
