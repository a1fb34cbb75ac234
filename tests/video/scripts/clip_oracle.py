"""Clips for the video decoder's tests, made by the ffmpeg program from its
own test sources, and the oracles that judge what the decoder gave:
ffmpeg's own RGBA decoding placed in the 4:3 frame (numpy), and the pitch
and loudness of what OpenAL's wave writer heard.

    clip_oracle.py make request.json     {"dir": ..., "clips": [{...}]}
    clip_oracle.py compare request.json  {"cases": [{...}]}
    clip_oracle.py heard request.json    {"wav": ...}
"""
import json
import subprocess
import sys

import soundfile

import numpy as np

FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"]


def run(args):
    done = subprocess.run(args, capture_output=True, text=True)
    if done.returncode != 0:
        raise SystemExit("failed: %s\n%s" % (" ".join(args), done.stderr))
    return done.stdout


def make(clip, folder):
    path = "%s/%s" % (folder, clip["name"])
    kind = clip["kind"]
    w, h = clip.get("width", 64), clip.get("height", 48)
    rate = clip.get("rate", "30")
    seconds = clip.get("seconds", 0.5)
    video = "testsrc=size=%dx%d:rate=%s:duration=%s" % (w, h, rate, seconds)
    if kind == "mp4":
        args = FFMPEG + ["-f", "lavfi", "-i", video]
        channels = clip.get("channels", 0)
        if channels:
            tone = "sin(%s*2*PI*t)*0.5" % clip.get("tone", 1000)
            layout = {1: "mono", 2: "stereo", 6: "5.1"}[channels]
            args += ["-f", "lavfi", "-i", "aevalsrc=%s:c=%s:s=48000:d=%s" % ("|".join([tone] * channels), layout,
                                                                              seconds)]
            args += ["-c:a", "aac", "-b:a", "128k"]
        args += ["-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", clip.get("pix", "yuv420p"), "-g", "10", path]
    elif kind == "gif":
        args = FFMPEG + ["-f", "lavfi", "-i", video, path]
    elif kind == "twostreams":
        second = "testsrc2=size=%dx%d:rate=%s:duration=%s" % (clip["width2"], clip["height2"], rate, seconds)
        args = FFMPEG + ["-f", "lavfi", "-i", video, "-f", "lavfi", "-i", second, "-map", "0", "-map", "1",
                         "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", path]
    elif kind == "audioonly":
        args = FFMPEG + ["-f", "lavfi", "-i", "sine=frequency=1000:duration=%s" % seconds, "-c:a", "aac", path]
    else:
        raise SystemExit("unknown kind " + kind)
    run(args)
    return path


def ffmpeg_frames(path, stream, width, height):
    raw = subprocess.run(FFMPEG + ["-i", path, "-map", "0:v:%d" % stream, "-f", "rawvideo", "-pix_fmt", "rgba", "-"],
                         capture_output=True, check=True).stdout
    frames = np.frombuffer(raw, np.uint8)
    return frames.reshape(-1, height, width, 4)


def psnr(a, b):
    mse = np.mean((a.astype(np.float64) - b.astype(np.float64)) ** 2)
    return 99.0 if mse == 0 else float(10 * np.log10(255.0 ** 2 / mse))


def compare(case):
    w, h = case["videoWidth"], case["videoHeight"]
    ow, oh = case["width"], case["height"]
    frames = ffmpeg_frames(case["clip"], case.get("stream", 0), w, h)
    expected = np.zeros((oh, ow, 4), np.uint8)
    top, left = -case["verticalOffset"], -case["horizontalOffset"]
    expected[top:top + h, left:left + w] = frames[case.get("frame", 0)]
    shown = np.frombuffer(open(case["shown"], "rb").read(), np.uint8).reshape(oh, ow, 4)[::-1]
    border = np.ones((oh, ow), bool)
    border[top:top + h, left:left + w] = False
    return {"psnr": psnr(shown, expected), "frames": int(frames.shape[0]),
            "borderMax": int(shown[border].max()) if border.any() else 0}


def heard(request):
    data, rate = soundfile.read(request["wav"], dtype="float64", always_2d=True)
    signal = data[:, 0]
    loud = np.flatnonzero(np.abs(signal) > 0.05)
    if loud.size < rate // 10:
        return {"pitch": 0.0, "seconds": loud.size / rate, "rms": float(np.sqrt(np.mean(signal ** 2)))}
    part = signal[loud[0]:loud[-1] + 1]
    spectrum = np.abs(np.fft.rfft(part * np.hanning(part.size)))
    pitch = float(np.argmax(spectrum) * rate / part.size)
    return {"pitch": pitch, "seconds": part.size / rate, "rms": float(np.sqrt(np.mean(part ** 2)))}


def main():
    command, request = sys.argv[1], json.load(open(sys.argv[2]))
    if command == "make":
        answer = {"paths": [make(c, request["dir"]) for c in request["clips"]], "ok": True}
    elif command == "compare":
        answer = {"cases": [compare(c) for c in request["cases"]]}
    elif command == "heard":
        answer = heard(request)
    else:
        raise SystemExit("unknown command " + command)
    print(json.dumps(answer))


main()
