"""Fixtures of the audio player tests and the readers of what it plays.

The fixtures are made by sox, lame and the ffmpeg program. What OpenAL
Soft's wave writer recorded is read by soundfile and measured with numpy
(how long a tone is heard, and at what pitch) and by `sox FILE -n stat`;
the blocks the player handed over are compared with the source's samples
as soundfile reads them.

usage: player_oracle.py fixtures DIR
       player_oracle.py heard OUT.WAV
       player_oracle.py handed SOURCE RAW
"""
import os
import re
import subprocess
import sys

import numpy as np
import soundfile


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def fixtures(folder):
    os.makedirs(folder, exist_ok=True)
    p = lambda name: os.path.join(folder, name)
    run("sox", "-n", "-r", "48000", "-b", "16", "-c", "1", p("tone440.wav"), "synth", "2", "sine", "440", "vol", "0.5")
    run("sox", "-n", "-r", "48000", "-b", "16", "-c", "2", p("stereo.wav"), "synth", "1", "sine", "440", "sine", "660",
        "vol", "0.5")
    # 60 s whose tone steps up 10 Hz each second from 200 Hz, by sox piece by piece.
    pieces = []
    for second in range(60):
        piece = p("step%02d.wav" % second)
        run("sox", "-n", "-r", "48000", "-b", "16", "-c", "1", piece, "synth", "1", "sine", str(200 + 10 * second),
            "vol", "0.5")
        pieces.append(piece)
    run("sox", *pieces, p("steps.wav"))
    for piece in pieces:
        os.remove(piece)
    run("lame", "--quiet", "-b", "64", p("steps.wav"), p("steps.mp3"))
    os.remove(p("steps.wav"))
    # An MP3 with a cover picture: 1.5 s of 440 Hz.
    run("sox", "-n", "-r", "48000", "-b", "16", "-c", "1", p("short.wav"), "synth", "1.5", "sine", "440", "vol", "0.5")
    run("lame", "--quiet", "-b", "128", p("short.wav"), p("short.mp3"))
    ff = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y"]
    run(*ff, "-f", "lavfi", "-i", "color=c=red:size=16x16", "-frames:v", "1", p("cover.png"))
    run(*ff, "-i", p("short.mp3"), "-i", p("cover.png"), "-map", "0:a", "-map", "1:v", "-c", "copy", "-id3v2_version",
        "3", "-disposition:v", "attached_pic", p("cover.mp3"))


def heard(path):
    """rate, seconds heard (10 ms windows over a fifth of full scale's RMS
    of a half-scale tone), the pitch over what was heard, the pitch of the
    first 0.1 s heard, and sox's RMS amplitude of the whole file."""
    data, rate = soundfile.read(path, dtype="float64", always_2d=True)
    mono = data.mean(axis=1)
    window = rate // 100
    count = mono.size // window
    rms = np.sqrt((mono[: count * window].reshape(count, window) ** 2).mean(axis=1)) if count else np.zeros(0)
    loud = np.nonzero(rms > 0.05)[0]
    stat = subprocess.run(["sox", path, "-n", "stat"], capture_output=True, text=True).stderr
    match = re.search(r"RMS\s+amplitude:\s+([0-9.eE+-]+)", stat)
    sox_rms = float(match.group(1)) if match else -1.0
    if loud.size == 0:
        return "%d 0 0 0 %.6f" % (rate, sox_rms)
    first, last = loud[0] * window, (loud[-1] + 1) * window
    return "%d %.3f %.2f %.2f %.6f" % (rate, loud.size / 100.0, pitch(mono[first:last], rate),
                                        pitch(mono[first: first + rate // 10], rate), sox_rms)


def pitch(x, rate):
    spectrum = np.abs(np.fft.rfft(x * np.hanning(x.size), n=max(x.size, 8 * rate)))
    peak = int(np.argmax(spectrum[1:])) + 1
    a, b, c = np.log(spectrum[peak - 1: peak + 2] + 1e-12)
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    return (peak + offset) * rate / max(x.size, 8 * rate)


def handed(source, raw):
    """handed samples, the source's up to its last full block of 4800, and
    whether they are the same."""
    expected, _ = soundfile.read(source, dtype="int16")
    if expected.ndim > 1:
        expected = expected.mean(axis=1).astype(np.int16)
    full = (expected.size // 4800) * 4800
    got = np.fromfile(raw, dtype="<i2")
    same = got.size == full and np.array_equal(got, expected[:full])
    return "%d %d %s" % (got.size, full, "same" if same else "different")


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "fixtures":
        fixtures(args[0])
        print("ok")
    elif command == "heard":
        print(heard(args[0]))
    elif command == "handed":
        print(handed(args[0], args[1]))
    else:
        sys.exit("unknown command " + command)


main()
