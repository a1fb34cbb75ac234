"""The scene's tones as heard in a WAV file that holds, parted by silences
of over 0.2 s, the command tone, the join tone and the leave tone:
tone_heard.py FILE. Prints three lines:
  "ping F1 F2 F3 G1 G2 G3": the three strongest spectral peaks below 5 kHz
      (at least 100 Hz apart, in Hz, ascending) of the command tone's first
      ping (its first 0.125 s) and of its second (the rest), each on its
      own: over both at once the restarted chord's two copies interfere and
      move the peaks by a few hertz;
  "join DEV HEARD FORMULA" and "leave DEV HEARD FORMULA": the largest distance in Hz of the
      sweep's STFT peak track from its formula (300 + 600 t Hz up, 600 -
      1200 t Hz down, t in seconds from the tone's first sample), over the
      frames whose centre lies 0.05 s to 0.40 s into the tone, and the RMS of
      0.3 s to 0.4 s into the tone over that of its first 0.1 s, heard and
      by the formula's amplitude line."""

import sys

import numpy
import scipy.signal
import soundfile


def segments(mono, rate):
    loud = numpy.abs(mono) > 1e-3
    gap = int(0.2 * rate)
    found, start, quiet, end = [], None, 0, 0
    for i in numpy.flatnonzero(loud):
        if start is None:
            start = i
        elif i - end > gap:
            found.append((start, end))
            start = i
        end = i + 1
    if start is not None:
        found.append((start, end))
    return found


def peaks(x, rate):
    n = 1 << 20
    spectrum = numpy.abs(numpy.fft.rfft(x * numpy.hanning(len(x)), n))
    freqs = numpy.fft.rfftfreq(n, 1.0 / rate)
    spectrum[freqs >= 5000] = 0
    out = []
    for _ in range(3):
        k = int(numpy.argmax(spectrum))
        out.append(freqs[k])
        spectrum[numpy.abs(freqs - freqs[k]) < 100] = 0
    return sorted(out)


def track(x, rate, formula):
    nperseg, hop, nfft = 2048, 256, 1 << 15
    window = numpy.hanning(nperseg)
    worst = 0.0
    for begin in range(0, len(x) - nperseg, hop):
        t = (begin + nperseg / 2) / rate
        if t < 0.05 or t > 0.40:
            continue
        spectrum = numpy.abs(numpy.fft.rfft(x[begin:begin + nperseg] * window, nfft))
        k = int(numpy.argmax(spectrum[1:-1])) + 1
        a, b, c = spectrum[k - 1], spectrum[k], spectrum[k + 1]
        shift = 0.5 * (a - c) / (a - 2 * b + c)
        heard = (k + shift) * rate / nfft
        worst = max(worst, abs(heard - formula(t)))
    return worst


def envelope(x, rate, step):
    """The RMS of 0.3 s to 0.4 s into the tone over that of its first 0.1 s,
    heard and as the amplitude line of the formula (8192, moving by `step`
    per sample at 12000 Hz) gives it."""
    rms = lambda y: numpy.sqrt(numpy.mean(y * y))
    tenth = int(0.1 * rate)
    heard = rms(x[3 * tenth:4 * tenth]) / rms(x[:tenth])
    line = 8192.0 + step * numpy.arange(6000)
    return heard, rms(line[3600:4800]) / rms(line[:1200])


def main():
    data, rate = soundfile.read(sys.argv[1], dtype="float64", always_2d=True)
    mono = data.mean(axis=1)
    found = segments(mono, rate)
    if len(found) != 3:
        print("%d stretches of sound, not 3: %s" % (len(found), [(a / rate, b / rate) for a, b in found]))
        return 1
    (p0, p1), (j0, j1), (l0, l1) = found
    second = p0 + int(0.125 * rate)
    print("ping %.3f %.3f %.3f %.3f %.3f %.3f" % tuple(peaks(mono[p0:second], rate) + peaks(mono[second:p1], rate)))
    join = mono[j0:j1]
    leave = mono[l0:l1]
    print("join %.3f %.4f %.4f" % ((track(join, rate, lambda t: 300 + 600 * t),) + envelope(join, rate, 1.0)))
    print("leave %.3f %.4f %.4f" % ((track(leave, rate, lambda t: 600 - 1200 * t),) + envelope(leave, rate, -1.0)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
