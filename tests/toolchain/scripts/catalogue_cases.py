#!/usr/bin/python3
"""Tool catalogues written for the loader, and what the loader must make of
each, modelled apart from the engine.

    catalogue_cases.py write DIR
        writes DIR/<case>/Toolchain.xml and DIR/<case>/names.json (every
        tool name the case mentions, and decoys it must not hold) for each
        case, and DIR/cases.json listing the cases; and two damaged
        catalogues, DIR/damaged_component/ and DIR/damaged_tool_tag/.
    catalogue_cases.py MANIFEST.json
        MANIFEST maps each case to the engine's dump of the factory that
        loaded it; prints "OK <case>" or "FAIL <case>: <reason>".

The model: only the first top-level "tools" element counts, and of its
children only "tool" and "premium_tool", read alike. A later tool of one
name replaces the earlier. Every tool is held four times (local right and
left, remote right and left) with the hand flag set. Integer attributes read
as the XML reader's integer conversion: leading blanks, a sign, decimal
digits or hexadecimal digits after "0x"/"0X", up to the first other
character, clamped to 32 bits; no digits read 0. "inputmode" is queue (0)
only for exactly "queue", else always (1). A component of an unknown class,
or one that fails while it is built or configured, is missing from all four
copies; the rest stay. The sorted list holds the local right tools but
"ToolSelector", by ascending order and then by name.
"""
import json
import os
import sys
from xml.sax.saxutils import quoteattr

INT_MIN = -(2**31)
INT_MAX = 2**31 - 1

# Test classes the engine's test registers, by what they do.
PLAIN = {"TestProbeA", "TestProbeB", "TestProbeC", "TestLifeProbe", "TestSceneRecorder"}
# Its Configure sets its own mode and priority (the catalogue's win) and
# keeps its element's "note", which the engine's dump appends.
CONFIGURING = {"TestConfiguringComponent"}
# Fail in the constructor (with a text, an empty one, something that is no
# exception class, or on the left copy only) or in Configure.
FAILING = {"TestThrowingComponent", "TestSilentThrow", "TestOddThrow", "TestLeftThrow", "TestConfigureThrow"}
BUILT = PLAIN | CONFIGURING

HEX_DIGITS = "0123456789abcdefABCDEF"


def read_int(text):
    """The integer an attribute text reads as; None (absent) reads 0."""
    if text is None:
        return 0
    i = 0
    while i < len(text) and text[i] in " \t\r\n":
        i += 1
    negative = i < len(text) and text[i] == "-"
    if i < len(text) and text[i] in "+-":
        i += 1
    value = 0
    if text[i:i + 2] in ("0x", "0X"):
        i += 2
        while i < len(text) and text[i] in HEX_DIGITS:
            value = value * 16 + int(text[i], 16)
            i += 1
    else:
        while i < len(text) and text[i] in "0123456789":
            value = value * 10 + int(text[i])
            i += 1
    if negative:
        value = -value
    return max(INT_MIN, min(INT_MAX, value))


def input_mode(text):
    return 0 if text == "queue" else 1


# A tool element: (tag, attributes, description or None, components); a
# component: (class, attributes besides "class").
def tool(name=None, tag="tool", description=None, components=(), **attributes):
    if name is not None:
        attributes["name"] = name
    return (tag, attributes, description, list(components))


def comp(cls, **attributes):
    return (cls, attributes)


def element_xml(element, indent="  "):
    tag, attributes, description, components = element
    text = indent + "<" + tag
    for key, value in attributes.items():
        text += " %s=%s" % (key, quoteattr(value))
    text += ">\n"
    # A list: several description elements, of which the first counts.
    lines = description if isinstance(description, list) else [] if description is None else [description]
    for line in lines:
        text += indent + "  <description text=%s/>\n" % quoteattr(line)
    for cls, extra in components:
        text += indent + "  <component class=%s" % quoteattr(cls)
        for key, value in extra.items():
            text += " %s=%s" % (key, quoteattr(value))
        if cls in SCENE_CLASSES:
            # A scene names its controller models, as the shipped catalogue's
            # scenes do, so that loading warns of nothing else.
            text += ">\n" + indent + "    <handlePrimary>\n"
            for model in SCENE_MODELS:
                text += indent + '      <parameter name="%s" type="string" value="%s.bdae"/>\n' % (model, model)
            text += indent + "    </handlePrimary>\n" + indent + "  </component>\n"
        else:
            text += "/>\n"
    return text + indent + "</" + tag + ">\n"


SCENE_CLASSES = {"TestSceneRecorder", "DefaultToolScene"}
SCENE_MODELS = ["viveModel", "oculusModelLeft", "oculusModelRight", "windowsModelLeft", "windowsModelRight",
                "reverbModelLeft", "reverbModelRight"]


def catalogue_xml(elements, before="", inside=""):
    return ('<?xml version="1.0" encoding="utf-8"?>\n' + before + "<tools>\n" + inside +
            "".join(element_xml(e) for e in elements) + "</tools>\n")


ORDER_TEXTS = [
    "0x10", "0X1f", "-3", "+8", "12abc", "abc", "", "99999999999", "-99999999999",
    "2147483647", "2147483648", "-2147483648", "-2147483649", "0xFFFFFFFF", "0x7fffffff",
    "-0x10", "  42", "\t 9", "0x", "007", "3.9", "1e3", " -0", "0x1G",
]
INPUT_MODES = ["queue", "Queue", "QUEUE", "queue ", " queue", "", None, "always", "Always", "qu"]


def cases():
    generic = [comp("TestProbeA", inputmode="always"), comp("TestProbeB", inputmode="queue", priority="20"),
               comp("TestSceneRecorder", inputmode="queue", priority="300"), comp("TestProbeC", priority="-4")]
    out = {}
    out["basic"] = dict(
        before="<!-- the hand-held tools -->\n<?tool-list version 2?>\n",
        inside="  <group name=\"outer\">\n    <tool name=\"Nested\"/>\n  </group>\n  some text\n",
        elements=[
            tool("CountingTool", icon="count.pvr", displayName="Counting Tool", voiceCmd="counting tool",
                 order="3", description="Counts cells & marks them <fast>", components=generic),
            tool("CutplaneTool", icon="cut.pvr", displayName="Cut Plane", order="1",
                 description=["Cuts \"the\" volume", "a second text"], components=generic[:2]),
            tool("None", icon="none.pvr", displayName="No Tool", voiceCmd="no tool", order="0",
                 components=[comp("TestSceneRecorder", inputmode="queue", priority="1")]),
            tool("ToolSelector", displayName="Selector", order="-1", components=[comp("TestProbeA")]),
            tool("Bare"),
        ],
        decoys=["Nested", "outer", "countingtool", "Missing"])
    out["empty_tools"] = dict(
        inside=("  <Tool name=\"Caps\"><component class=\"TestProbeA\"/></Tool>\n"
                "  <tools name=\"Inner\"/>\n  <premium_tools name=\"Plural\"/>\n"
                "  <component class=\"TestProbeA\"/>\n  <group><tool name=\"Deep\"/></group>\n"),
        elements=[], decoys=["Caps", "Inner", "Plural", "Deep", ""])
    # Only the first top-level "tools" counts.
    out["two_roots"] = dict(
        raw=('<tools>\n  <tool name="First" order="1"/>\n</tools>\n'
             '<tools>\n  <tool name="Second" order="2"/>\n</tools>\n'),
        elements=[tool("First", order="1")], decoys=["Second"])
    out["no_tools_element"] = dict(
        raw='<?xml version="1.0"?>\n<catalogue>\n  <tool name="Loose" order="1"/>\n</catalogue>\n',
        elements=[], decoys=["Loose"])
    twin_children = [comp("TestProbeA", inputmode="queue", priority="0x20"), comp("TestProbeC", foo="bar")]
    out["premium"] = dict(elements=[
        tool("Alpha", icon="a.pvr", displayName="Same", voiceCmd="same", order="7", description="same text",
             components=twin_children),
        tool("Beta", tag="premium_tool", icon="a.pvr", displayName="Same", voiceCmd="same", order="7",
             description="same text", components=twin_children),
    ], decoys=[])
    modes = []
    for index, text in enumerate(INPUT_MODES):
        attributes = {"priority": str(index)}
        if text is not None:
            attributes["inputmode"] = text
        modes.append(tool("mode-%02d" % index, components=[comp("TestProbeA", **attributes)]))
    modes.append(tool("configured-always", components=[comp("TestConfiguringComponent", priority="5",
                                                            note="its own element")]))
    modes.append(tool("configured-bare", components=[comp("TestConfiguringComponent")]))
    modes.append(tool("configured-queue", components=[comp("TestConfiguringComponent", inputmode="queue",
                                                           priority="-9", note="queue & <more>")]))
    out["inputmodes"] = dict(elements=modes, decoys=[])
    orders = []
    for index, text in enumerate(ORDER_TEXTS):
        orders.append(tool("order-%02d" % index, order=text,
                           components=[comp("TestProbeA", inputmode="queue", priority=text)]))
    orders.append(tool("order-absent", components=[comp("TestProbeA", inputmode="queue")]))
    out["orders"] = dict(elements=orders, decoys=[])
    out["nameless"] = dict(elements=[
        tool(None, icon="anon.pvr", order="5", components=[comp("TestProbeA")]),
        tool("Named", order="2", components=[comp("TestProbeB")]),
    ], decoys=[" ", "None"])
    out["duplicates"] = dict(elements=[
        tool("Twin", icon="first.pvr", displayName="First", order="1", description="first",
             components=[comp("TestLifeProbe"), comp("TestProbeA", priority="1")]),
        tool("Other", order="4", components=[comp("TestProbeC")]),
        tool("Twin", tag="premium_tool", icon="second.pvr", order="2",
             components=[comp("TestProbeB", inputmode="queue", priority="2")]),
        tool("Doubled", components=[comp("TestProbeA", priority="1"), comp("TestProbeA", inputmode="queue",
                                                                          priority="2")]),
    ], decoys=[])
    out["unregistered"] = dict(elements=[
        tool("Gap", order="1", components=[comp("TestProbeA"), comp("NoSuchClass", inputmode="queue"),
                                           comp("TestProbeB", priority="3"), comp("testprobec"),
                                           comp("")]),
        tool("AllUnknown", components=[comp("Ghost")]),
    ], decoys=[])
    out["throwing"] = dict(elements=[
        tool("Fragile", order="2", components=[
            comp("TestProbeA", priority="1"), comp("TestThrowingComponent"), comp("TestSilentThrow"),
            comp("TestOddThrow"),
            comp("TestLeftThrow", inputmode="queue"), comp("TestConfigureThrow"),
            comp("TestProbeB", inputmode="queue", priority="2")]),
        tool("Sturdy", order="1", components=[comp("TestProbeC")]),
    ], decoys=[])
    sorting = []
    for name, order in [("b", "2"), ("B", "2"), ("_a", "2"), ("a", "2"), ("Z", "-1"), ("zz", "0x2"),
                        ("ToolSelector", "-100"), ("toolselector", "-100"), ("mid", "1"), ("Zero", ""),
                        ("big", "99999999999"), ("small", "-99999999999")]:
        sorting.append(tool(name, order=order))
    out["sorting"] = dict(elements=sorting, decoys=[])
    return out


def case_text(case):
    if "raw" in case:
        return case["raw"]
    return catalogue_xml(case["elements"], case.get("before", ""), case.get("inside", ""))


def case_names(case):
    names = []
    for _, attributes, _, _ in case["elements"]:
        name = attributes.get("name", "")
        if name not in names:
            names.append(name)
    return names + [n for n in case["decoys"] if n not in names]


def damaged_texts():
    """The basic catalogue cut off inside a component element and inside a
    tool's start tag; what the XML reader still builds is the engine
    test's to compare."""
    text = case_text(cases()["basic"])
    in_component = text.index('<component class="TestProbeB"', text.index('name="CutplaneTool"'))
    in_tool = text.index('name="ToolSelector"')
    return {
        "damaged_component": text[:in_component + len('<component class="TestPro')],
        "damaged_tool_tag": text[:in_tool + len('name="ToolSel')],
    }


def write(folder):
    for name, text in damaged_texts().items():
        os.makedirs(os.path.join(folder, name), exist_ok=True)
        with open(os.path.join(folder, name, "Toolchain.xml"), "w", encoding="utf-8") as out:
            out.write(text)
    all_cases = cases()
    for name, case in all_cases.items():
        os.makedirs(os.path.join(folder, name), exist_ok=True)
        with open(os.path.join(folder, name, "Toolchain.xml"), "w", encoding="utf-8") as out:
            out.write(case_text(case))
        with open(os.path.join(folder, name, "names.json"), "w") as out:
            json.dump(case_names(case), out)
    with open(os.path.join(folder, "cases.json"), "w") as out:
        json.dump(sorted(all_cases), out)


def expected_tool(element, right):
    _, attributes, description, components = element
    built = {}
    for cls, extra in components:
        if cls in FAILING or cls not in BUILT:
            continue
        built[cls] = [input_mode(extra.get("inputmode")), read_int(extra.get("priority"))]
        if cls in CONFIGURING:
            built[cls].append(extra.get("note", ""))
    return {
        "name": attributes.get("name", ""),
        "order": read_int(attributes.get("order")),
        "icon": attributes.get("icon", ""),
        "displayName": attributes.get("displayName", ""),
        "description": (description[0] if isinstance(description, list) else description or ""),
        "voiceCommand": attributes.get("voiceCmd", ""),
        "rightHand": right,
        "components": built,
    }


def expected_dump(case):
    sets = {"right": {}, "left": {}, "remoteRight": {}, "remoteLeft": {}}
    for element in case["elements"]:
        name = element[1].get("name", "")
        for key, right in (("right", True), ("left", False), ("remoteRight", True), ("remoteLeft", False)):
            sets[key][name] = expected_tool(element, right)
    for name in case_names(case):
        for held in sets.values():
            held.setdefault(name, None)
    listed = [(name, t["order"]) for name, t in sets["right"].items() if t is not None and name != "ToolSelector"]
    listed.sort(key=lambda entry: (entry[1], entry[0].encode("utf-8")))
    dump = dict(sets)
    dump["sorted"] = [[name, order] for name, order in listed]
    return dump


def first_difference(expected, got, path=""):
    if isinstance(expected, dict) and isinstance(got, dict):
        for key in sorted(set(expected) | set(got)):
            if key not in got:
                return "%s/%s: missing (expected %r)" % (path, key, expected[key])
            if key not in expected:
                return "%s/%s: unexpected %r" % (path, key, got[key])
            found = first_difference(expected[key], got[key], path + "/" + key)
            if found:
                return found
        return None
    if expected != got:
        return "%s: expected %r, got %r" % (path or "/", expected, got)
    return None


def check(manifest_path):
    with open(manifest_path) as f:
        manifest = json.load(f)
    all_cases = cases()
    for name, dump_path in sorted(manifest["dumps"].items()):
        if name not in all_cases:
            print("FAIL %s: no such case" % name)
            continue
        with open(dump_path) as f:
            got = json.load(f)
        problem = first_difference(expected_dump(all_cases[name]), got)
        print("FAIL %s: %s" % (name, problem) if problem else "OK %s" % name)


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "write":
        write(sys.argv[2])
    elif len(sys.argv) == 2:
        check(sys.argv[1])
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
