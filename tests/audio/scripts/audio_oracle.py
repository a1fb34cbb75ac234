"""Fixtures of the audio file tests, and the readers that check what the
engine writes with programs that share no code with it.

The fixtures are made by sox, numpy, lame and the ffmpeg program; WAV files
are read back by soundfile and Python's wave module, MP3 files by mpg123
(and soundfile), containers by ffprobe. Each command prints one line of
results for the C++ test to compare.

usage: audio_oracle.py fixtures DIR
       audio_oracle.py probe FILE
       audio_oracle.py trim SOURCE OUTPUT START END
       audio_oracle.py delay OUTPUT MILLISECONDS
       audio_oracle.py mix FIRST SECOND OUTPUT W1 W2
       audio_oracle.py magnitudes FILE SAMPLES_PER_VALUE
       audio_oracle.py same SOURCE OUTPUT
       audio_oracle.py snr REFERENCE OUTPUT
       audio_oracle.py tone FILE
       audio_oracle.py blocks FILE COUNT SEED RATE FREQUENCY
       audio_oracle.py long FILE SECONDS
"""
import json
import math
import os
import subprocess
import sys
import tempfile
import wave

import numpy as np
import soundfile


def run(*command):
    subprocess.run(command, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def write_wav(path, samples, rate):
    samples = np.asarray(samples, dtype="<i2")
    channels = 1 if samples.ndim == 1 else samples.shape[1]
    with wave.open(path, "wb") as w:
        w.setnchannels(channels)
        w.setsampwidth(2)
        w.setframerate(rate)
        w.writeframes(samples.tobytes())


def tone(rate, seconds, frequency, amplitude, seed=1):
    """A rising tone (from `frequency` to twice it) with a little noise: no
    two stretches alike, so an alignment has one answer, and plain enough
    for an MP3 encoder to keep."""
    t = np.arange(int(rate * seconds)) / rate
    phase = 2 * np.pi * frequency * (t + t * t / (2 * seconds))
    noise = np.random.default_rng(seed).normal(0, amplitude * 0.005, t.size)
    return np.round(amplitude * np.sin(phase) + noise).astype(np.int16)


def fixtures(folder):
    os.makedirs(folder, exist_ok=True)
    p = lambda name: os.path.join(folder, name)
    # 48 kHz mono, 12 s: long enough to trim from 1.5 to 10 s.
    write_wav(p("mono48k.wav"), tone(48000, 12, 330, 9000), 48000)
    # The mix's second input: shorter, another tone.
    write_wav(p("second48k.wav"), tone(48000, 3, 550, 7000, seed=2), 48000)
    # A mix's first input shorter than the second.
    write_wav(p("short48k.wav"), tone(48000, 2, 220, 8000, seed=3), 48000)
    # 12 kHz mono, 1 s of loud noise with both extremes.
    noise = np.random.default_rng(4).integers(-32768, 32768, 12000, dtype=np.int64)
    noise[100] = -32768
    noise[200] = 32767
    write_wav(p("noise12k.wav"), noise.astype(np.int16), 12000)
    write_wav(p("silence12k.wav"), np.zeros(12000, dtype=np.int16), 12000)
    # 44.1 kHz stereo by sox.
    run("sox", "-n", "-r", "44100", "-c", "2", "-b", "16", p("stereo44k.wav"), "synth", "1", "sine", "440",
        "sine", "660", "vol", "0.5")
    # MP3 by lame alone.
    run("lame", "--quiet", "-b", "320", p("mono48k.wav"), p("mono48k.mp3"))
    # MP4s by the ffmpeg program: video then AAC audio, and video only.
    ff = ["ffmpeg", "-nostdin", "-loglevel", "error", "-y"]
    run(*ff, "-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:duration=1", "-f", "lavfi", "-i",
        "sine=frequency=440:sample_rate=44100:duration=1", "-map", "0:v", "-map", "1:a", "-c:v", "mpeg4",
        "-c:a", "aac", "-ac", "2", p("video_audio.mp4"))
    run(*ff, "-f", "lavfi", "-i", "testsrc=size=32x32:rate=5:duration=1", "-c:v", "mpeg4", p("video_only.mp4"))
    # The fuzz test's small files: a fifth of a second of each container.
    write_wav(p("small.wav"), tone(48000, 0.2, 440, 9000), 48000)
    run("lame", "--quiet", "-b", "64", p("small.wav"), p("small.mp3"))
    run(*ff, "-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.2", "-c:a", "aac", "-b:a", "32k",
        p("small.mp4"))
    # An MP3 with an ID3 cover picture.
    run(*ff, "-f", "lavfi", "-i", "color=c=red:size=16x16", "-frames:v", "1", p("cover.png"))
    run(*ff, "-i", p("mono48k.mp3"), "-i", p("cover.png"), "-map", "0:a", "-map", "1:v", "-c", "copy",
        "-id3v2_version", "3", "-disposition:v", "attached_pic", p("cover.mp3"))


def probe(path):
    out = subprocess.run(["ffprobe", "-v", "error", "-show_streams", "-show_format", "-of", "json", path],
                         check=True, capture_output=True, text=True).stdout
    info = json.loads(out)
    audio = [s for s in info["streams"] if s["codec_type"] == "audio"]
    if not audio:
        return "none"
    a = audio[0]
    return "%s %s %s %s" % (info["format"]["format_name"], a["codec_name"], a["sample_rate"], a["channels"])


def read(path):
    """Samples as int16 (frames x channels for several), and the rate."""
    if path.endswith(".mp3"):
        with tempfile.TemporaryDirectory() as folder:
            decoded = os.path.join(folder, "decoded.wav")
            run("mpg123", "-q", "-w", decoded, path)
            return read(decoded)
    data, rate = soundfile.read(path, dtype="int16", always_2d=False)
    return data, rate


def fade_out(samples, rate, seconds):
    """The linear fade over the last `seconds`."""
    n = int(round(rate * seconds))
    out = samples.astype(np.float64)
    gain = (n - np.arange(n)) / n
    out[-n:] *= gain
    return out


def trim(source, output, start, end):
    src, rate = read(source)
    out, out_rate = read(output)
    expected = fade_out(src[int(round(start * rate)):int(round(end * rate))], rate, 0.5)
    if output.endswith(".mp3"):
        return "%d %d %d snr %.1f" % (out_rate, expected.size, out.size, aligned_snr(expected, out))
    n = min(expected.size, out.size)
    diff = np.abs(expected[:n] - out[:n].astype(np.float64))
    return "%d %d %d max %d" % (out_rate, expected.size, out.size, int(np.ceil(diff.max() - 1e-9)))


def aligned_snr(reference, output, search=4000):
    """The SNR of `output` against `reference` once aligned by
    cross-correlation (an MP3 encoder delays its output)."""
    reference = np.asarray(reference, dtype=np.float64)
    output = np.asarray(output, dtype=np.float64)
    if output.size == 0:
        return -99.0
    best, best_lag = -np.inf, 0
    window = reference[: min(reference.size, 48000)]
    for lag in range(-search, search + 1):
        seg = output[max(lag, 0): max(lag, 0) + window.size - max(-lag, 0)]
        ref = window[max(-lag, 0): max(-lag, 0) + seg.size]
        if seg.size < window.size // 2:
            continue
        c = float(np.dot(seg, ref))
        if c > best:
            best, best_lag = c, lag
    if best_lag >= 0:
        out = output[best_lag:]
        ref = reference
    else:
        out = output
        ref = reference[-best_lag:]
    n = min(out.size, ref.size)
    noise = np.sum((out[:n] - ref[:n]) ** 2)
    return 10 * math.log10(np.sum(ref[:n] ** 2) / max(noise, 1e-9))


def delay(output, milliseconds):
    out, rate = read(output)
    channels = 1 if out.ndim == 1 else out.shape[1]
    lead = int(rate * milliseconds / 1000)
    # (A resampler's filter rings a few dozen samples ahead of the sound.)
    return "%d %d %d %d" % (channels, rate, int(np.abs(out[: lead - 64].astype(np.int32)).max()),
                            int(np.abs(out[lead + 200: lead + 2000].astype(np.int32)).max()))


def mix(first, second, output, w1, w2):
    a, _ = read(first)
    b, _ = read(second)
    out, _ = read(output)
    n = min(a.size, b.size, out.size)
    expected = (w1 * a[:n].astype(np.float64) + w2 * b[:n].astype(np.float64)) / (w1 + w2)
    diff = np.abs(expected - out[:n])
    return "%d %d max %d" % (a.size, out.size, int(np.ceil(diff.max() - 1e-9)))


def magnitudes(path, per_value):
    import scipy.signal
    samples, rate = soundfile.read(path, dtype="float64", always_2d=True)
    mono = samples.mean(axis=1)
    if rate != 12000:
        g = math.gcd(12000, rate)
        mono = scipy.signal.resample_poly(mono, 12000 // g, rate // g)
    ints = np.clip(np.round(mono * 32768), -32768, 32767).astype(np.int64)
    count = ints.size // per_value
    windows = np.abs(ints[: count * per_value]).reshape(count, per_value)
    return " ".join(str(v) for v in (windows.sum(axis=1) // per_value))


def same(source, output):
    a, ra = read(source)
    b, rb = read(output)
    return "%d %d %d %d %d" % (ra, rb, a.size, b.size, int(np.array_equal(a, b)))


def snr(reference, output):
    ref, _ = read(reference)
    out, rate = read(output)
    return "%d %d %d %.1f" % (rate, ref.size, out.size, aligned_snr(ref, out))


def tone_of(path):
    out, rate = read(path)
    x = out.astype(np.float64)
    spectrum = np.abs(np.fft.rfft(x * np.hanning(x.size)))
    peak = int(np.argmax(spectrum[1:])) + 1
    # Parabolic interpolation of the peak.
    a, b, c = np.log(spectrum[peak - 1: peak + 2] + 1e-12)
    offset = 0.5 * (a - c) / (a - 2 * b + c)
    return "%d %d %.2f" % (rate, out.size, (peak + offset) * rate / x.size)


def blocks(path, count, seed, rate, frequency):
    """`count` voice blocks of 1354 samples: a tone (frequency > 0) or noise."""
    n = count * 1354
    if frequency > 0:
        samples = np.round(8000 * np.sin(2 * np.pi * frequency * np.arange(n) / rate)).astype("<i2")
    else:
        samples = np.random.default_rng(seed).integers(-20000, 20000, n).astype("<i2")
    samples.tofile(path)
    write_wav(path + ".wav", samples, rate)
    return str(n)


def long_mp3(path, seconds):
    """The benchmark's long file: a tone encoded by lame."""
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "long.wav")
        write_wav(source, tone(48000, seconds, 330, 9000), 48000)
        run("lame", "--quiet", "-b", "320", source, path)


def main():
    command, args = sys.argv[1], sys.argv[2:]
    if command == "long":
        long_mp3(args[0], float(args[1]))
    elif command == "fixtures":
        fixtures(args[0])
        print("ok")
    elif command == "probe":
        print(probe(args[0]))
    elif command == "trim":
        print(trim(args[0], args[1], float(args[2]), float(args[3])))
    elif command == "delay":
        print(delay(args[0], float(args[1])))
    elif command == "mix":
        print(mix(args[0], args[1], args[2], float(args[3]), float(args[4])))
    elif command == "magnitudes":
        print(magnitudes(args[0], int(args[1])))
    elif command == "same":
        print(same(args[0], args[1]))
    elif command == "snr":
        print(snr(args[0], args[1]))
    elif command == "tone":
        print(tone_of(args[0]))
    elif command == "blocks":
        print(blocks(args[0], int(args[1]), int(args[2]), int(args[3]), float(args[4])))
    else:
        sys.exit("unknown command " + command)


main()
