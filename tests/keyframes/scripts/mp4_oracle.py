"""What the ffmpeg and ffprobe programs and numpy read in an MP4 file.

mp4_oracle.py probe REQUEST.json   {"file"}: the streams as ffprobe counts
    them (count_frames): {"video": {...}, "audio": {...}}.
mp4_oracle.py pictures REQUEST.json {"file", "raw", "width", "height",
    "count"}: "raw" holds the pushed pictures as RGB8 rows bottom first (no
    row padding); the decoded frames are compared with them turned upright.
    Answers {"frames", "psnr": [per frame dB], "flipped_psnr": [dB of the
    first frame against the picture as stored, not turned]}.
mp4_oracle.py sound REQUEST.json {"file", "rate"}: the decoded mono sound:
    {"samples", "peak_hz", "rms_db"}.
"""
import json
import subprocess
import sys

import numpy as np


def probe(request):
    out = subprocess.run(
        ["ffprobe", "-v", "error", "-count_frames", "-show_streams", "-of", "json", request["file"]],
        check=True, capture_output=True, text=True).stdout
    answer = {}
    for stream in json.loads(out)["streams"]:
        kind = stream["codec_type"]
        keep = {k: stream.get(k) for k in (
            "codec_name", "pix_fmt", "width", "height", "r_frame_rate", "nb_read_frames", "sample_rate",
            "channels", "profile", "index")}
        answer[kind] = keep
    return answer


def decoded_frames(path, width, height):
    raw = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", path, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "rgb24", "-"],
        check=True, capture_output=True).stdout
    frames = np.frombuffer(raw, np.uint8)
    return frames.reshape(-1, height, width, 3)


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 99.0 if mse == 0 else float(10 * np.log10(255.0 ** 2 / mse))


def pictures(request):
    w, h = request["width"], request["height"]
    # The file holds the even size; the pushed pictures lose their last
    # column and their bottom row when a side is odd.
    ew, eh = w & ~1, h & ~1
    pushed = np.fromfile(request["raw"], np.uint8).reshape(request["count"], h, w, 3)
    upright = pushed[:, ::-1, :, :][:, :eh, :ew, :]
    got = decoded_frames(request["file"], ew, eh)
    n = min(len(got), len(upright))
    return {
        "frames": int(len(got)),
        "psnr": [psnr(got[i], upright[i]) for i in range(n)],
        "flipped_psnr": [psnr(got[0], pushed[0][:eh, :ew, :])] if n else [],
    }


def sound(request):
    raw = subprocess.run(
        ["ffmpeg", "-v", "error", "-i", request["file"], "-map", "0:a:0", "-f", "s16le", "-ac", "1", "-ar",
         str(request["rate"]), "-"], check=True, capture_output=True).stdout
    samples = np.frombuffer(raw, "<i2").astype(np.float64) / 32768.0
    if len(samples) == 0:
        return {"samples": 0, "peak_hz": 0.0, "rms_db": -200.0}
    # The middle, away from the encoder's ramp in and out.
    middle = samples[len(samples) // 8: len(samples) - len(samples) // 8]
    spectrum = np.abs(np.fft.rfft(middle * np.hanning(len(middle))))
    freqs = np.fft.rfftfreq(len(middle), 1.0 / request["rate"])
    k = int(np.argmax(spectrum))
    # Parabolic interpolation between the bins around the peak.
    peak = freqs[k]
    if 0 < k < len(spectrum) - 1:
        a, b, c = np.log(spectrum[k - 1:k + 2] + 1e-30)
        peak += 0.5 * (a - c) / (a - 2 * b + c) * (freqs[1] - freqs[0])
    rms = float(np.sqrt(np.mean(middle ** 2)))
    return {"samples": int(len(samples)), "peak_hz": float(peak), "rms_db": float(20 * np.log10(max(rms, 1e-10)))}


def main():
    command, path = sys.argv[1], sys.argv[2]
    with open(path) as f:
        request = json.load(f)
    answer = {"probe": probe, "pictures": pictures, "sound": sound}[command](request)
    print(json.dumps(answer))


if __name__ == "__main__":
    main()
