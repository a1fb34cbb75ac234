"""Speech spans of a WAV file, seconds, one "start end" line each:
vad_spans.py ours FALLBACK_DIR FILE   (the product's energy detector)
vad_spans.py ffmpeg FILE              (ffmpeg's silencedetect, -35 dB, 0.05 s)"""

import re
import subprocess
import sys


def ours(folder, path):
    sys.path.insert(0, folder)
    import silero_vad

    model = silero_vad.load_silero_vad()
    audio = silero_vad.read_audio(path)
    for span in silero_vad.get_speech_timestamps(audio, model, min_speech_duration_ms=50):
        print("%.4f %.4f" % (span["start"] / 16000.0, span["end"] / 16000.0))


def ffmpeg(path):
    run = subprocess.run(["ffmpeg", "-hide_banner", "-nostats", "-i", path, "-af",
                          "silencedetect=noise=-35dB:d=0.05", "-f", "null", "-"],
                         capture_output=True, text=True, check=True)
    duration = float(subprocess.run(["ffprobe", "-v", "error", "-show_entries", "format=duration", "-of",
                                     "default=nw=1:nk=1", path], capture_output=True, text=True,
                                    check=True).stdout)
    events = []
    for kind, value in re.findall(r"silence_(start|end): ([0-9.]+)", run.stderr):
        events.append((kind, float(value)))
    # Speech lies between a silence's end and the next silence's start.
    start = 0.0
    for kind, value in events:
        if kind == "start":
            if value > start:
                print("%.4f %.4f" % (start, value))
        else:
            start = value
    if not events or events[-1][0] == "end":
        if duration > start:
            print("%.4f %.4f" % (start, duration))


if __name__ == "__main__":
    if sys.argv[1] == "ours":
        ours(sys.argv[2], sys.argv[3])
    else:
        ffmpeg(sys.argv[2])
