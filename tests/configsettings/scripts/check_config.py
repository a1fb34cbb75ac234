"""Independent check of a configuration document written by the engine.

    check_config.py OUTPUT [--expect INPUT ...]

OUTPUT must be a "config" document whose variable elements carry the
attributes name and value (in that order), grouped by type in the order
bool, int, float, vec2, vec3, vec4, quat, mat3, mat4, string, and within a
type ordered by the unsigned XXH32 of the name with the seed 0x01234567.

With --expect, the INPUT documents are loaded in order (a later one replaces
a value of the same type and name) and OUTPUT must hold exactly their
variables, each value in the text form the engine writes: 32-bit floats as
"%f", "True"/"False", decimal integers, strings unchanged.

Prints every difference and exits with 1 when there is any.
"""
import struct
import sys
import xml.etree.ElementTree as ET

import xxhash

TYPES = ["bool", "int", "float", "vec2", "vec3", "vec4", "quat", "mat3", "mat4", "string"]
WORDS = {"vec2": 2, "vec3": 3, "vec4": 4, "quat": 4, "mat3": 9, "mat4": 16}
SEED = 0x01234567


def key(name):
    return xxhash.xxh32(name.encode("utf-8"), seed=SEED).intdigest()


def f32_text(word):
    value = struct.unpack("<f", struct.pack("<f", float(word)))[0]
    return "%f" % value


def normalised(type_name, text):
    if type_name == "bool":
        return "True" if text in ("True", "1") else "False"
    if type_name == "int":
        return str(int(text.strip()))
    if type_name == "float":
        return f32_text(text.strip())
    if type_name in WORDS:
        words = text.split()[: WORDS[type_name]]
        return " ".join(f32_text(word) for word in words)
    return text


def variables(path):
    root = ET.parse(path).getroot()
    if root.tag != "config":
        raise SystemExit("%s: root element is <%s>, not <config>" % (path, root.tag))
    return root


def main(argv):
    output = argv[1]
    inputs = argv[3:] if len(argv) > 2 and argv[2] == "--expect" else []
    errors = []

    root = variables(output)
    written = {}
    last = (-1, -1)
    for element in root:
        if element.tag not in TYPES:
            errors.append("unexpected element <%s>" % element.tag)
            continue
        attributes = list(element.attrib.keys())
        if attributes != ["name", "value"]:
            errors.append("<%s> has the attributes %s" % (element.tag, attributes))
        name = element.get("name")
        position = (TYPES.index(element.tag), key(name))
        if position <= last:
            errors.append("%s %r (key %08x) is out of order" % (element.tag, name, position[1]))
        last = position
        written[(element.tag, name)] = element.get("value")

    if inputs:
        expected = {}
        for path in inputs:
            for element in variables(path):
                if element.tag in TYPES:
                    expected[(element.tag, element.get("name"))] = normalised(element.tag, element.get("value", ""))
        for item in sorted(set(expected) | set(written)):
            if item not in written:
                errors.append("missing %s %r" % item)
            elif item not in expected:
                errors.append("unexpected %s %r" % item)
            elif written[item] != expected[item]:
                errors.append("%s %r: written %r, expected %r" % (item + (written[item], expected[item])))

    for error in errors:
        print(error)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
