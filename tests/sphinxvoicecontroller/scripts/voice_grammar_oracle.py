#!/usr/bin/python3
"""The voice command tables as Python `re` patterns over bytes (Python's
fixed-width look-behind is Perl's), and a corpus of utterances built from
the grammars' words with what the tables make of each.

  voice_grammar_oracle.py REQUEST.json
      REQUEST {"cases": [{"hex": utterance}]} -> {"cases": [{"type": t,
      "parameters": {kind: hex}}]}: the first grammar found in ascending
      type decides; each of its parameter kinds holds group 1 of its
      pattern's first match, or "" when there is none; key 0 holds the
      utterance itself.
  voice_grammar_oracle.py corpus REQUEST.json
      REQUEST {"seed": n, "count": n} -> {"cases": [...]} as above, each with
      its "hex" too: the generated utterances, the examples of the tables
      first.
  voice_grammar_oracle.py bench REQUEST.json
      REQUEST {"hex": [...], "rounds": n} -> {"seconds": s}: the time of
      `rounds` passes of matching over the utterances.
"""
import json
import random
import re
import sys
import time

PATTERNS = {
    1: rb"(?: |^)(toggle|off|on|show|hide|enable|disable|use)(?: |$|\.)",
    2: rb"(?: |^)(toggle|off|on|enable|disable|use)(?: |$)",
    3: rb"(?: |^)(up|down|increase|decrease)(?: |$|\.)",
    4: rb"channel ([1-4]|one)(?: |$|\.)",
    5: rb"(?<!channel) ([0-9]+\.?[0-9]*)(?: |$|\.)",
    6: rb"(?<!channel) ([0-9]+\.?[0-9]*)(?:%| percent)(?: |$|\.)",
    7: rb"(?: |^)(lower|upper|(?:min|max)(?:imum)?)(?: |$|\.)",
    8: rb"(?: |^)(global|channel [1-4])(?: |$|\.)",
    9: rb"(?: |^)(absorption|max(?:imum)? projection|surface|average|(?:gradient|value|depth) map)(?: |$|\.)",
    10: rb"(?: |^)(threshold|window)(?: |$|\.)",
    11: rb"(?: |^)(brightness|contrast|quality|opacity)(?: |$|\.)",
    12: rb"(?: |^)(masked voxels|unmasked voxels|mask colors|threshold masks|thresholded masks)(?: |$|\.)",
    13: rb"(?: |^)(connected component trac(?:ing|es?) colors?|((trace|swc) (cuts?|cutting)))(?: |$|\.)",
    14: rb"(?: |^)(subtitles?|labels?|bounding box|citations?|shiny surfaces?|water ?tight roi|render(?:ing)? inside"
        rb" (?:of )(?:surfaces?|mesh(?:es)?)|segmentation outside of cuts?|connected component molecule colors?|"
        rb"molecule interaction|shading on textured surfaces?|distance fade|distant data|(?:tools?|menus?).*in "
        rb"captures?|demo mode)(?: |$|\.)",
}

GRAMMARS = {
    0: (rb"(subtitles?|labels?|bounding box|citations?|shiny surfaces?|water ?tight roi|render(?:ing)? inside "
        rb"(?:of )(?:surfaces?|mesh(?:es)?)|segmentation outside of cuts?|connected component molecule colors?|"
        rb"molecule interaction|shading on textured surfaces?|distance fade|distant data|(tools?|menus?).*in "
        rb"captures?|demo mode)", [1, 14]),
    1: (rb"masked voxels|unmasked voxels|mask colors|threshold masks|thresholded masks", [1, 12]),
    2: (rb"masks?|mask data|mask layer", [1]),
    3: (rb"auto(?:matic)?(?:-| )?(window|threshold)", [10]),
    4: (rb"set.*(brightness|contrast|quality|opacity)", [8, 11, 5]),
    5: (rb"set.*(threshold|window)", [8, 7, 10, 5]),
    6: (rb"brightness|contrast|quality|opacity", [3, 11, 8, 6]),
    7: (rb"threshold|window", [3, 8, 7, 10, 6]),
    8: (rb"channel", [1, 4]),
    9: (rb"key ?frames?", [1]),
    10: (rb"counting points?", [1]),
    11: (rb"connected component trac(?:ing|es?) colors?|(trace|swc) (cuts?|cutting)", [1, 13]),
    12: (rb"traces?|swcs?", [1]),
    13: (rb"(mesh|surface) (cuts?|cutting)", [1]),
    14: (rb"mesh|meshes|surfaces", [1]),
    15: (rb"tracks?|tracking points?", [1]),
    17: (rb"(reset|remove|delete) (?:the )?(cuts?|cut ?planes?)", []),
    18: (rb"(?:exit|close) (?:the )?project", []),
    19: (rb"absorption|max(?:imum)? projection|surface|average|(?:gradient|value|depth) map", [2, 9]),
    20: (rb"(reset) (?:the )?(room)", []),
    21: (rb"room", [1]),
    22: (rb"interpolate voxels?|voxel interpolation", [1]),
    23: (rb"3d scale ?bar", [1]),
    24: (rb"show .*commands?|show all|what can i say", []),
    25: (rb"confetti|celebrate", []),
    26: (rb"podium", [1]),
    27: (rb"color blind", [1]),
}

COMPILED_PATTERNS = {kind: re.compile(text) for kind, text in PATTERNS.items()}
COMPILED_GRAMMARS = [(t, re.compile(g), kinds) for t, (g, kinds) in sorted(GRAMMARS.items())]


def match(utterance):
    parameters = {0: utterance}
    for command, grammar, kinds in COMPILED_GRAMMARS:
        if grammar.search(utterance) is None:
            continue
        for kind in kinds:
            found = COMPILED_PATTERNS[kind].search(utterance)
            parameters[kind] = found.group(1) if found is not None and found.group(1) is not None else b""
        return command, parameters
    return 28, parameters


def answer(utterance):
    command, parameters = match(utterance)
    return {"hex": utterance.hex(), "type": command,
            "parameters": {str(k): v.hex() for k, v in sorted(parameters.items())}}


# The tables' own examples, first rows of the corpus.
EXAMPLES = [
    "show the labels of the counting points", "reset the room", "set the brightness", "surface cuts", "trace cuts",
    "", " show counting points.", "open the door", "   open the door  ", "increase brightness by 10 percent",
    "set channel 2 brightness to 45", "set brightness to 50%", "toggle counting points", "show traces",
    "hide the surfaces", "show tracks", "remove the cut planes", "close the project", "hide traces",
    "hide the counting points",
]

STATES = ["toggle", "off", "on", "show", "hide", "enable", "disable", "use", "turn on", "turn off", "", "please show"]
OBJECTS = [
    "counting points", "counting point", "traces", "trace", "swc", "swcs", "mesh", "meshes", "surfaces", "tracks",
    "tracking points", "tracking point", "key frames", "keyframe", "key frame", "labels", "subtitles", "subtitle",
    "bounding box", "citations", "shiny surface", "watertight roi", "water tight roi", "rendering inside of surfaces",
    "render inside of mesh", "render inside of meshes", "segmentation outside of cuts", "connected component molecule "
    "colors", "molecule interaction", "shading on textured surfaces", "distance fade", "distant data",
    "tools in captures", "menus shown in capture", "demo mode", "masked voxels", "unmasked voxels", "mask colors",
    "threshold masks", "thresholded masks", "masks", "mask", "mask data", "mask layer", "automatic window",
    "auto-threshold", "autowindow", "auto threshold", "brightness", "contrast", "quality", "opacity", "threshold",
    "window", "channel 2", "channel one", "channel 5", "channel", "connected component tracing colors",
    "connected component trace color", "trace cuts", "swc cutting", "mesh cuts", "surface cutting", "surface cut",
    "absorption", "max projection", "maximum projection", "surface", "average", "gradient map", "value map",
    "depth map", "the room", "room", "interpolate voxels", "voxel interpolation", "3d scale bar", "3d scalebar",
    "confetti", "podium", "color blind", "door", "lights", "project", "cut planes",
]
SLIDERS = ["brightness", "contrast", "quality", "opacity", "threshold", "window"]
TARGETS = ["", "global ", "channel 1 ", "channel 3 ", "channel 4 ", "channel one "]
BOUNDS = ["", "lower ", "upper ", "min ", "max ", "minimum ", "maximum "]
DIRECTIONS = ["increase", "decrease", "up", "down", "turn up", "raise"]
NUMBERS = ["10", "5", "0.5", "45", "100", "2.", "3.75", "007", "12"]
ENDINGS = ["", ".", " please", " now.", "  ", " thanks"]


def generate(seed, count):
    rng = random.Random(seed)
    out = list(EXAMPLES)

    def decorate(text):
        text += rng.choice(ENDINGS)
        roll = rng.random()
        if roll < 0.1:
            text = " " + text
        elif roll < 0.15:
            text = "   " + text + "  "
        elif roll < 0.2:
            text = text.replace(" ", "  ", 1)
        return text

    makers = [
        lambda: "%s %s%s" % (rng.choice(STATES), rng.choice(["", "the "]), rng.choice(OBJECTS)),
        lambda: "%s %s %s" % (rng.choice(OBJECTS), rng.choice(["", "to"]), rng.choice(STATES)),
        lambda: "set %s%s%s to %s%s" % (rng.choice(["the ", ""]), rng.choice(TARGETS), rng.choice(BOUNDS) +
                                        rng.choice(SLIDERS), rng.choice(NUMBERS), rng.choice(["", "%", " percent"])),
        lambda: "%s %s%s%s by %s%s" % (rng.choice(DIRECTIONS), rng.choice(["the ", ""]), rng.choice(TARGETS),
                                       rng.choice(BOUNDS) + rng.choice(SLIDERS), rng.choice(NUMBERS),
                                       rng.choice(["", "%", " percent"])),
        lambda: "%s %s%s" % (rng.choice(["reset", "remove", "delete", "clear"]), rng.choice(["the ", ""]),
                             rng.choice(["cut planes", "cutplanes", "cut plane", "cuts", "cut", "room"])),
        lambda: "%s %sproject" % (rng.choice(["exit", "close", "open", "leave"]), rng.choice(["the ", ""])),
        lambda: "%s the %s of the %s" % (rng.choice(STATES), rng.choice(OBJECTS), rng.choice(OBJECTS)),
        lambda: "%s channel %s" % (rng.choice(STATES), rng.choice(["1", "2", "3", "4", "5", "one", "two"])),
        lambda: "%s %s" % (rng.choice(["show me the", "show all", "what can i say", "show voice", "celebrate",
                                       "set"]), rng.choice(["commands", "command", "", "things"])),
        lambda: "%s %s" % (rng.choice(DIRECTIONS), rng.choice(NUMBERS)),
    ]
    while len(out) < count:
        out.append(decorate(rng.choice(makers)()))
    return out


def main():
    arguments = sys.argv[1:]
    command = arguments.pop(0) if len(arguments) == 2 else ""
    with open(arguments[0]) as handle:
        request = json.load(handle)
    if command == "corpus":
        utterances = [u.encode("utf-8") for u in generate(request["seed"], request["count"])]
        print(json.dumps({"cases": [answer(u) for u in utterances]}))
    elif command == "bench":
        utterances = [bytes.fromhex(h) for h in request["hex"]]
        start = time.perf_counter()
        for _ in range(request["rounds"]):
            for u in utterances:
                match(u)
        print(json.dumps({"seconds": time.perf_counter() - start}))
    else:
        print(json.dumps({"cases": [answer(bytes.fromhex(c["hex"])) for c in request["cases"]]}))


if __name__ == "__main__":
    main()
