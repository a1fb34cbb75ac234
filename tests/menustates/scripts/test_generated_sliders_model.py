#!/usr/bin/python3
"""Checks of generated_sliders_model.py: the panel's stated edge cases, and
the panels of every render in resources/shaders/RenderSchemes.xml for one to
four channels, every channel state and every sample type.

Oracles independent of the model: the C library's snprintf ("%.3f ") and
libm's expf, logf and powf through ctypes (what the engine itself calls),
exact rational rounding (fractions) for the integer labels, float64 numpy
for the step sizes, and the scheme file read with xml.etree.

The scheme file is read the way the engine's parser reads it (pugixml
booleans: true when the text begins with 1, t, T, y or Y; floats as atof;
vectors of numbers separated by blanks or commas; a vector slider with too
few numbers left out). The parser sets no `shown` flag, so every float and
vec2 record it keeps is shown (shown_by_parser).

Run: /usr/bin/python3 tests/menustates/scripts/test_generated_sliders_model.py
"""
import ctypes
import ctypes.util
import fractions
import json
import math
import os
import re
import subprocess
import sys
import unittest
import xml.etree.ElementTree as ET

import numpy as np

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, "..", "..", ".."))
SCHEMES = os.path.join(ROOT, "resources", "shaders", "RenderSchemes.xml")
MODEL = os.path.join(HERE, "generated_sliders_model.py")
sys.path.insert(0, HERE)
import generated_sliders_model as gsm  # noqa: E402

F32 = np.float32
LIBC = ctypes.CDLL(None)
LIBM = ctypes.CDLL(ctypes.util.find_library("m"))
for _name in ("expf", "logf"):
    getattr(LIBM, _name).restype = ctypes.c_float
    getattr(LIBM, _name).argtypes = [ctypes.c_float]
LIBM.powf.restype = ctypes.c_float
LIBM.powf.argtypes = [ctypes.c_float, ctypes.c_float]

IDENTITY = [1.0 if i % 5 == 0 else 0.0 for i in range(16)]
COLOURS = [[1.0, 0.0, 0.0], [0.0, 1.0, 0.0], [0.0, 0.0, 1.0], [0.75, 0.5, 0.25]]


def c_text(x):
    """printf("%.3f ", x) of the C library."""
    buffer = ctypes.create_string_buffer(128)
    LIBC.snprintf(buffer, 128, b"%.3f ", ctypes.c_double(float(x)))
    return buffer.value.decode()


def c_cut(x):
    return c_text(x)[:5]


def expf(x):
    return F32(LIBM.expf(float(x)))


def exact_integer_label(x, scale):
    """Round half away from zero of x * scale, exactly."""
    product = fractions.Fraction(float(x)) * scale
    whole = math.floor(abs(product) + fractions.Fraction(1, 2))
    return str(-whole if product < 0 else whole)


def fu(name, value, lo, hi, log=False, unit=False, shown=True):
    return {"name": name, "value": value, "min": lo, "max": hi, "logScale": log, "unit": unit, "shown": shown}


def vu(name, value, lo, hi, log=False, unit=False):
    return {"name": name, "value": value, "min": lo, "max": hi, "logScale": log, "unit": unit}


def case(channels=1, state=0, data_type=0, floats=(), vec2=(), vec3=(), vec4=(), accent=(0.2, 0.5, 0.9, 1.0),
         matrix=IDENTITY, colours=COLOURS):
    return {"channels": channels, "channelState": state, "dataType": data_type, "float": list(floats),
            "vec2": list(vec2), "vec3": list(vec3), "vec4": list(vec4), "accentSolid": list(accent),
            "colorMatrix": list(matrix), "channelColors": [list(c) for c in colours]}


def run(data):
    return gsm.model(json.dumps(data))


def run_cli(text, args=("tree",)):
    return subprocess.run(["/usr/bin/python3", MODEL, *args], input=text, capture_output=True, text=True,
                          timeout=60)


# A render like the engine's volume renders, with every name the panel
# treats specially.
def standard_render():
    return {
        "floats": [fu("Brightness", 0.0, -19.0, 3.0, log=True), fu("Brightness  Ch. 4", -2.0, -19.0, 3.0, log=True),
                   fu("Contrast", 2.0, 0.01, 10.0), fu("Quality", 0.8, 0.0, 1.0),
                   fu("Opacity", 0.0, -6.0, 2.0, log=True), fu("Hidden", 1.0, 0.0, 2.0, shown=False),
                   fu("Step Size", 1.0, 0.25, 4.0)],
        "vec2": [fu("Threshold", [0.1, 0.9], [0.0, 0.0], [1.0, 1.0]), fu("Window", [0.25, 1.0], [0.0, 0.0], [1.0, 1.0]),
                 fu("Spread", [0.2, 0.4], [0.0, 0.0], [1.0, 1.0])],
        "vec3": [vu("Brightness", [-1.0, -19.0, 0.5], [-19.0] * 3, [3.0] * 3, log=True)],
        "vec4": [vu("Contrast", [1.5, 2.5, 3.5, 4.5], [0.01] * 4, [10.0] * 4),
                 vu("RGBA Window Low", [0.25, 0.1, 0.2, 0.3], [0.0] * 4, [1.0] * 4),
                 vu("RGBA Window High", [0.75, 0.9, 0.8, 0.7], [0.0] * 4, [1.0] * 4),
                 vu("RGBA Threshold Low", [0.05, 0.15, 0.25, 0.35], [0.0] * 4, [1.0] * 4),
                 vu("RGBA Threshold High", [0.95, 0.85, 0.5, 0.45], [0.0] * 4, [1.0] * 4)],
    }


def standard_case(**kw):
    return case(**standard_render(), **kw)


def tops(entries):
    return [dict((side, value) for side, unit, value in e["layout"])["top"] for e in entries]


def names(entries):
    return [e["name"] for e in entries]


# ---- the scheme file, read as the engine's parser reads it ---------------


def pugi_bool(text):
    return bool(text) and text[0] in "1tTyY"


def atof(text):
    match = re.match(r"\s*[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?", text or "")
    return float(match.group(0)) if match else 0.0


def read_vector(text, count):
    numbers = [float(part) for part in re.split(r"[\s,]+", (text or "").strip()) if part]
    return numbers[:count] if len(numbers) >= count else None


def shown_by_parser(parameter):
    """The engine's parser has no `shown` flag: every kept record is shown."""
    return True


def parse_schemes(path):
    renders = []
    for render in ET.parse(path).getroot().findall("render"):
        lists = {"float": [], "vec2": [], "vec3": [], "vec4": []}
        for p in render.findall("parameter"):
            kind = p.get("type")
            if kind not in lists:
                continue
            record = {"name": p.get("name", ""), "logScale": pugi_bool(p.get("logScale")),
                      "unit": pugi_bool(p.get("unit"))}
            count = {"float": 1, "vec2": 2, "vec3": 3, "vec4": 4}[kind]
            complete = True
            for attribute, key in (("min", "min"), ("max", "max"), ("default", "value")):
                if count == 1:
                    record[key] = atof(p.get(attribute))
                else:
                    record[key] = read_vector(p.get(attribute), count)
                    complete = complete and record[key] is not None
            if not complete:
                continue
            if kind in ("float", "vec2"):
                record["shown"] = shown_by_parser(p)
            lists[kind].append(record)
        renders.append((render.get("name"), lists))
    return renders


# ---- tests ---------------------------------------------------------------


class ValueTextTest(unittest.TestCase):
    def test_float_labels_are_printf_cut_to_five(self):
        cases = [(12.3456, "12.34"), (0.25, "0.250"), (-0.5, "-0.50"), (123456.0, "12345"), (0.0001, "0.000"),
                 (9.9996, "10.00"), (float("nan"), "nan "), (float("inf"), "inf "), (float("-inf"), "-inf ")]
        for value, expected in cases:
            with self.subTest(value=value):
                tree = run(case(floats=[fu("Gain", value, 0.0, 20.0)]))
                self.assertEqual(tree["top"][0]["texts"]["SliderValue"], expected)
                self.assertEqual(tree["labels"]["Gain"], expected)

    def test_log_scaled_labels_match_libm_and_snprintf(self):
        rng = np.random.default_rng(7)
        values = [float(F32(v)) for v in rng.uniform(-19.0, 3.0, 200)] + [math.log(12.3456), 2.5]
        floats = [fu("B%d" % i, v, -19.0, 3.0, log=True) for i, v in enumerate(values)]
        tree = run(case(floats=floats))
        for entry, value in zip(tree["top"], values):
            self.assertEqual(entry["texts"]["SliderValue"], c_cut(expf(value)), entry["name"])

    def test_log_unit_labels_are_normalised_and_clamped(self):
        lo, hi = -4.0, 0.0
        cases = [-4.0, -3.0, -1.0, 0.0, 0.5, -7.0, float("nan"), float("inf")]
        floats = [fu("T%d" % i, v, lo, hi, log=True, unit=True) for i, v in enumerate(cases)]
        tree = run(case(floats=floats))
        for entry, v in zip(tree["top"], cases):
            if math.isnan(v):
                expected = 0.0
            else:
                n = (expf(v) - expf(lo)) / (expf(hi) - expf(lo))
                expected = min(max(float(n), 0.0), 1.0)
            self.assertEqual(entry["texts"]["SliderValue"], c_cut(expected), v)
        empty = run(case(floats=[fu("E", 1.0, 2.0, 2.0, log=True, unit=True)]))
        self.assertEqual(empty["top"][0]["texts"]["SliderValue"], "0.000")


class OneChannelTest(unittest.TestCase):
    def setUp(self):
        self.tree = run(standard_case(channels=1))

    def test_every_shown_uniform_gets_a_top_slider_in_render_order(self):
        self.assertEqual(names(self.tree["top"]), ["Brightness", "Brightness  Ch. 4", "Contrast", "Quality",
                                                   "Opacity", "Step Size", "Threshold", "Window", "Spread"])
        self.assertIsNone(self.tree["channelBlock"])

    def test_tops_start_at_0_04_and_are_0_12_apart(self):
        for k, top in enumerate(tops(self.tree["top"])):
            self.assertAlmostEqual(top, 0.04 + 0.12 * k, places=6)

    def test_histograms_hidden_except_quality_and_opacity_removed(self):
        for entry in self.tree["top"]:
            if entry["name"] in ("Quality", "Opacity"):
                self.assertEqual(entry["histogram"], "removed")
            else:
                self.assertIsInstance(entry["histogram"], dict, entry["name"])
                self.assertFalse(entry["histogram"]["visible"])

    def test_single_slider_layout_action_and_value(self):
        contrast = self.tree["top"][2]
        self.assertEqual([(s, u) for s, u, v in contrast["layout"]],
                         [("left", "abs"), ("top", "abs"), ("width", "rel"), ("height", "abs")])
        self.assertEqual([v for s, u, v in contrast["layout"]][2:], [100.0, float(F32(0.1))])
        self.assertEqual((contrast["template"], contrast["action"], contrast["argument"]),
                         ("SliderTemplate.xml", "slider_action", "Contrast"))
        self.assertEqual(contrast["range"], [float(F32(0.01)), 10.0])
        self.assertEqual(contrast["value"], 2.0)
        self.assertEqual(contrast["texts"], {"Title": "Contrast", "SliderValue": "2.000"})
        self.assertIsNone(contrast["steps"])

    def test_window_and_threshold_doubles_sit_285_points_in(self):
        by_name = {e["name"]: e for e in self.tree["top"]}
        for name, window, threshold in (("Window", True, False), ("Threshold", False, True),
                                        ("Spread", False, False)):
            entry = by_name[name]
            self.assertEqual([(s, u) for s, u, v in entry["layout"]],
                             [("top", "abs"), ("width", "rel"), ("left", "abs"), ("height", "abs")])
            extra = [["left", "pt", 285.0]] if name != "Spread" else []
            title = [["left", "pt", -240.0]] if name != "Spread" else []
            self.assertEqual(entry["sliderExtraLayout"], extra, name)
            self.assertEqual(entry["titleExtraLayout"], title, name)
            self.assertEqual((entry["autoWindowVisible"], entry["autoThresholdVisible"]), (window, threshold))
            self.assertEqual((entry["template"], entry["action"]),
                             ("DoubleSliderTemplate.xml", "double_slider_action"))

    def test_double_values_are_clamped_into_the_range(self):
        tree = run(case(vec2=[fu("Spread", [-0.5, 1.5], [0.0, 0.0], [1.0, 1.0]),
                              fu("Inside", [0.25, 0.5], [0.0, 0.0], [1.0, 1.0])]))
        self.assertEqual([e["value"] for e in tree["top"]], [[0.0, 1.0], [0.25, 0.5]])
        self.assertEqual(tree["top"][0]["range"], [0.0, 1.0])


class QualityTest(unittest.TestCase):
    def test_quality_is_inverted_on_the_danger_template(self):
        for channels in (1, 2, 4):
            with self.subTest(channels=channels):
                tree = run(case(channels=channels, floats=[fu("Quality", 0.8, 0.0, 1.0)]))
                quality = tree["top"][0]
                self.assertEqual((quality["kind"], quality["template"], quality["action"]),
                                 ("inverted", "DangerSliderTemplate.xml", "slider_action_inverted"))
                self.assertAlmostEqual(quality["value"], 0.2, places=6)
                self.assertEqual(quality["texts"]["SliderValue"], "0.200 ")
                self.assertEqual(tree["labels"]["Quality"], "0.200 ")
                self.assertEqual(quality["histogram"], "removed")

    def test_inverted_label_is_uncut(self):
        tree = run(case(floats=[fu("Quality", 1.0, 0.0, 123.456)]))
        self.assertEqual(tree["top"][0]["texts"]["SliderValue"], c_text(F32(F32(0.0) + F32(123.456)) - F32(1.0)))
        self.assertEqual(tree["top"][0]["texts"]["SliderValue"], "122.456 ")


class SeveralChannelsTest(unittest.TestCase):
    def test_top_level_keeps_only_quality_and_opacity(self):
        for channels in (2, 3, 4):
            with self.subTest(channels=channels):
                tree = run(standard_case(channels=channels))
                self.assertEqual(names(tree["top"]), ["Quality", "Opacity"])
                self.assertAlmostEqual(tree["channelBlock"]["top"], 0.04 + 0.12 * 2, places=6)

    def test_quality_and_opacity_doubles_stay_at_top_with_a_hidden_histogram(self):
        tree = run(case(channels=3, vec2=[fu("Opacity", [0.0, 1.0], [0.0, 0.0], [1.0, 1.0]),
                                          fu("Window", [0.0, 1.0], [0.0, 0.0], [1.0, 1.0])]))
        self.assertEqual(names(tree["top"]), ["Opacity"])
        self.assertFalse(tree["top"][0]["histogram"]["visible"])
        self.assertEqual(names(tree["channelBlock"]["sliders"]), ["Window"])
        self.assertAlmostEqual(tree["channelBlock"]["top"], 0.16, places=6)

    def test_channel_sliders_order_tops_and_layout(self):
        block = run(standard_case(channels=2))["channelBlock"]
        self.assertEqual(names(block["sliders"]), ["Brightness", "Contrast", "Threshold", "Window"])
        for k, top in enumerate(tops(block["sliders"])):
            self.assertAlmostEqual(top, 0.21 + 0.12 * k, places=6)
        for entry in block["sliders"]:
            self.assertEqual(entry["sliderExtraLayout"], [["left", "pt", 0.0]], entry["name"])
            self.assertFalse(entry["histogram"]["visible"])

    def test_shown_flag_decides_doubles_but_not_channel_floats(self):
        render = standard_render()
        render["floats"][0]["shown"] = False
        render["vec2"][1]["shown"] = False
        one = run(case(channels=1, **render))
        self.assertNotIn("Brightness", names(one["top"]))
        self.assertNotIn("Window", names(one["top"]))
        block = run(case(channels=3, **render))["channelBlock"]
        self.assertEqual(names(block["sliders"]), ["Brightness", "Contrast", "Threshold"])

    def test_missing_channels_are_grey_hidden_inactive_and_unchecked(self):
        render = standard_render()
        render["vec3"] = [vu("Brightness", [0.0, 0.0, 0.0], [-19.0] * 3, [3.0] * 3, log=True)]
        for channels in (2, 3, 4):
            with self.subTest(channels=channels):
                buttons = run(case(channels=channels, **render))["channelBlock"]["buttons"]
                self.assertEqual(names(buttons), list(gsm.BUTTON_NAMES))
                for k, button in enumerate(buttons):
                    present = k <= channels
                    self.assertEqual((button["visible"], button["active"]), (present, present), button["name"])
                    if not present:
                        self.assertEqual(button["color"], "InactiveGray")
                        self.assertEqual(button["stripe"], {"variable": "InactiveGray"})
                        self.assertIsNone(button["label"])
                        self.assertFalse(button["checkbox"]["checked"])

    def test_check_boxes_checked_exactly_when_brightness_is_off_its_minimum(self):
        cases = [([-19.0, -19.0, -19.0], -19.0, [False, False, False, False]),
                 ([0.0, -19.0, 2.0], -19.0, [True, False, True, False]),
                 ([-19.0, -18.999, -19.0], 3.0, [False, True, False, True]),
                 ([-20.0, float("nan"), -19.0], -19.0, [True, True, False, False])]
        for values, fourth, expected in cases:
            with self.subTest(values=values, fourth=fourth):
                render = standard_render()
                render["vec3"] = [vu("Brightness", values, [-19.0] * 3, [3.0] * 3, log=True)]
                render["floats"][1] = fu("Brightness  Ch. 4", fourth, -19.0, 3.0, log=True)
                buttons = run(case(channels=4, **render))["channelBlock"]["buttons"]
                self.assertIsNone(buttons[0]["checkbox"])
                self.assertEqual([b["checkbox"]["name"] for b in buttons[1:]],
                                 ["Channel%dCheckBox" % k for k in range(1, 5)])
                self.assertEqual([b["checkbox"]["checked"] for b in buttons[1:]], expected)

    def test_label_pass_bolds_the_selection_and_paints_stripes(self):
        for channels in (2, 3, 4):
            for state in range(0, 5):
                with self.subTest(channels=channels, state=state):
                    buttons = run(standard_case(channels=channels, state=state))["channelBlock"]["buttons"]
                    for k, button in enumerate(buttons[:channels + 1]):
                        label = ("Global", "Ch. 1", "Ch. 2", "Ch. 3", "Ch. 4")[k]
                        if k == state:
                            self.assertEqual((button["color"], button["label"]), ("Button", "<b>%s</b>" % label))
                        else:
                            self.assertEqual((button["color"], button["label"]), ("DarkBackground", label))
                        if k == 0:
                            self.assertIsNone(button["stripe"])
                        else:
                            self.assertEqual(button["stripe"], {"rgba": COLOURS[k - 1] + [255.0]})


class ChannelValuesTest(unittest.TestCase):
    def test_brightness_follows_the_selected_channel(self):
        render = standard_render()
        cases = [(0, 0.0, "1.000"), (1, -1.0, c_cut(expf(-1.0))), (2, -19.0, c_cut(expf(-19.0))),
                 (3, 0.5, c_cut(expf(0.5))), (4, -2.0, c_cut(expf(-2.0)))]
        for state, value, text in cases:
            with self.subTest(state=state):
                tree = run(case(channels=4, state=state, **render))
                brightness = tree["channelBlock"]["sliders"][0]
                self.assertEqual(brightness["name"], "Brightness")
                self.assertEqual(brightness["value"], float(F32(value)))
                self.assertEqual(brightness["texts"]["SliderValue"], text)
                self.assertEqual(tree["labels"]["Brightness"], text)
                self.assertEqual("Brightness  Ch. 4" in tree["labels"], state == 4)
                if state == 4:
                    self.assertEqual(tree["labels"]["Brightness  Ch. 4"], text)

    def test_contrast_follows_the_selected_channel(self):
        for state, value in ((0, 2.0), (1, 1.5), (2, 2.5), (3, 3.5), (4, 4.5)):
            with self.subTest(state=state):
                contrast = run(standard_case(channels=4, state=state))["channelBlock"]["sliders"][1]
                self.assertEqual(contrast["value"], value)
                self.assertEqual(contrast["texts"]["SliderValue"], c_cut(value))
                self.assertEqual(contrast["range"], [float(F32(0.01)), 10.0])

    def test_double_sliders_take_the_channels_low_and_high(self):
        render = standard_render()
        low = {v["name"]: v["value"] for v in render["vec4"]}
        for state in (1, 2, 3, 4):
            with self.subTest(state=state):
                block = run(standard_case(channels=4, state=state, data_type=4))["channelBlock"]
                by_name = {e["name"]: e for e in block["sliders"]}
                for name in ("Window", "Threshold"):
                    lo = float(F32(low["RGBA %s Low" % name][state - 1]))
                    hi = float(F32(low["RGBA %s High" % name][state - 1]))
                    self.assertEqual(by_name[name]["value"], [lo, hi])
                    self.assertEqual(by_name[name]["texts"]["SliderValueMin"], c_cut(lo))
                    self.assertEqual(by_name[name]["texts"]["SliderValueMax"], c_cut(hi))
                    self.assertEqual(by_name[name]["histogram"]["switch"],
                                     [1.0 if i == state - 1 else 0.0 for i in range(4)])

    def test_all_channels_keep_the_global_doubles(self):
        block = run(standard_case(channels=3, state=0, data_type=4))["channelBlock"]
        window = {e["name"]: e for e in block["sliders"]}["Window"]
        self.assertEqual(window["value"], [0.25, 1.0])
        self.assertEqual(window["texts"], {"Title": "Window", "SliderValueMin": "0.250 ",
                                           "SliderValueMax": "1.000 "})

    def test_float_label_0_25_top_level_with_blank_per_channel_without(self):
        top = run(case(data_type=4, vec2=[fu("Window", [0.25, 1.0], [0.0, 0.0], [1.0, 1.0])]))
        self.assertEqual(top["labels"]["WindowMin"], "0.250 ")
        per_channel = run(standard_case(channels=2, state=1, data_type=4))
        self.assertEqual(per_channel["labels"]["WindowMin"], "0.250")
        self.assertEqual(per_channel["labels"]["WindowMax"], "0.750")


class IntegerLabelTest(unittest.TestCase):
    def test_8_and_16_bit_labels_are_integers_rounded_half_away(self):
        for data_type, scale in ((0, 255), (1, 65535)):
            components = [k / scale for k in range(0, scale + 1, max(1, scale // 255))]
            components += [(k + 0.5) / scale for k in range(0, 40)] + [0.0, 1.0, 0.9999, 0.5]
            components = [float(F32(x)) for x in components]
            pairs = [components[i:i + 2] for i in range(0, len(components) - 1, 2)]
            vec2 = [fu("P%d" % i, p, [0.0, 0.0], [1.0, 1.0]) for i, p in enumerate(pairs)]
            tree = run(case(data_type=data_type, vec2=vec2))
            for entry, pair in zip(tree["top"], pairs):
                for key, x in zip(("SliderValueMin", "SliderValueMax"), pair):
                    text = entry["texts"][key]
                    self.assertEqual(text, exact_integer_label(x, scale), (data_type, x))
                    self.assertTrue(0 <= int(text) <= scale)

    def test_exact_halves_round_away_from_zero(self):
        cases = [(0, 0.5, "128"), (0, 1.5, "383"), (0, -1.5, "-383"), (0, -0.5, "-128"), (1, 1.5, "98303"),
                 (1, -1.5, "-98303"), (1, 0.5, "32768")]
        for data_type, x, text in cases:
            with self.subTest(data_type=data_type, x=x):
                tree = run(case(data_type=data_type, vec2=[fu("P", [x, x], [-2.0, -2.0], [2.0, 2.0])]))
                self.assertEqual(tree["labels"]["PMin"], text)
                self.assertEqual(exact_integer_label(x, 255 if data_type == 0 else 65535), text)

    def test_integer_labels_per_channel_and_of_negative_values(self):
        render = standard_render()
        render["vec4"][2] = vu("RGBA Window High", [0.5 / 255, -0.5 / 255, -0.001, 2.0], [0.0] * 4, [1.0] * 4)
        expected = {1: "1", 2: "-1", 3: "0", 4: "510"}
        for state, text in expected.items():
            with self.subTest(state=state):
                tree = run(case(channels=4, state=state, data_type=0, **render))
                self.assertEqual(tree["labels"]["WindowMax"], text)

    def test_non_finite_components_print_as_words(self):
        tree = run(case(data_type=1, vec2=[fu("P", [float("nan"), float("inf")], [0.0, 0.0], [1.0, 1.0])]))
        texts = tree["top"][0]["texts"]
        self.assertEqual((texts["SliderValueMin"], texts["SliderValueMax"]), ("nan", "inf"))


class StepsTest(unittest.TestCase):
    @staticmethod
    def oracle(value, lo, hi, data_type):
        d = 1.0 / (2.0 ** (8 * data_type + 8) - 1.0)
        s = np.array(value, dtype=np.float64)
        a, b = np.exp(np.float64(lo[0])), np.exp(np.float64(lo[1]))
        r, q = np.exp(np.float64(hi[0])) - a, np.exp(np.float64(hi[1])) - b
        with np.errstate(all="ignore"):
            return [abs(np.log((r * (s[0] + d) + a) / (r * s[0] + a))),
                    abs(np.log((r * (s[0] - d) + a) / (r * s[0] + a))),
                    abs(np.log((q * (s[1] + d) + b) / (q * s[1] + b))),
                    abs(np.log((q * (s[1] - d) + b) / (q * s[1] + b)))]

    def test_linear_steps_are_one_native_unit(self):
        pairs = [[0.1, 0.9], [0.25, 0.5], [0.5, 0.75], [0.02, 0.98]]
        for data_type in (0, 1):
            d = 1.0 / (2.0 ** (8 * data_type + 8) - 1.0)
            for value in pairs:
                with self.subTest(data_type=data_type, value=value):
                    tree = run(case(data_type=data_type, vec2=[fu("Spread", value, [0.0, 0.0], [1.0, 1.0])]))
                    for got in tree["top"][0]["steps"]:
                        self.assertEqual(got, np.float32(d))

    def test_log_unit_steps_match_numpy_for_every_sample_type(self):
        value, lo, hi = [-3.0, -1.0], [-19.0, -19.0], [3.0, 3.0]
        shader = [float(gsm.normalised_exp(F32(v), F32(-19.0), F32(3.0))) for v in value]
        for data_type in range(5):
            with self.subTest(data_type=data_type):
                tree = run(case(data_type=data_type, vec2=[fu("Spread", value, lo, hi, log=True, unit=True)]))
                for got, want in zip(tree["top"][0]["steps"], self.oracle(shader, lo, hi, data_type)):
                    self.assertTrue(got == -1.0 or (math.isfinite(got) and got > 0.0))
                    if not math.isfinite(want):
                        # a decrement below the range's end: no logarithm
                        self.assertEqual(got, -1.0)
                    elif want > 1e-5:
                        # well above float32's resolution of the ratio
                        self.assertLess(abs(got - want), 2e-2 * want)

    def test_steps_that_are_not_finite_and_positive_fall_back(self):
        cases = [
            ("lower end, ratio negative", [-19.0, 3.0], [-19.0, -19.0], [3.0, 3.0], True, [None, -1, None, None]),
            ("min equals max", [0.5, 0.5], [0.5, 0.5], [0.5, 0.5], False, [-1, -1, -1, -1]),
            ("NaN value", [float("nan"), float("nan")], [0.0, 0.0], [1.0, 1.0], False, [-1, -1, -1, -1]),
            ("infinite value", [float("inf"), float("-inf")], [0.0, 0.0], [1.0, 1.0], False, [-1, -1, -1, -1]),
            ("float unit below float resolution", [0.5, 0.5], [0.0, 0.0], [1.0, 1.0], False, [-1, -1, -1, -1]),
        ]
        for label, value, lo, hi, log, expected in cases:
            data_type = 4 if label.startswith("float unit") else 0
            with self.subTest(label):
                tree = run(case(data_type=data_type, vec2=[fu("Spread", value, lo, hi, log=log, unit=log)]))
                steps = tree["top"][0]["steps"]
                for got, want in zip(steps, expected):
                    self.assertTrue(got == -1.0 or (math.isfinite(got) and got > 0.0), steps)
                    if want is not None:
                        self.assertEqual(got, want, steps)


class HistogramMatrixTest(unittest.TestCase):
    MATRIX = [float(i + 1) / 16.0 for i in range(16)]

    def test_accent_matrix_is_twice_the_accent_to_the_2_2(self):
        accent = [0.2, 0.5, 0.9, 1.0]
        tree = run(case(floats=[fu("Brightness", 0.0, -19.0, 3.0, log=True)],
                        vec2=[fu("Window", [0.0, 1.0], [0.0, 0.0], [1.0, 1.0])], accent=accent))
        for entry in tree["top"]:
            matrix = entry["histogram"]["matrix"]
            for i in range(4):
                want = 2.0 * float(LIBM.powf(accent[i], float(F32(2.2))))
                self.assertAlmostEqual(matrix[i], want, delta=1e-6 * want)
            self.assertEqual(matrix[4:], [0.0] * 12)
            self.assertIsNone(entry["histogram"]["switch"])

    def test_one_channel_keeps_its_column_and_all_channels_the_whole_matrix(self):
        for state in range(5):
            with self.subTest(state=state):
                tree = run(standard_case(channels=4, state=state, matrix=self.MATRIX))
                for entry in tree["channelBlock"]["sliders"]:
                    histogram = entry["histogram"]
                    if state == 0:
                        self.assertEqual(histogram["matrix"], [float(F32(x)) for x in self.MATRIX])
                        self.assertIsNone(histogram["switch"])
                        continue
                    for column in range(4):
                        got = histogram["matrix"][4 * column:4 * column + 4]
                        want = [float(F32(x)) for x in self.MATRIX[4 * column:4 * column + 4]]
                        self.assertEqual(got, want if column == state - 1 else [0.0] * 4)
                    self.assertEqual(histogram["switch"], [1.0 if i == state - 1 else 0.0 for i in range(4)])


class BadInputTest(unittest.TestCase):
    def test_renders_without_sliders_or_only_vectors(self):
        only_vectors = standard_render()
        only_vectors["floats"], only_vectors["vec2"] = [], []
        for render in ({}, {"vec3": only_vectors["vec3"], "vec4": only_vectors["vec4"]}):
            for channels in (1, 2, 4):
                for state in range(5):
                    with self.subTest(render=sorted(render), channels=channels, state=state):
                        tree = run(case(channels=channels, state=state, **render))
                        self.assertEqual(tree["top"], [])
                        if channels == 1:
                            self.assertIsNone(tree["channelBlock"])
                            continue
                        self.assertEqual(tree["channelBlock"]["sliders"], [])
                        self.assertAlmostEqual(tree["channelBlock"]["top"], 0.04, places=6)
                        if not render:
                            self.assertTrue(all(not b["checkbox"]["checked"]
                                                for b in tree["channelBlock"]["buttons"][1:]))

    def test_channel_rewrites_without_their_uniforms_keep_the_global_values(self):
        render = standard_render()
        render["vec3"], render["vec4"] = [], []
        render["floats"] = [f for f in render["floats"] if f["name"] != "Brightness  Ch. 4"]
        for state in (1, 4):
            tree = run(case(channels=4, state=state, data_type=4, **render))
            sliders = {e["name"]: e for e in tree["channelBlock"]["sliders"]}
            self.assertEqual(sliders["Brightness"]["texts"]["SliderValue"], "1.000")
            self.assertEqual(sliders["Contrast"]["value"], 2.0)
            self.assertEqual(sliders["Window"]["value"], [0.25, 1.0])
            self.assertNotIn("Brightness  Ch. 4", tree["labels"])

    def test_non_finite_stored_values_show_in_their_labels(self):
        nan, inf = float("nan"), float("inf")
        tree = run(case(data_type=4, floats=[fu("A", nan, 0.0, 1.0), fu("B", inf, 0.0, 1.0, log=True),
                                             fu("C", -inf, 0.0, 1.0), fu("Quality", nan, 0.0, 1.0)],
                        vec2=[fu("W", [nan, inf], [0.0, 0.0], [1.0, 1.0])]))
        texts = tree["labels"]
        self.assertEqual([texts["A"], texts["B"], texts["C"], texts["Quality"]], ["nan ", "inf ", "-inf ", "nan "])
        self.assertEqual((texts["WMin"], texts["WMax"]), ("nan ", "inf "))
        self.assertTrue(math.isnan(tree["top"][4]["value"][0]))
        self.assertEqual(tree["top"][4]["value"][1], 1.0)

    def test_bad_cases_give_one_line_naming_the_field(self):
        good = json.loads(json.dumps(standard_case(channels=2)))
        broken = {
            "channels": dict(good, channels=5),
            "channelState": dict(good, channelState=7),
            "missing \"channels\"": {k: v for k, v in good.items() if k != "channels"},
            "vec2[0] (Threshold).min": dict(good, vec2=[dict(good["vec2"][0], min=[0.0])]),
            "float[0] (Brightness).shown": dict(good, float=[dict(good["float"][0], shown="yes")]),
            "colorMatrix": dict(good, colorMatrix=[1.0] * 15),
            "channelColors[2]": dict(good, channelColors=[[1, 0, 0], [0, 1, 0], [0, 0], [1, 1, 1]]),
        }
        for field, data in broken.items():
            with self.subTest(field=field):
                result = run_cli(json.dumps(data))
                self.assertEqual(result.returncode, 2)
                self.assertEqual(result.stdout, "")
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertTrue(lines[0].startswith("generated_sliders_model.py: case.json: "), lines[0])
                self.assertIn(field, lines[0])
        not_json = run_cli("{\"channels\": ")
        self.assertEqual((not_json.returncode, not_json.stdout), (2, ""))
        self.assertIn("not JSON", not_json.stderr)
        usage = run_cli("{}", args=())
        self.assertEqual(usage.returncode, 2)
        self.assertIn("usage: generated_sliders_model.py tree", usage.stderr)


class SchemeFileTest(unittest.TestCase):
    """Every render of the engine's scheme file, as the parser reads it."""

    @classmethod
    def setUpClass(cls):
        cls.renders = parse_schemes(SCHEMES)

    def scheme_case(self, lists, channels, state, data_type):
        return case(channels=channels, state=state, data_type=data_type, floats=lists["float"],
                    vec2=lists["vec2"], vec3=lists["vec3"], vec4=lists["vec4"])

    def test_the_file_has_renders_with_the_channel_uniforms(self):
        self.assertGreaterEqual(len(self.renders), 1)
        for name, lists in self.renders:
            self.assertTrue(any(u["name"] == "Brightness" for u in lists["vec3"]), name)
            self.assertTrue(any(u["name"] == "RGBA Window Low" for u in lists["vec4"]), name)

    def test_structure_for_every_render_channel_count_state_and_type(self):
        for render, lists in self.renders:
            shown_floats = [u["name"] for u in lists["float"] if u["shown"]]
            shown_vec2 = [u["name"] for u in lists["vec2"] if u["shown"]]
            kept = [n for n in shown_floats + shown_vec2 if n in ("Quality", "Opacity")]
            block_names = ([u["name"] for u in lists["float"] if u["name"] in gsm.PER_CHANNEL_NAMES]
                           + [n for n in shown_vec2 if n in gsm.PER_CHANNEL_NAMES])
            for channels in range(1, 5):
                for state in range(5):
                    for data_type in range(5):
                        where = (render, channels, state, data_type)
                        tree = run(self.scheme_case(lists, channels, state, data_type))
                        expected_top = shown_floats + shown_vec2 if channels == 1 else kept
                        self.assertEqual(names(tree["top"]), expected_top, where)
                        for k, top in enumerate(tops(tree["top"])):
                            self.assertAlmostEqual(top, 0.04 + 0.12 * k, places=6)
                        entries = list(tree["top"])
                        if channels == 1:
                            self.assertIsNone(tree["channelBlock"], where)
                        else:
                            block = tree["channelBlock"]
                            self.assertAlmostEqual(block["top"], 0.04 + 0.12 * len(kept), places=6)
                            self.assertEqual(names(block["sliders"]), block_names, where)
                            for k, top in enumerate(tops(block["sliders"])):
                                self.assertAlmostEqual(top, 0.21 + 0.12 * k, places=6)
                            visible = [b["visible"] for b in block["buttons"]]
                            self.assertEqual(visible, [k <= channels for k in range(5)], where)
                            bold = [b["name"] for b in block["buttons"] if (b["label"] or "").startswith("<b>")]
                            self.assertEqual(bold, [gsm.BUTTON_NAMES[state]] if state <= channels else [], where)
                            entries += block["sliders"]
                        for entry in entries:
                            if entry["kind"] != "double":
                                self.assertIsNone(entry["steps"])
                                continue
                            for step in entry["steps"]:
                                self.assertTrue(step == -1.0 or (math.isfinite(step) and step > 0.0), where)
                            if data_type in (0, 1):
                                for key in ("SliderValueMin", "SliderValueMax"):
                                    self.assertRegex(entry["texts"][key], r"^-?\d+$", where)

    def test_default_texts_of_a_one_channel_panel(self):
        expected = {0: {"Brightness": "1.000", "Brightness  Ch. 4": "0.000", "Contrast": "1.000",
                        "Opacity": "1.000", "Step Size": "1.000", "ThresholdMin": "0", "ThresholdMax": "255",
                        "WindowMin": "0", "WindowMax": "255"},
                    1: {"ThresholdMax": "65535", "WindowMax": "65535"},
                    4: {"ThresholdMin": "0.000 ", "ThresholdMax": "1.000 ", "WindowMin": "0.000 ",
                        "WindowMax": "1.000 "}}
        for render, lists in self.renders:
            for data_type, texts in expected.items():
                with self.subTest(render=render, data_type=data_type):
                    labels = run(self.scheme_case(lists, 1, 0, data_type))["labels"]
                    for key, text in texts.items():
                        if key in ("Opacity", "Step Size") and key not in labels:
                            continue
                        self.assertEqual(labels[key], text, key)

    def test_default_window_texts_of_each_channel(self):
        for render, lists in self.renders:
            for state in range(1, 5):
                for data_type, low, high in ((0, "0", "255"), (4, "0.000", "1.000")):
                    with self.subTest(render=render, state=state, data_type=data_type):
                        tree = run(self.scheme_case(lists, 4, state, data_type))
                        self.assertEqual((tree["labels"]["WindowMin"], tree["labels"]["WindowMax"]), (low, high))
                        fourth = tree["labels"].get("Brightness  Ch. 4")
                        self.assertEqual(fourth, "0.000" if state == 4 else None)

    def test_command_prints_the_same_tree(self):
        render, lists = self.renders[-1]
        data = self.scheme_case(lists, 3, 2, 1)
        result = run_cli(json.dumps(data))
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(result.stderr, "")
        self.assertEqual(json.loads(result.stdout), run(data))


if __name__ == "__main__":
    unittest.main()
