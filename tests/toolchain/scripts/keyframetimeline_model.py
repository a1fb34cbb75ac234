#!/usr/bin/python3
"""An independent model of the key frame tool's timeline panel, and the
files it is checked against.

  keyframetimeline_model.py COMMAND REQUEST.json

prints one JSON object. Commands:

  markers  {"frames": [[time, hold, turns], ...], "total": T, "playhead": t,
            "colours": _ColorVariables.xml}
           the children the panel gives the timeline, in drawing order: per
           turning key frame after the first a span "keyframe_rotation_<s>"
           from the previous key frame's end (start + hold) to its start;
           per key frame n (1-based, time order) a mark "keyframe_event_<t>"
           (width rel hold / T x 100, or 5 pt without hold; height rel 40;
           top rel 30; left rel 100 / T x t), its label " F<n> " and its
           colour ("AccentSolid" odd n, "AccentBrightSolid" even n, alpha
           1); the key frame under the play head (the one that starts at it or
           whose hold runs past it) gets a background "<mark>_background"
           just before it: width rel hold / T x 100 + 0.5 (10 pt without
           hold), height rel 44, top rel 28, left rel 100 / T x t - 0.25, in
           "ContrastAccent". A total of 0 or less gives no child. Colours
           are r, g, b, a / 255 as the theme file holds them, read with
           xml.etree.
  seek     {"cases": [{"pick": ms, "last": ms or null}]}: the play head a
           pick gives: the pick rounded down to 100 ms, at most 100 s past
           the last key frame (0 without one).
  hold     {"cases": [seconds, ...]}: the stored hold of a slider value:
           truncate(s x 1000) rounded down to 100 ms; null for NaN or a
           negative value (ignored).
  sizes    {"resolution": R}: the picture size of each capture mode.
  record   {"db": DIR, "key": "<experiment>::worldStateTrack"}: the key
           frames of the world-state track as stored in the closed LevelDB
           store (python3-plyvel), decoded with the world state's stored
           form of tests/statesync/scripts/worldstate_model.py: per entry
           its start, hold, rotation count and direction.
  config   {"file": config.xml, "names": [...]}: each variable's tag and
           value text ("absent" when there is none).
  video    {"file": F.mp4, "png": P.png, "picture": RAW, "width": w,
            "height": h}: ffprobe's width, height, duration, frame count
           and frame rate of the video stream (and the file's duration), its first frame through ffmpeg to P.png,
           and the PSNR (PIL, numpy) of that frame against the raw RGB
           picture RAW (bottom row first, as the renderer reads it back).
"""
import json
import math
import os
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "statesync", "scripts"))


def theme(path):
    out = {}
    for colour in ET.parse(path).getroot().iter("color"):
        out[colour.get("name")] = [int(part) / 255.0 for part in colour.get("value").split(",")]
    return out


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def markers(request):
    colours = theme(request["colours"])
    total = request["total"]
    frames = sorted(request["frames"])
    t = request["playhead"]
    out = []
    if total <= 0:
        return {"children": out}
    for i in range(1, len(frames)):
        start, hold, turns = frames[i]
        if not turns:
            continue
        prev = frames[i - 1]
        s = prev[0] + prev[1]
        out.append({"name": "keyframe_rotation_%d" % s, "left": ["rel", 100.0 / total * s],
                    "width": ["rel", (start - s) * 100.0 / total], "colour": colours["ContrastAccent"][:3] + [1.0]})
    for n, (start, hold, _) in enumerate(frames, 1):
        name = "keyframe_event_%d" % start
        left = 100.0 / total * start
        selected = t == start or start < t < start + hold
        if selected:
            out.append({"name": name + "_background",
                        "width": ["rel", hold / total * 100.0 + 0.5] if hold > 0 else ["pt", 10.0],
                        "height": ["rel", 44.0], "top": ["rel", 28.0], "left": ["rel", left - 0.25],
                        "colour": colours["ContrastAccent"]})
        colour = colours["AccentSolid" if n % 2 == 1 else "AccentBrightSolid"][:3] + [1.0]
        out.append({"name": name, "width": ["rel", hold / total * 100.0] if hold > 0 else ["pt", 5.0],
                    "height": ["rel", 40.0], "top": ["rel", 30.0], "left": ["rel", left], "colour": colour,
                    "label": " F%d " % n, "labelName": name + "_label"})
    return {"children": out}


def seek(request):
    out = []
    for case in request["cases"]:
        last = case["last"] if case["last"] is not None else 0
        out.append(min(last + 100000, case["pick"] // 100 * 100))
    return {"cases": out}


def hold(request):
    out = []
    for value in request["cases"]:
        if value in ("nan", "inf") or (isinstance(value, (int, float)) and (math.isnan(value) or value < 0)):
            out.append(None)
            continue
        seconds = f32(float(value))
        out.append(int(math.trunc(seconds * 1000.0)) // 100 * 100)
    return {"cases": out}


def sizes(request):
    r = request["resolution"]
    table = {"Stereo 360": (r, r), "Mono 360": (2 * r, r), "Stereo 180": (r // 2, r), "Normal": (r * 16 // 9, r)}
    return {mode: [w - w % 2, h - h % 2] for mode, (w, h) in table.items()}


def read_block(data, at):
    """One stored global block from `at`: its fields and where it ends."""
    import worldstate_model as W
    fields = {}
    version = None
    for threshold, names in W.GROUPS:
        if version is not None and version < threshold:
            break
        for name in names:
            _, _, fmt, count, _ = W.FIELD[name]
            size = 9 if name == "ConfettiBuffer" else W.entry_size(fmt)
            raw = data[at:at + size * count]
            if len(raw) != size * count:
                raise ValueError("the block of %s runs past the record" % name)
            at += size * count
            if name != "ConfettiBuffer":
                fields[name] = struct.unpack("<" + fmt * count, raw) if count > 1 else struct.unpack("<" + fmt, raw)
            if name == "layoutVersion":
                version = fields[name][0]
    return fields, at


def record(request):
    import plyvel
    db = plyvel.DB(request["db"], create_if_missing=False)
    data = db.get(request["key"].encode())
    db.close()
    if data is None:
        return {"present": False, "frames": []}
    (count,) = struct.unpack_from("<i", data, 0)
    at = 4
    frames = []
    for _ in range(count):
        (start,) = struct.unpack_from("<i", data, at)
        at += 4
        fields, at = read_block(data, at)
        (sections,) = struct.unpack_from("<Q", data, at)
        at += 8 + 8 * sections
        (length,) = struct.unpack_from("<Q", data, at)
        at += 8 + length
        if fields["layoutVersion"][0] > 30:
            (name_length,) = struct.unpack_from("<i", data, at)
            at += 4 + name_length
            (image,) = struct.unpack_from("<Q", data, at)
            at += 8 + image
        (duration,) = struct.unpack_from("<i", data, at)
        at += 4
        frames.append({"start": start, "hold": duration, "rotationCount": fields["rotationCount"][0],
                       "rotationDirection": list(fields["rotationDirection"])})
    return {"present": True, "frames": frames, "rest": len(data) - at}


def config(request):
    root = ET.parse(request["file"]).getroot()
    out = {}
    for name in request["names"]:
        found = [e for e in root.iter() if e.get("name") == name]
        out[name] = [found[0].tag, found[0].get("value")] if found else "absent"
    return out


def video(request):
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                            "stream=width,height,avg_frame_rate,nb_frames,duration:format=duration", "-of", "json",
                            request["file"]], capture_output=True, text=True, check=True)
    info = json.loads(probe.stdout)
    stream = info["streams"][0]
    num, den = stream["avg_frame_rate"].split("/")
    # The video stream's own duration: the file's also covers the sound's
    # encoder padding.
    out = {"width": stream["width"], "height": stream["height"], "duration": float(stream["duration"]),
           "fileDuration": float(info["format"]["duration"]),
           "rate": float(num) / float(den), "frames": int(stream.get("nb_frames", 0))}
    if request.get("png"):
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", request["file"], "-frames:v", "1", request["png"]],
                       check=True)
        if request.get("picture"):
            import numpy as np
            from PIL import Image
            first = np.asarray(Image.open(request["png"]).convert("RGB"), dtype=np.float64)
            w, h = request["width"], request["height"]
            raw = np.fromfile(request["picture"], dtype=np.uint8)
            channels = raw.size // (w * h)
            want = raw.reshape(h, w, channels)[::-1, :, :3].astype(np.float64)
            mse = float(np.mean((first[:h, :w] - want) ** 2))
            out["psnr"] = 99.0 if mse == 0 else 10.0 * math.log10(255.0 ** 2 / mse)
    return out


COMMANDS = {"markers": markers, "seek": seek, "hold": hold, "sizes": sizes, "record": record, "config": config,
            "video": video}


def main(argv):
    with open(argv[2], encoding="utf-8") as handle:
        request = json.load(handle)
    print(json.dumps(COMMANDS[argv[1]](request)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
