"""The voice detector's fixture: 1 s of digital silence, one word spoken by
espeak-ng, then 1 s of pink noise whose peaks reach -40 dBFS, 16-bit mono at
48000 Hz: vad_fixture.py OUT.wav."""

import os
import subprocess
import sys
import tempfile

import numpy
import scipy.signal
import soundfile

RATE = 48000


def pink(count, seed=7):
    white = numpy.random.default_rng(seed).standard_normal(count + 4800)
    # Paul Kellet's economy filter: -3 dB per octave.
    b = [0.049922035, -0.095993537, 0.050612699, -0.004408786]
    a = [1, -2.494956002, 2.017265875, -0.522189400]
    noise = scipy.signal.lfilter(b, a, white)[4800:]
    return noise / numpy.max(numpy.abs(noise)) * 10 ** (-40 / 20)


def main():
    out = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        spoken = os.path.join(folder, "word.wav")
        subprocess.run(["espeak-ng", "-w", spoken, "microscope"], check=True)
        word, rate = soundfile.read(spoken, dtype="float64")
    if word.ndim > 1:
        word = word[:, 0]
    count = int(round(len(word) * RATE / rate))
    word = numpy.interp(numpy.arange(count) * rate / RATE, numpy.arange(len(word)), word)
    clip = numpy.concatenate([numpy.zeros(RATE), word, pink(RATE)])
    soundfile.write(out, numpy.round(clip * 32767).astype(numpy.int16), RATE, subtype="PCM_16")


if __name__ == "__main__":
    main()
