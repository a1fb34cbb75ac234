#!/usr/bin/python3
"""Independent model of the histogram widget, written from its rules alone
(no engine code), in numpy float32 arithmetic.

Usage:
    histogram_model.py uniforms   the render-settings cases as JSON on stdout
    histogram_model.py pixels     the drawing cases as JSON on stdout
    histogram_model.py --self-test
                                  checks the model on hand-worked numbers;
                                  prints "ok"

Render settings (a coupled draw), from the current render's sliders:
  - a slider's shader value: the raw value; exp(value) when log-scaled; when
    also normalised, (exp(v) - exp(min)) / (exp(max) - exp(min)), at most
    exp(max); component by component;
  - a missing slider, or a component that is not a finite number, gives the
    neutral value: 1 for "Brightness", "Brightness  Ch. 4", both "Contrast"
    sliders; (0, 1) for "Threshold" and "Window"; 0 for the RGBA low and 1
    for the RGBA high sliders;
  - u_intensity = (b*c3.x, b*c3.y, b*c3.z, b*b4); u_contrast = k*k4;
  - high_j = min(t.y, th_j); low_j = min(max(t.x, tl_j), high_j), for the
    threshold and the window alike.

Drawing (the histogram program): the program declares 256 bins and draws
the first min(count, 256); the data value at the centre of pixel column k
of W is mix(x_low, x_high, (k + 0.5) / W); bin floor(value * n) (at most
n - 1) for values in [0, 1); data channel c rises to clamp(bin[c], 0, 1)
of the height, in display colour column c of the colour matrix.

A uniforms case: {"name", "sliders": [[kind, name, value, min, max, log,
unit], ...], "expect": {uniform: [4 floats]}, "warns": bool}; values that
are not finite are written as the strings "nan", "inf", "-inf".
A pixels case: {"name", "bins": [[4 floats]...], "xThresholds": [a, b],
"colorMatrix": [16 floats, column by column], "width", "height",
"expectBinCount", "columns": [[r, g, b] heights in pixels per pixel column]}.
"""
import json
import math
import sys

import numpy as np

DECLARED_BINS = 256
F = np.float32

NEUTRAL = {
    ("float", "Brightness"): [1.0],
    ("float", "Brightness  Ch. 4"): [1.0],
    ("vec3", "Brightness"): [1.0, 1.0, 1.0],
    ("float", "Contrast"): [1.0],
    ("vec4", "Contrast"): [1.0] * 4,
    ("vec2", "Threshold"): [0.0, 1.0],
    ("vec4", "RGBA Threshold Low"): [0.0] * 4,
    ("vec4", "RGBA Threshold High"): [1.0] * 4,
    ("vec2", "Window"): [0.0, 1.0],
    ("vec4", "RGBA Window Low"): [0.0] * 4,
    ("vec4", "RGBA Window High"): [1.0] * 4,
}


def shader_value(value, lo, hi, log, unit):
    v = np.asarray(value, dtype=F)
    if not log:
        return v
    with np.errstate(over="ignore", invalid="ignore"):
        e = np.exp(v, dtype=F)
        if not unit:
            return e
        elo = np.exp(np.asarray(lo, dtype=F), dtype=F)
        ehi = np.exp(np.asarray(hi, dtype=F), dtype=F)
        return np.minimum(((e - elo) / (ehi - elo)).astype(F), ehi)


def read_sliders(sliders):
    """(values by (kind, name), whether a warning is due)."""
    found = {}
    for kind, name, value, lo, hi, log, unit in sliders:
        key = (kind, name)
        if key in found:  # the first slider of that kind and name counts
            continue
        found[key] = shader_value(value, lo, hi, log, unit)
    out = {}
    warns = False
    for key, neutral in NEUTRAL.items():
        if key not in found:
            out[key] = np.asarray(neutral, dtype=F)
            warns = True
            continue
        v = np.array(found[key], dtype=F).reshape(-1)
        bad = ~np.isfinite(v)
        if bad.any():
            warns = True
            v[bad] = np.asarray(neutral, dtype=F)[bad]
        out[key] = v
    return out, warns


def couple(rng, lows, highs):
    high = np.minimum(rng[1], highs).astype(F)
    low = np.minimum(np.maximum(rng[0], lows), high).astype(F)
    return low, high


def render_settings(sliders):
    s, warns = read_sliders(sliders)
    b = s[("float", "Brightness")][0]
    b4 = s[("float", "Brightness  Ch. 4")][0]
    c3 = s[("vec3", "Brightness")]
    k = s[("float", "Contrast")][0]
    k4 = s[("vec4", "Contrast")]
    t_low, t_high = couple(s[("vec2", "Threshold")], s[("vec4", "RGBA Threshold Low")],
                           s[("vec4", "RGBA Threshold High")])
    w_low, w_high = couple(s[("vec2", "Window")], s[("vec4", "RGBA Window Low")], s[("vec4", "RGBA Window High")])
    expect = {
        "u_intensity": np.array([b * c3[0], b * c3[1], b * c3[2], b * b4], dtype=F),
        "u_contrast": (k * k4).astype(F),
        "u_thresholdLow": t_low,
        "u_thresholdHigh": t_high,
        "u_windowLow": w_low,
        "u_windowHigh": w_high,
    }
    return expect, warns


def as_json_number(x):
    x = float(x)
    if math.isnan(x):
        return "nan"
    if math.isinf(x):
        return "inf" if x > 0 else "-inf"
    return x


def numbers(values):
    return [as_json_number(x) for x in np.asarray(values, dtype=np.float64).reshape(-1)]


def slider(kind, name, value, lo=None, hi=None, log=False, unit=False):
    n = {"float": 1, "vec2": 2, "vec3": 3, "vec4": 4}[kind]
    value = [value] * n if np.isscalar(value) else list(value)
    lo = [0.0] * n if lo is None else ([lo] * n if np.isscalar(lo) else list(lo))
    hi = [1.0] * n if hi is None else ([hi] * n if np.isscalar(hi) else list(hi))
    return [kind, name, value, lo, hi, bool(log), bool(unit)]


def plain_sliders(t, tl, th, w, wl, wh, b=1.0, b4=1.0, c3=(1, 1, 1), k=1.0, k4=(1, 1, 1, 1)):
    return [
        slider("float", "Brightness", b),
        slider("float", "Brightness  Ch. 4", b4),
        slider("vec3", "Brightness", c3),
        slider("float", "Contrast", k),
        slider("vec4", "Contrast", k4),
        slider("vec2", "Threshold", t),
        slider("vec4", "RGBA Threshold Low", tl),
        slider("vec4", "RGBA Threshold High", th),
        slider("vec2", "Window", w),
        slider("vec4", "RGBA Window Low", wl),
        slider("vec4", "RGBA Window High", wh),
    ]


def scheme_file_sliders(brightness=0.0, brightness4=-19.0, rgb=(0, 0, 0), contrast=1.0, contrast4=(1, 1, 1, 1),
                        threshold=(0, 1), t_low=(-4, -4, -4, -4), t_high=(0, 0, 0, 0), window=(0, 1),
                        w_low=(0, 0, 0, 0), w_high=(1, 1, 1, 1)):
    """The sliders as the render scheme file declares them (log-scaled
    brightness, normalised log-scaled RGBA thresholds)."""
    return [
        slider("float", "Brightness", brightness, -19, 3, log=True),
        slider("vec3", "Brightness", rgb, -19, 3, log=True),
        slider("float", "Brightness  Ch. 4", brightness4, -19, 3, log=True),
        slider("float", "Contrast", contrast, 0.01, 10),
        slider("vec4", "Contrast", contrast4, 0.01, 10),
        slider("vec2", "Threshold", threshold),
        slider("vec2", "Window", window),
        slider("vec4", "RGBA Threshold Low", t_low, -4, 0, log=True, unit=True),
        slider("vec4", "RGBA Threshold High", t_high, -4, 0, log=True, unit=True),
        slider("vec4", "RGBA Window Low", w_low),
        slider("vec4", "RGBA Window High", w_high),
    ]


def uniform_cases():
    rng = np.random.default_rng(38124)
    cases = []

    def add(name, sliders):
        expect, warns = render_settings(sliders)
        cases.append({
            "name": name,
            "sliders": [[k, n, numbers(v), numbers(lo), numbers(hi), log, unit]
                        for k, n, v, lo, hi, log, unit in sliders],
            "expect": {key: numbers(v) for key, v in expect.items()},
            "warns": warns,
        })

    example = plain_sliders(t=(0.1, 0.9), tl=(0.3, 0, 0, 0), th=(1, 0.5, 1, 1),
                            w=(0.1, 0.9), wl=(0.3, 0, 0, 0), wh=(1, 0.5, 1, 1))
    add("worked example", example)
    add("scheme file defaults", scheme_file_sliders())
    add("scheme file, channels set", scheme_file_sliders(
        brightness=0.5, brightness4=-1.0, rgb=(-0.5, 0.25, 1.0), contrast=2.5, contrast4=(0.5, 1, 2, 4),
        threshold=(0.2, 0.7), t_low=(-1.0, -3.0, -4.0, -0.5), t_high=(-0.1, -2.0, 0.0, -0.2),
        window=(0.05, 0.95), w_low=(0.3, 0.0, 0.6, 0.99), w_high=(0.4, 1.0, 0.5, 1.0)))
    for i in range(4):
        sliders = scheme_file_sliders(
            brightness=rng.uniform(-19, 3), brightness4=rng.uniform(-19, 3), rgb=rng.uniform(-19, 3, 3),
            contrast=rng.uniform(0.01, 10), contrast4=rng.uniform(0.01, 10, 4),
            threshold=np.sort(rng.uniform(0, 1, 2)), t_low=rng.uniform(-4, 0, 4), t_high=rng.uniform(-4, 0, 4),
            window=np.sort(rng.uniform(0, 1, 2)), w_low=rng.uniform(0, 1, 4), w_high=rng.uniform(0, 1, 4))
        add("random settings %d" % i, sliders)
    # Low above high on every slider: the high bound wins.
    add("crossed bounds", plain_sliders(t=(0.8, 0.3), tl=(0.9, 0.1, 0.5, 0.2), th=(0.2, 0.95, 0.4, 0.25),
                                        w=(0.6, 0.4), wl=(0.0, 0.7, 1.0, 0.5), wh=(1.0, 0.6, 0.0, 0.5)))
    without = [s for s in example if not (s[0] == "vec4" and s[1] in ("Contrast", "RGBA Window High"))
               and not (s[0] == "float" and s[1] == "Brightness")]
    add("missing sliders", without)
    # A float slider named like a vec3 slider is not that slider.
    add("wrong kinds", [s for s in example if s[0] != "vec3"] + [slider("float", "Brightness", 0.5)])
    nan = float("nan")
    add("not finite", plain_sliders(t=(nan, 0.9), tl=(0.3, nan, 0, 0), th=(1, 0.5, float("inf"), 1),
                                    w=(0.1, nan), wl=(0, 0, 0, 0), wh=(1, 1, 1, 1), b=nan, k4=(1, nan, 2, 1)))
    add("log overflow", scheme_file_sliders(brightness=200.0))
    return cases


def draw_columns(bins, x_thresholds, matrix, width, height):
    """Per pixel column, the heights in pixels of the red, green and blue
    columns; the matrix must send each data channel to one display channel
    at most."""
    bins = np.asarray(bins, dtype=F).reshape(-1, 4)
    n = min(len(bins), DECLARED_BINS)
    lo, hi = sorted(float(v) for v in x_thresholds)
    m = np.asarray(matrix, dtype=F).reshape(4, 4)  # m[c] is column c
    columns = []
    for k in range(width):
        heights = np.zeros(3)
        f = F(k + 0.5) / F(width)
        value = F(lo) + (F(hi) - F(lo)) * f
        if n > 0 and 0.0 <= value < 1.0:
            i = min(int(value * F(n)), n - 1)
            h = np.clip(bins[i], 0.0, 1.0)
            for c in range(4):
                for d in range(3):
                    if m[c][d] > 0.5:
                        heights[d] = max(heights[d], h[c] * height)
        columns.append(heights.tolist())
    return n, columns


def pixel_cases():
    rng = np.random.default_rng(124)
    identity = np.eye(4, dtype=F)
    rotate = np.zeros((4, 4), dtype=F)
    rotate[0][1] = rotate[1][2] = rotate[2][0] = 1.0  # channel 0 green, 1 blue, 2 red
    cases = []

    def add(name, bins, x_thresholds, matrix, width=256, height=128):
        n, columns = draw_columns(bins, x_thresholds, matrix, width, height)
        cases.append({
            "name": name,
            "bins": [numbers(b) for b in np.asarray(bins, dtype=F).reshape(-1, 4)],
            "xThresholds": [float(v) for v in x_thresholds],
            "colorMatrix": numbers(np.asarray(matrix, dtype=F).reshape(-1)),
            "width": width,
            "height": height,
            "expectBinCount": n,
            "columns": columns,
        })

    ramp = rng.uniform(0.0, 1.0, (256, 4)).astype(F)
    ramp[3] = (0.0, 1.0, 0.5, 0.0)
    ramp[10] = (1.5, -0.5, 1.0, 0.0)  # clamped to 0..1
    add("256 bins", ramp, (0.0, 1.0), identity)
    add("128 bins through a rotated matrix", ramp[:128], (0.0, 1.0), rotate)
    add("64 bins, middle half of the range", ramp[:64], (0.25, 0.75), identity)
    add("x range given high first", ramp[:32], (0.8, 0.2), identity)
    add("x range past the data", ramp[:16], (-0.5, 1.5), identity)
    add("more bins than declared", rng.uniform(0.0, 1.0, (300, 4)), (0.0, 1.0), identity)
    add("no bins", np.zeros((0, 4), dtype=F), (0.0, 1.0), identity)
    return cases


def self_test():
    expect, warns = render_settings(plain_sliders(t=(0.1, 0.9), tl=(0.3, 0, 0, 0), th=(1, 0.5, 1, 1),
                                                  w=(0.1, 0.9), wl=(0.3, 0, 0, 0), wh=(1, 0.5, 1, 1)))
    assert not warns
    assert np.allclose(expect["u_thresholdLow"], [0.3, 0.1, 0.1, 0.1])
    assert np.allclose(expect["u_thresholdHigh"], [0.9, 0.5, 0.9, 0.9])
    assert np.allclose(expect["u_windowLow"], [0.3, 0.1, 0.1, 0.1])
    assert np.allclose(expect["u_intensity"], [1, 1, 1, 1])
    # Scheme-file defaults: exp(0) = 1, exp(-19) for channel 4, thresholds 0..1.
    expect, warns = render_settings(scheme_file_sliders())
    assert not warns
    assert np.allclose(expect["u_intensity"], [1, 1, 1, math.exp(-19)], rtol=1e-6, atol=0)
    assert np.allclose(expect["u_thresholdLow"], [0, 0, 0, 0]) and np.allclose(expect["u_thresholdHigh"], [1] * 4)
    # Normalised log value -2 of [-4, 0]: (e^-2 - e^-4) / (1 - e^-4).
    v = shader_value([-2.0], [-4.0], [0.0], True, True)[0]
    assert abs(v - (math.exp(-2) - math.exp(-4)) / (1 - math.exp(-4))) < 1e-6
    expect, warns = render_settings([])
    assert warns and np.allclose(expect["u_contrast"], [1] * 4) and np.allclose(expect["u_windowHigh"], [1] * 4)
    # Two bins over four pixels: columns 0, 1 take bin 0.
    n, columns = draw_columns([[0.5, 0, 0, 0], [1, 0, 0, 0]], (0, 1), np.eye(4), 4, 10)
    assert n == 2 and [c[0] for c in columns] == [5, 5, 10, 10]
    n, columns = draw_columns([[0.5, 0, 0, 0], [1, 0, 0, 0]], (0.5, 1), np.eye(4), 4, 10)
    assert [c[0] for c in columns] == [10, 10, 10, 10]
    print("ok")


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    if sys.argv[1] == "--self-test":
        self_test()
    elif sys.argv[1] == "uniforms":
        print(json.dumps(uniform_cases()))
    elif sys.argv[1] == "pixels":
        print(json.dumps(pixel_cases()))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
