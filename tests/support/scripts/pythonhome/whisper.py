"""Stand-in for the speech recognition package, as the engine calls it:
load_model(name, download_root=...) -> a model, load_audio(path) -> the
audio, model.transcribe(audio, **options) -> {"text": ...}.

Every call is appended as one JSON line to whisper_calls.jsonl beside this
file. The text is the recording itself: every 16-bit sample but silence
(0) read, unsigned, as one character's code point, so a test writes the
phrase it expects back.
Two phrases act instead: "raise ..." makes transcribe fail, and "hold ..."
keeps it busy until a file named release appears beside this file (at most
30 seconds)."""
import json
import os
import time
import wave

_HERE = os.path.dirname(os.path.abspath(__file__))


def _record(entry):
    with open(os.path.join(_HERE, "whisper_calls.jsonl"), "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\n")


class _Model:
    def __init__(self, name):
        self.name = name

    def transcribe(self, audio, **options):
        _record({"call": "transcribe", "model": self.name, "options": options})
        text = "".join(chr(s) for s in audio["samples"] if s != 0)
        if text.startswith("raise"):
            raise RuntimeError("the stand-in was asked to fail")
        if text.startswith("hold"):
            release = os.path.join(_HERE, "release")
            deadline = time.monotonic() + 30
            while not os.path.exists(release) and time.monotonic() < deadline:
                time.sleep(0.01)
        return {"text": text, "segments": []}


def load_model(name, download_root=None, **options):
    _record({"call": "load_model", "name": name, "download_root": download_root, "options": options})
    return _Model(name)


def load_audio(path):
    with wave.open(path, "rb") as clip:
        params = {"channels": clip.getnchannels(), "width": clip.getsampwidth(), "rate": clip.getframerate()}
        frames = clip.readframes(clip.getnframes())
    samples = [int.from_bytes(frames[i:i + 2], "little") for i in range(0, len(frames), 2)]
    _record({"call": "load_audio", "path": path, "samples": len(samples), **params})
    return {"samples": samples, **params}
