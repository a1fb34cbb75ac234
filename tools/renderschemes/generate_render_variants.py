#!/usr/bin/python3
"""Writes one fragment shader per admissible option set of every render in
the render scheme file.

The engine builds the programs with no injected defines, so each file holds
the #define lines of its options, then the shared ray-casting code, then the
render's own body "<fshader>.fs.in". File names follow the engine: fshader +
default defines + "-" + defines of each chosen option, the option latest in
the list (render options, then global options) first. A set is left out when
a rule keyed by the defines of one of its options names an activated option
it lacks or a deactivated option it holds. A body that has a road for plain
samples (#ifdef PLAIN_SAMPLES) also gets "<name>.plain.fs" per set, the same
text with PLAIN_SAMPLES defined.

usage: generate_render_variants.py SCHEME_XML TEMPLATE_DIR OUTPUT_DIR STAMP
"""
import os
import sys
import xml.etree.ElementTree as ET


def admissible(chosen, rules):
    names = {option["name"] for option in chosen}
    for option in chosen:
        rule = rules.get(option["defines"], {"active": [], "inactive": []})
        if any(name not in names for name in rule["active"]):
            return False
        if any(name in names for name in rule["inactive"]):
            return False
    return True


def write(output, name, text, written):
    """Writes `text` as output/name unless it holds it already."""
    path = os.path.join(output, name)
    written.add(name)
    old = None
    if os.path.exists(path):
        with open(path, encoding="utf-8") as handle:
            old = handle.read()
    if old != text:
        with open(path, "w", encoding="utf-8") as handle:
            handle.write(text)


def main():
    scheme, templates, output, stamp = sys.argv[1:5]
    root = ET.parse(scheme).getroot()
    globals_ = [{"name": g.get("name", ""), "defines": g.get("defines", "")} for g in root.findall("global_option")]
    with open(os.path.join(templates, "common.glsl.in"), encoding="utf-8") as handle:
        common = handle.read()
    os.makedirs(output, exist_ok=True)
    written = set()
    for render in root.findall("render"):
        fshader = render.get("fshader", "")
        defaults = render.find("defaultDefines")
        default_defines = defaults.get("list", "") if defaults is not None else ""
        with open(os.path.join(templates, fshader + ".fs.in"), encoding="utf-8") as handle:
            body = handle.read()
        options = [{"name": o.get("name", ""), "defines": o.get("defines", "")} for o in render.findall("option")]
        options += globals_
        rules = {}
        for rule in render.findall("option_rule"):
            rules[rule.get("condition", "")] = {
                "active": [a.get("name", "") for a in rule.findall("active")],
                "inactive": [i.get("name", "") for i in rule.findall("inactive")],
            }
        for k in range(1 << len(options)):
            chosen = [options[j] for j in reversed(range(len(options))) if k >> j & 1]
            if not admissible(chosen, rules):
                continue
            name = fshader + default_defines + "".join("-" + o["defines"] for o in chosen) + ".fs"
            text = "#version 450\n"
            text += "".join("#define %s\n" % o["defines"] for o in chosen if o["defines"])
            text += common + body
            write(output, name, text, written)
            # Bodies with a plain road get a program of that road alone:
            # the engine draws with it the bricks whose samples all take it.
            if "PLAIN_SAMPLES" in body:
                plain = text.replace("#version 450\n", "#version 450\n#define PLAIN_SAMPLES\n", 1)
                write(output, name[: -len(".fs")] + ".plain.fs", plain, written)
    # Files of options or renders that no longer exist must not linger in
    # the archive.
    for name in os.listdir(output):
        if name.endswith(".fs") and name not in written:
            os.remove(os.path.join(output, name))
    with open(stamp, "w", encoding="utf-8") as handle:
        handle.write("\n".join(sorted(written)) + "\n")


if __name__ == "__main__":
    main()
