#!/usr/bin/python3
"""What a person hears and sees of a narration played back, against what
was said and seen while it was recorded (numpy alone).

  roundtrip_check.py voice REQUEST.json
      {"reference": raw 16-bit mono samples at "rate", or
      "reference_narration": a saved narration whose audio track (a WAV
      file at "rate") is the reference, "played": raw
      16-bit samples at "rate" ("channels" interleaved, mixed to mono)}
      -> {"correlation": the largest normalised cross-correlation of the
      reference's sounding stretch (from the first to the last sample
      above 1 % of its peak) against any stretch of the played sound, "lag_seconds":
      where that stretch starts, "played_rms", "reference_rms"}
  roundtrip_check.py digits REQUEST.json
      {"pictures": [raw RGB files, top row first, each "width" x "height"],
      "png": optional file to keep the strip in} -> {"text": the digits
      tesseract reads (as one line, digits only) in the pictures put side
      by side, light text turned dark on light and scaled three times}
  roundtrip_check.py track REQUEST.json
      {"file": a saved narration, "out": file} -> {"samples": how many 16-bit
      samples of its audio track (a mono WAV) were written raw to "out"}
  roundtrip_check.py psnr REQUEST.json
      {"a": file, "b": file} of equal size (8-bit samples)
      -> {"psnr": in dB (1000 for equal files), "max_difference"}
"""
import io
import json
import math
import os
import subprocess
import sys
import tempfile
import wave

import numpy


def samples(path, channels=1):
    data = numpy.fromfile(path, dtype="<i2").astype(numpy.float64)
    if channels > 1:
        data = data[: len(data) // channels * channels].reshape(-1, channels).mean(axis=1)
    return data


def track_wave(path):
    """(rate, channels, bytes a sample, sample bytes) of a saved
    narration's audio track, a WAV file; None without one."""
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import narration_file as nf
    with open(path, "rb") as f:
        audio = nf.parse(f.read())["audio"]
    if not audio:
        return None
    with wave.open(io.BytesIO(audio), "rb") as clip:
        return clip.getframerate(), clip.getnchannels(), clip.getsampwidth(), clip.readframes(clip.getnframes())


def narration_voice(path, rate):
    found = track_wave(path)
    if found is None:
        return numpy.zeros(0)
    if found[:3] != (rate, 1, 2):
        raise ValueError("the audio track is %d Hz, %d channels, %d bytes a sample" % found[:3])
    return numpy.frombuffer(found[3], dtype="<i2").astype(numpy.float64)


def voice(request):
    if "reference_narration" in request:
        reference = narration_voice(request["reference_narration"], int(request["rate"]))
    else:
        reference = samples(request["reference"])
    # The sounding stretch of the reference alone: silence before and
    # after it (a recording's tail the playback ends before) says nothing.
    loud = numpy.flatnonzero(numpy.abs(reference) > 0.01 * numpy.max(numpy.abs(reference))) if len(reference) else []
    if len(loud):
        reference = reference[loud[0]:loud[-1] + 1]
    played = samples(request["played"], request.get("channels", 1))
    played_rms = float(numpy.sqrt(numpy.mean(played * played))) / 32768.0 if len(played) else 0.0
    # Silence of the reference's length on either side: a stretch of the
    # reference that sounded before the played sound began, or after it
    # ended, counts as missing rather than moving the reference elsewhere.
    played = numpy.concatenate((numpy.zeros(len(reference)), played, numpy.zeros(len(reference))))
    if len(reference) == 0 or len(played) < len(reference):
        return {"correlation": 0.0, "lag_seconds": -1.0, "played_rms": 0.0, "reference_rms": 0.0,
                "note": "played %d samples, reference %d" % (len(played), len(reference))}
    reference = reference - reference.mean()
    n = len(played) + len(reference)
    size = 1 << (n - 1).bit_length()
    products = numpy.fft.irfft(numpy.fft.rfft(played, size) * numpy.conj(numpy.fft.rfft(reference, size)), size)
    lags = len(played) - len(reference) + 1
    products = products[:lags]
    # The energy and mean of each stretch of the played sound as long as
    # the reference, from running sums.
    m = len(reference)
    sums = numpy.concatenate(([0.0], numpy.cumsum(played)))
    squares = numpy.concatenate(([0.0], numpy.cumsum(played * played)))
    window_sum = sums[m:m + lags] - sums[:lags]
    window_square = squares[m:m + lags] - squares[:lags]
    energy = numpy.maximum(window_square - window_sum * window_sum / m, 0.0)
    norm = math.sqrt(float(numpy.dot(reference, reference)))
    with numpy.errstate(divide="ignore", invalid="ignore"):
        correlation = numpy.where(energy > 0, products / (numpy.sqrt(energy) * norm), 0.0)
    best = int(numpy.argmax(correlation))
    rate = float(request["rate"])
    return {"correlation": float(correlation[best]), "lag_seconds": (best - m) / rate,
            "played_rms": played_rms,
            "reference_rms": float(numpy.sqrt(numpy.mean(reference * reference))) / 32768.0}


def psnr(request):
    a = numpy.fromfile(request["a"], dtype=numpy.uint8).astype(numpy.float64)
    b = numpy.fromfile(request["b"], dtype=numpy.uint8).astype(numpy.float64)
    if len(a) != len(b) or len(a) == 0:
        return {"psnr": 0.0, "max_difference": -1, "note": "sizes %d and %d" % (len(a), len(b))}
    error = float(numpy.mean((a - b) ** 2))
    value = 1000.0 if error == 0 else 10.0 * math.log10(255.0 * 255.0 / error)
    return {"psnr": value, "max_difference": int(numpy.max(numpy.abs(a - b)))}


def digits(request):
    from PIL import Image, ImageOps
    width, height = request["width"], request["height"]
    pictures = request["pictures"]
    strip = Image.new("L", (width * len(pictures), height), 0)
    for i, path in enumerate(pictures):
        with open(path, "rb") as f:
            strip.paste(Image.frombytes("RGB", (width, height), f.read()).convert("L"), (i * width, 0))
    strip = ImageOps.invert(strip).resize((strip.width * 3, strip.height * 3), Image.LANCZOS)
    if request.get("png"):
        strip.save(request["png"])
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "digits.png")
        strip.save(path)
        run = subprocess.run(["tesseract", path, "-", "--psm", "7", "-c", "tessedit_char_whitelist=0123456789"],
                             capture_output=True, text=True)
    if run.returncode != 0:
        return {"text": "", "error": run.stderr.strip()}
    return {"text": "".join(c for c in run.stdout if c.isdigit())}


def track(request):
    found = track_wave(request["file"])
    data = found[3] if found is not None else b""
    with open(request["out"], "wb") as out:
        out.write(data)
    return {"samples": len(data) // 2}


def main(argv):
    commands = {"voice": voice, "psnr": psnr, "digits": digits, "track": track}
    if len(argv) != 3 or argv[1] not in commands:
        print(__doc__)
        return 2
    with open(argv[2]) as f:
        request = json.load(f)
    print(json.dumps(commands[argv[1]](request)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
