#!/usr/bin/python3
"""Independent model of the mesh review list and of the names it shortens.

Usage:
  meshreviewmenu_model.py list CASE.json
      CASE: {"meshes": [[name hex, grade], ...], "column": 0|1,
             "direction": 0|1, "observed": [[name hex, label hex,
             status text], ...], "progress": text}
      The expected list is Python's sorted() of the meshes (name order of
      the mesh map first) with bytes.upper() of the name, or the grade text,
      as the key; rows of equal keys may come in any order. Prints OK or
      one FAIL line per difference.
  meshreviewmenu_model.py fit FITS.json
      FITS: {"fonts": fonts.xml, "fontDir": folder of the DejaVu faces,
             "style": "Large", "dpi": 72, "names": [hex, ...]}
      For each name prints "FIT <fitted hex> <width of the whole name>":
      the name measured with python3-freetype's model of the text engine
      (tests/vfframework/scripts/text_oracle.py), kept when at most 540
      pixels wide, else shortened by whole characters from its end until at
      most 509 pixels wide and followed by U+2026.
  meshreviewmenu_model.py widths FITS.json
      Prints "WIDTH <hex> <width>" for each name.
"""
import json
import os
import re
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "vfframework", "scripts"))
import text_oracle  # noqa: E402

GRADES = {1: "Good", 2: "Bad"}
ELLIPSIS = "\u2026".encode("utf-8")
FULL, SHORT = 540, 509


def grade_text(grade):
    return GRADES.get(grade, "Unreviewed")


def check_list(case):
    meshes = sorted((bytes.fromhex(h), g) for h, g in case["meshes"])  # the map's order
    rows = [(name, grade_text(grade)) for name, grade in meshes]
    reviewed = sum(1 for _, grade in meshes if grade in (1, 2))
    if case["column"] == 0:
        key = lambda row: row[0].upper()  # noqa: E731
    else:
        key = lambda row: row[1].encode()  # noqa: E731
    expected = sorted(rows, key=key, reverse=case["direction"] == 1)
    observed = [(bytes.fromhex(n), s) for n, _, s in case["observed"]]
    failures = []
    want = "Progress Reviewed: %d / %d" % (reviewed, len(rows))
    if case["progress"] != want:
        failures.append("progress %r, expected %r" % (case["progress"], want))
    if sorted(observed) != sorted(rows):
        failures.append("the rows are not the meshes with their grades: %r" % observed[:5])
    elif [key(r) for r in observed] != [key(r) for r in expected]:
        for i, (o, e) in enumerate(zip(observed, expected)):
            if key(o) != key(e):
                failures.append("row %d is %r, expected a row like %r" % (i, o, e))
                break
    for failure in failures:
        print("FAIL " + failure)
    if not failures:
        print("OK")


def fonts_session(spec):
    text = open(spec["fonts"], encoding="utf-8").read()
    text = re.sub(r"<\?xml[^>]*\?>", "", text)
    styles = re.findall(r'<style name="([^"]+)">\s*<height value="(\d+)"/>\s*<stroke value="(\d+)"/>\s*'
                        r'<shadow value="(\d+)"/>', text)
    folder = spec["fontDir"]
    faces = [os.path.join(folder, f) for f in ("DejaVuSans.ttf", "DejaVuSans-Bold.ttf", "DejaVuSans-Oblique.ttf",
                                               "DejaVuSans-BoldOblique.ttf")]
    session = {"typefaces": [faces], "styles": [[n, int(h), int(s), int(d)] for n, h, s, d in styles],
               "dpi": spec.get("dpi", 72)}
    names = [s[0] for s in session["styles"]]
    return session, names.index(spec.get("style", "Large")) if spec.get("style", "Large") in names else 0


def drop_last_character(data):
    """The name without its last character: the last byte that is no UTF-8
    continuation byte and everything after it."""
    end = len(data) - 1
    while end > 0 and (data[end] & 0xC0) == 0x80:
        end -= 1
    return data[:max(end, 0)]


def character_starts(data):
    starts = [i for i, b in enumerate(data) if (b & 0xC0) != 0x80]
    if not starts or starts[0] != 0:
        starts.insert(0, 0)
    return starts + [len(data)]


class Fitter:
    def __init__(self, spec):
        session, self.style = fonts_session(spec)
        self.model = text_oracle.Model(session)

    def width(self, data):
        size, _ = self.model.measure(data, self.style)
        # Layouts of thousands of prefixes would fill the model's cache.
        self.model.layouts.clear()
        return size[0]

    def fit(self, data):
        whole = self.width(data)
        if whole <= FULL:
            return data, whole
        if len(data) <= 400:
            # As the rule says: one character at a time from the end.
            while True:
                data = drop_last_character(data)
                if self.width(data) <= SHORT:
                    return data + ELLIPSIS, whole
        # A long name: the longest prefix that fits, found from the front,
        # and the prefixes after it checked to stay too wide, which is what
        # removing characters from the end would have stopped at.
        starts = character_starts(data)
        count = 0
        while count + 1 < len(starts) and self.width(data[:starts[count + 1]]) <= SHORT:
            count += 1
        for later in range(count + 1, min(count + 40, len(starts))):
            if self.width(data[:starts[later]]) <= SHORT:
                raise SystemExit("a longer prefix fits again: the front search does not hold for this name")
        return data[:starts[count]] + ELLIPSIS, whole


def main():
    mode, path = sys.argv[1], sys.argv[2]
    with open(path, "rb") as handle:
        spec = json.load(handle)
    if mode == "list":
        check_list(spec)
    elif mode == "fit":
        fitter = Fitter(spec)
        for name in spec["names"]:
            fitted, whole = fitter.fit(bytes.fromhex(name))
            print("FIT %s %d" % (fitted.hex() or "-", whole))
    elif mode == "widths":
        fitter = Fitter(spec)
        for name in spec["names"]:
            print("WIDTH %s %d" % (name or "-", fitter.width(bytes.fromhex(name))))
    else:
        raise SystemExit("unknown mode " + mode)


if __name__ == "__main__":
    main()
