"""A "silero_vad" that records its calls and fails on request, put first on
the module path by the detector's tests. The control file "vad_control.json"
beside it holds one JSON object: "fail" is "import", "load",
"read" (read_audio gives None), "detect" (get_speech_timestamps raises) or
null; "spans" is what get_speech_timestamps returns. Each call appends one
JSON line to "vad_record.jsonl" beside it; read_audio also copies the clip
there as clip<N>.wav. The import and load_silero_vad also record the
native id of the thread they run on. (The interpreter's environment is the one it started
with, so the files are found by place, not by variables.)"""

import json
import os
import shutil
import threading


_HERE = os.path.dirname(os.path.abspath(__file__))
_RECORD = os.path.join(_HERE, "vad_record.jsonl")


def _control():
    with open(os.path.join(_HERE, "vad_control.json")) as handle:
        return json.load(handle)


def _record(entry):
    with open(_RECORD, "a") as handle:
        handle.write(json.dumps(entry) + "\n")


if _control().get("fail") == "import":
    raise ImportError("the recording silero_vad was asked not to import")

_record({"call": "import", "thread": threading.get_native_id()})


class Model:
    pass


last_model = None
_clips = 0


def load_silero_vad(*args, **kwargs):
    global last_model
    _record({"call": "load_silero_vad", "args": len(args), "kwargs": sorted(kwargs),
             "thread": threading.get_native_id()})
    if _control().get("fail") == "load":
        raise RuntimeError("the recording model was asked not to load")
    last_model = Model()
    return last_model


def read_audio(path, *args, **kwargs):
    global _clips
    _clips += 1
    copy = os.path.join(_HERE, "clip%d.wav" % _clips)
    shutil.copyfile(path, copy)
    _record({"call": "read_audio", "path": path, "args": len(args), "kwargs": sorted(kwargs), "copy": copy})
    if _control().get("fail") == "read":
        return None
    return "audio-%d" % _clips


def get_speech_timestamps(audio, model, *args, **kwargs):
    _record({"call": "get_speech_timestamps", "audio": audio, "model_is_loaded": model is last_model,
             "args": len(args), "kwargs": kwargs})
    if _control().get("fail") == "detect":
        raise RuntimeError("the recording detector was asked to fail")
    return _control().get("spans", [])
