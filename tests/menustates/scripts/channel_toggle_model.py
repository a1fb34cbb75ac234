#!/usr/bin/python3
"""What the volume shader receives for one channel while the wrist switches
it off and on again, from the render's own slider definitions in the
scheme file and the rule a channel switch follows: off puts the channel's
brightness at the bottom of its range (-19) and both colour thresholds at
-4; on brings back the values the channel had before it went off.

Usage: channel_toggle_model.py SCHEMES RENDER CHANNEL RGB BRIGHTNESS LOW HIGH
  SCHEMES     the render scheme XML
  RENDER      the render's name attribute
  CHANNEL     0-3
  RGB         1 when the render's colour-RGB option is on (channel 0 then
              takes the colour brightness instead of the grey one)
  BRIGHTNESS, LOW, HIGH: the channel's raw slider values before the switch

Prints two lines, "off b lo hi" and "on b lo hi", with the shader values.
"""
import sys
import xml.etree.ElementTree as ET

import numpy as np

BRIGHTNESS_OFF = -19.0
THRESHOLD_OFF = -4.0


def floats(text):
    return np.array([float(v) for v in text.split()], dtype=np.float64)


def parameter(render, kind, name):
    for p in render.iter("parameter"):
        if p.get("type") == kind and p.get("name") == name:
            return p
    sys.exit("render has no %s parameter %r" % (kind, name))


def shader_value(p, component, raw):
    """The slider value the program gets: exp of a log slider, normalised
    between exp(min) and exp(max) (and clamped) for a unit slider."""
    if p.get("logScale") != "1":
        return np.float64(raw)
    value = np.exp(np.float64(raw))
    if p.get("unit") != "1":
        return value
    low = np.exp(floats(p.get("min"))[component])
    high = np.exp(floats(p.get("max"))[component])
    if high == low:
        return np.float64(0.0)
    return np.clip((value - low) / (high - low), 0.0, 1.0)


def main():
    schemes, name, channel, rgb = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4] == "1"
    b0, lo0, hi0 = (float(v) for v in sys.argv[5:8])
    render = next((r for r in ET.parse(schemes).getroot().iter("render") if r.get("name") == name), None)
    if render is None:
        sys.exit("no render %r in %s" % (name, schemes))
    if channel == 0 and not rgb:
        brightness, component = parameter(render, "float", "Brightness"), 0
    elif channel == 3:
        brightness, component = parameter(render, "float", "Brightness  Ch. 4"), 0
    else:
        brightness, component = parameter(render, "vec3", "Brightness"), channel
    low = parameter(render, "vec4", "RGBA Threshold Low")
    high = parameter(render, "vec4", "RGBA Threshold High")
    for label, (b, lo, hi) in (("off", (BRIGHTNESS_OFF, THRESHOLD_OFF, THRESHOLD_OFF)), ("on", (b0, lo0, hi0))):
        print("%s %.9g %.9g %.9g" % (label, shader_value(brightness, component, b),
                                     shader_value(low, channel, lo), shader_value(high, channel, hi)))


if __name__ == "__main__":
    main()
