"""Voice-activity detection by frame energy, under the name and calls of the
"silero_vad" package, which Debian does not ship. An installed package of that
name comes first on the module path and replaces this one.

The rule (docs/voice-detection.md): the clip is read at 16 kHz and cut into
frames of 30 ms. A frame's level is its RMS in dB of full scale. The clip's
noise floor is the 20th percentile of its frame levels, held between
-60 dBFS (digital silence is no measure of a microphone's noise) and
-45 dBFS (a clip that is all speech has no quiet frames to measure). A frame
is voiced when its level is at least 20 dB above that floor; a run of voiced
frames that lasts at least min_speech_duration_ms is one span of speech, and
spans less than min_silence_duration_ms apart are one (a word's stops and
closures are short silences), as the package's own defaults do.
"""

import wave

import numpy

SAMPLING_RATE = 16000
FRAME_MS = 30
FLOOR_PERCENTILE = 20.0
FLOOR_LOWEST_DB = -60.0
FLOOR_CEILING_DB = -45.0
MARGIN_DB = 20.0


class EnergyModel:
    """What load_silero_vad gives: the rule's settings."""

    def __init__(self):
        self.frame_ms = FRAME_MS
        self.floor_percentile = FLOOR_PERCENTILE
        self.floor_lowest_db = FLOOR_LOWEST_DB
        self.floor_ceiling_db = FLOOR_CEILING_DB
        self.margin_db = MARGIN_DB

    def __repr__(self):
        return "EnergyModel(frame_ms=%d, margin_db=%g)" % (self.frame_ms, self.margin_db)


def load_silero_vad(*args, **kwargs):
    return EnergyModel()


def read_audio(path, sampling_rate=SAMPLING_RATE):
    """The WAV file's first channel as float32 in [-1, 1) at sampling_rate."""
    with wave.open(str(path), "rb") as clip:
        width = clip.getsampwidth()
        channels = clip.getnchannels()
        rate = clip.getframerate()
        raw = clip.readframes(clip.getnframes())
    if width != 2:
        raise ValueError("%s: only 16-bit samples are read, not %d-bit" % (path, 8 * width))
    samples = numpy.frombuffer(raw, dtype="<i2").reshape(-1, channels)[:, 0].astype(numpy.float32) / 32768.0
    if rate != sampling_rate and samples.size:
        count = int(round(samples.size * sampling_rate / rate))
        places = numpy.arange(count, dtype=numpy.float64) * rate / sampling_rate
        samples = numpy.interp(places, numpy.arange(samples.size), samples).astype(numpy.float32)
    return samples


def frame_levels(audio, model, sampling_rate=SAMPLING_RATE):
    frame = int(sampling_rate * model.frame_ms / 1000)
    count = len(audio) // frame
    if count == 0:
        return numpy.zeros(0), frame
    frames = numpy.asarray(audio[: count * frame], dtype=numpy.float64).reshape(count, frame)
    rms = numpy.sqrt(numpy.mean(frames * frames, axis=1))
    return 20.0 * numpy.log10(numpy.maximum(rms, 1e-10)), frame


def get_speech_timestamps(audio, model, min_speech_duration_ms=250, min_silence_duration_ms=100,
                          sampling_rate=SAMPLING_RATE, **kwargs):
    """[{"start": sample, "end": sample}, ...] of the spans of speech."""
    levels, frame = frame_levels(audio, model, sampling_rate)
    if levels.size == 0:
        return []
    floor = float(numpy.percentile(levels, model.floor_percentile))
    floor = min(max(floor, model.floor_lowest_db), model.floor_ceiling_db)
    voiced = levels >= floor + model.margin_db
    runs = []
    start = None
    for index, on in enumerate(list(voiced) + [False]):
        if on and start is None:
            start = index
        elif not on and start is not None:
            runs.append([start * frame, index * frame])
            start = None
    gap = min_silence_duration_ms * sampling_rate / 1000.0
    joined = []
    for run in runs:
        if joined and run[0] - joined[-1][1] < gap:
            joined[-1][1] = run[1]
        else:
            joined.append(run)
    shortest = min_speech_duration_ms * sampling_rate / 1000.0
    return [{"start": a, "end": b} for a, b in joined if b - a >= shortest]
