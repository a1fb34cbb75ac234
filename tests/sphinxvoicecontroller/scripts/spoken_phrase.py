#!/usr/bin/python3
"""Speaks a phrase with espeak-ng and makes what the spoken-command test
feeds and registers:

  spoken_phrase.py FOLDER NAME PHRASE
      FOLDER/NAME.wav   espeak-ng's own WAV of the phrase (its own rate)
      FOLDER/NAME.pcm   the same voice at 48000 Hz, 16-bit mono samples
                        (little-endian), as the voice recorder takes it
"""
import os
import subprocess
import sys
import wave

import numpy


def main():
    folder, name, phrase = sys.argv[1:4]
    wav = os.path.join(folder, name + ".wav")
    subprocess.run(["espeak-ng", "-w", wav, phrase], check=True)
    with wave.open(wav, "rb") as clip:
        rate = clip.getframerate()
        samples = numpy.frombuffer(clip.readframes(clip.getnframes()), dtype="<i2").astype(numpy.float64)
    length = int(round(len(samples) * 48000 / rate))
    resampled = numpy.interp(numpy.linspace(0, len(samples) - 1, length), numpy.arange(len(samples)), samples)
    with open(os.path.join(folder, name + ".pcm"), "wb") as out:
        out.write(numpy.clip(numpy.round(resampled), -32768, 32767).astype("<i2").tobytes())
    print(wav)


if __name__ == "__main__":
    main()
