#!/usr/bin/python3
"""Writes one fragment shader per admissible option set of every render in
the render scheme file.

The engine builds the programs with no injected defines, so each file holds
the #define lines of its options, then the shared ray-casting code, then the
render's own body "<fshader>.fs.in". A body line `#include "name.fs.in"`
stands for that file's text (bodies of this folder only, nested includes
allowed), so that one render can choose between bodies by its options.
A file defines only the options that its text tests in a preprocessor
condition: an option that changes no line of a render's program gives
byte-identical files, which the engine compiles once. File names follow the
engine: fshader +
default defines + "-" + defines of each chosen option, the option latest in
the list (render options, then global options) first. A set is left out when
a rule keyed by the defines of one of its options names an activated option
it lacks or a deactivated option it holds. A body that has a road for plain
samples (#ifdef PLAIN_SAMPLES) also gets "<name>.plain.fs" per set, the same
text with PLAIN_SAMPLES defined; one whose bricks can be composed by the
target's blending (#ifdef BLENDED_TARGET) gets "<name>.blended.fs" and
"<name>.plain.blended.fs" too, with BLENDED_TARGET defined, and "<name>.atlas.fs"
and "<name>.plain.atlas.fs", with BRICK_ATLAS defined as well (one instanced
draw of the pass's bricks over one atlas texture; vertex stage volumeBrick.vs);
a body that can walk the atlas's bricks along one ray per pixel (#ifdef
BRICK_WALK) gets "<name>.plain.walk.fs" too, with BRICK_WALK defined as well,
and "<name>.plain.walk.nearest.fs", with NEAREST_SAMPLES defined as well (the
walk over an atlas sampled without interpolation).

usage: generate_render_variants.py SCHEME_XML TEMPLATE_DIR OUTPUT_DIR STAMP
"""
import os
import re
import sys
import xml.etree.ElementTree as ET

INCLUDE = re.compile(r'^[ \t]*#[ \t]*include[ \t]+"([^"]+)"[ \t]*$')
CONDITION = re.compile(r"^[ \t]*#[ \t]*(?:if|ifdef|ifndef|elif)\b(.*)$")
WORD = re.compile(r"[A-Za-z_][A-Za-z0-9_]*")


class SchemeError(Exception):
    pass


def read_body(templates, name, chain=()):
    """The text of body `name` with its include lines replaced by the
    included bodies' texts."""
    if name in chain:
        raise SchemeError("%s includes itself through %s" % (name, " -> ".join(chain + (name,))))
    if chain and (os.path.basename(name) != name or not name.endswith(".fs.in")):
        raise SchemeError('%s includes "%s": only bodies "<name>.fs.in" of its own folder can be included' %
                          (chain[-1], name))
    path = os.path.join(templates, name)
    try:
        with open(path, encoding="utf-8") as handle:
            lines = handle.read().splitlines(keepends=True)
    except OSError as error:
        where = "included by %s" % chain[-1] if chain else "a render's body"
        raise SchemeError("%s (%s): %s" % (path, where, error.strerror))
    text = ""
    for line in lines:
        match = INCLUDE.match(line.rstrip("\n"))
        if match is None:
            text += line
            continue
        included = read_body(templates, match.group(1), chain + (name,))
        text += included if included.endswith("\n") or not included else included + "\n"
    return text


def tested_words(text):
    """Every identifier that a preprocessor condition of `text` names."""
    words = set()
    for line in text.splitlines():
        match = CONDITION.match(line)
        if match is not None:
            words.update(WORD.findall(match.group(1)))
    return words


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
    if len(sys.argv) != 5:
        raise SystemExit(__doc__.strip().splitlines()[-1])
    scheme, templates, output, stamp = sys.argv[1:5]
    try:
        generate(scheme, templates, output, stamp)
    except SchemeError as error:
        raise SystemExit("generate_render_variants.py: %s" % error)


def generate(scheme, templates, output, stamp):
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
        body = read_body(templates, fshader + ".fs.in")
        tested = tested_words(common + body)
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
            text += "".join("#define %s\n" % o["defines"] for o in chosen if o["defines"] in tested)
            text += common + body
            write(output, name, text, written)
            # Bodies with a plain road get a program of that road alone:
            # the engine draws with it the bricks whose samples all take it.
            stem = name[: -len(".fs")]
            roads = [(stem, text)]
            if "PLAIN_SAMPLES" in body:
                plain = text.replace("#version 450\n", "#version 450\n#define PLAIN_SAMPLES\n", 1)
                write(output, stem + ".plain.fs", plain, written)
                roads.append((stem + ".plain", plain))
            # Bodies that can leave the composition of bricks to the target's
            # blending get "<name>.blended.fs" (and ".plain.blended.fs").
            if "BLENDED_TARGET" in body:
                for road, road_text in roads:
                    blended = road_text.replace("#version 450\n", "#version 450\n#define BLENDED_TARGET\n", 1)
                    write(output, road + ".blended.fs", blended, written)
                    # The same, every brick of the pass in one instanced
                    # draw over the bricks' atlas.
                    atlas = blended.replace("#define BLENDED_TARGET\n", "#define BLENDED_TARGET\n#define BRICK_ATLAS\n", 1)
                    write(output, road + ".atlas.fs", atlas, written)
                    # The plain road's one ray per pixel walking the bricks
                    # of the atlas ("<name>.plain.walk.fs").
                    if road.endswith(".plain") and "BRICK_WALK" in body:
                        walk = atlas.replace("#define BRICK_ATLAS\n", "#define BRICK_ATLAS\n#define BRICK_WALK\n", 1)
                        write(output, stem + ".plain.walk.fs", walk, written)
                        # The same walk over an atlas sampled without
                        # interpolation ("<name>.plain.walk.nearest.fs").
                        nearest = walk.replace("#define BRICK_WALK\n", "#define BRICK_WALK\n#define NEAREST_SAMPLES\n", 1)
                        write(output, stem + ".plain.walk.nearest.fs", nearest, written)
    # Files of options or renders that no longer exist must not linger in
    # the archive.
    for name in os.listdir(output):
        if name.endswith(".fs") and name not in written:
            os.remove(os.path.join(output, name))
    with open(stamp, "w", encoding="utf-8") as handle:
        handle.write("\n".join(sorted(written)) + "\n")


if __name__ == "__main__":
    main()
