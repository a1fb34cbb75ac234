#!/usr/bin/python3
"""The peer of narrationconversion_bench: an old narration's conversion done
by hand, timed: the records walked with struct as the narration tests'
oracle walks them, the narrator's voice items (type 400, user 0) taken out
of the stream (a record left empty goes), their samples joined and encoded
to MP3 by the ffmpeg program.

  narration_conversion_peer.py STREAM OUT_FOLDER RATE REPETITIONS

Prints the median milliseconds of the repetitions and nothing else.
"""
import os
import statistics
import struct
import subprocess
import sys
import time


def convert(stream):
    out, voice, pos = bytearray(), bytearray(), 0
    while pos < len(stream):
        t, n = struct.unpack_from("<dI", stream, pos)
        packet, kept, at = stream[pos + 12:pos + 12 + n], bytearray(), 0
        while at < len(packet):
            item, user = struct.unpack_from("<Ii", packet, at)
            if item == 400 and user == 0:
                length = struct.unpack_from("<i", packet, at + 16)[0]
                voice += packet[at + 20:at + 20 + length]
                at += 20 + length
            elif item == 400:
                length = struct.unpack_from("<i", packet, at + 16)[0]
                kept += packet[at:at + 20 + length]
                at += 20 + length
            else:  # the bench's other items: a type and one int32
                kept += packet[at:at + 8]
                at += 8
        if kept:
            out += struct.pack("<dI", t, len(kept)) + kept
        pos += 12 + n
    return bytes(out), bytes(voice)


def main(argv):
    stream_path, folder, rate, repetitions = argv[1], argv[2], int(argv[3]), int(argv[4])
    times = []
    for _ in range(repetitions):
        began = time.perf_counter()
        with open(stream_path, "rb") as f:
            stream, voice = convert(f.read())
        with open(os.path.join(folder, "peer-stream.bin"), "wb") as f:
            f.write(stream)
        subprocess.run(["ffmpeg", "-v", "quiet", "-y", "-f", "s16le", "-ar", str(rate), "-ac", "1", "-i", "-",
                        "-c:a", "libmp3lame", os.path.join(folder, "peer.mp3")], input=voice, check=True)
        times.append((time.perf_counter() - began) * 1000.0)
    print("%.3f" % statistics.median(times))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
