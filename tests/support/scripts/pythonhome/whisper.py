"""Stand-in for the speech recognition package, as the engine calls it:
load_model(name, download_root=...) -> a model, load_audio(path) -> the
audio, model.transcribe(audio, **options) -> {"text": ...}.

Every call is appended as one JSON line to whisper_calls.jsonl beside this
file. The text is the recording itself: every 16-bit sample but silence
(0) read, unsigned, as one character's code point, so a test writes the
phrase it expects back.
Two phrases act instead: "raise ..." makes transcribe fail, and "hold ..."
keeps it busy until a file named release appears beside this file (at most
30 seconds).

When whisper_references.json lies beside this file (a list of {"wav":
path, "text": text}), transcribe is a reference matcher instead: it
returns the text of the registered clip whose normalised cross-correlation
with the recording (both at the recording's rate, the best lag) is
highest, or "" when none reaches 0.5."""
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
        references = os.path.join(_HERE, "whisper_references.json")
        if os.path.exists(references):
            return {"text": _best_reference(audio, references), "segments": []}
        text = "".join(chr(s) for s in audio["samples"] if s != 0)
        if text.startswith("raise"):
            raise RuntimeError("the stand-in was asked to fail")
        if text.startswith("hold"):
            release = os.path.join(_HERE, "release")
            deadline = time.monotonic() + 30
            while not os.path.exists(release) and time.monotonic() < deadline:
                time.sleep(0.01)
        return {"text": text, "segments": []}


def _signed(samples):
    import numpy
    values = numpy.asarray(samples, dtype=numpy.int64)
    return numpy.where(values >= 32768, values - 65536, values).astype(numpy.float64)


def _correlation(recording, clip):
    import numpy
    a = recording - recording.mean()
    b = clip - clip.mean()
    norm = numpy.sqrt((a * a).sum() * (b * b).sum())
    if norm == 0 or len(a) == 0 or len(b) == 0:
        return 0.0
    size = 1 << int(numpy.ceil(numpy.log2(len(a) + len(b))))
    full = numpy.fft.irfft(numpy.fft.rfft(a, size) * numpy.conj(numpy.fft.rfft(b, size)), size)
    return float(numpy.abs(full).max() / norm)


def _best_reference(audio, path):
    import numpy
    with open(path, encoding="utf-8") as handle:
        clips = json.load(handle)
    recording = _signed(audio["samples"])
    best, text = 0.0, ""
    for clip in clips:
        with wave.open(clip["wav"], "rb") as handle:
            rate = handle.getframerate()
            frames = handle.readframes(handle.getnframes())
        samples = _signed([int.from_bytes(frames[i:i + 2], "little") for i in range(0, len(frames), 2)])
        if rate != audio["rate"] and len(samples) > 1:
            length = int(round(len(samples) * audio["rate"] / rate))
            samples = numpy.interp(numpy.linspace(0, len(samples) - 1, length), numpy.arange(len(samples)), samples)
        score = _correlation(recording, samples)
        _record({"call": "reference", "text": clip["text"], "score": score})
        if score > best:
            best, text = score, clip["text"]
    return text if best >= 0.5 else ""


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
