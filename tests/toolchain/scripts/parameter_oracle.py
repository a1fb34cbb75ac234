#!/usr/bin/python3
"""What component parameters must hold after their value texts are read,
computed with the C library's own atoi and atof (through ctypes), numpy's
float32 rounding, and numpy models of quaternion rotation and column-major
matrices.

Usage:
    parameter_oracle.py MANIFEST.json

Manifest: {"cases": [{"case": id, "via": "node" | "vec4text",
                      "givenType": the element's "type" text,
                      "text": its "value" text, or null when absent,
                      "has": whether the map has the name (via "node"),
                      "lookup": the map's parameter for the name (via "node"),
                      "alone": the one-element reader's parameter, or null},
                     ...]}
A parameter is {"name", "type", "empty", "kind": "int" | "float" |
"string" | "vec2" | "vec3" | "vec4" | "quat" | "mat3" | "mat4" | "none",
"int": n, "string": s, "bits": float32 bit patterns (a quaternion as w, x,
y, z; a matrix column after column), and as glm computed them: "turnsY"
the quaternion applied to (0, 1, 0), "times123" a mat3 times (1, 2, 3),
"times1231" a mat4 times (1, 2, 3, 1)}. Via "vec4text" the text was read
as a vec4 value.

Rules modelled: the nine type names (exact); "int" is atoi of the text,
"float" atof rounded to float32, "string" the text; the other types split
the text at C white space and read word i with atof, the words beyond the
type's count ignored and the numbers missing keeping the starting value:
zero vectors, the identity quaternion (w, x, y, z) = (1, 0, 0, 0), identity
matrices. Any other type: the map has the name but hands out the empty
parameter, and the one-element reader gives nothing. An absent "value" reads
as the empty text.

Output: "OK <case>" or "FAIL <case>: <reason>" per case.
"""
import ctypes
import ctypes.util
import json
import sys

import numpy

LIBC = ctypes.CDLL(ctypes.util.find_library("c"))
LIBC.atoi.restype = ctypes.c_int
LIBC.atoi.argtypes = [ctypes.c_char_p]
LIBC.atof.restype = ctypes.c_double
LIBC.atof.argtypes = [ctypes.c_char_p]

COUNTS = {"vec2": 2, "vec3": 3, "vec4": 4, "quat": 4, "mat3": 9, "mat4": 16}


def float32_bits(value):
    with numpy.errstate(over="ignore", under="ignore"):
        return int(numpy.array([value], dtype=numpy.float64).astype(numpy.float32).view(numpy.uint32)[0])


def bits_to_float(bits):
    return float(numpy.array([bits], dtype=numpy.uint32).view(numpy.float32)[0])


def start_value(kind):
    if kind == "quat":
        return [1.0, 0.0, 0.0, 0.0]
    if kind in ("mat3", "mat4"):
        n = 3 if kind == "mat3" else 4
        return list(numpy.identity(n).flatten(order="F"))
    return [0.0] * COUNTS[kind]


def expected_floats(kind, text):
    """Float32 bit patterns the type's reader must give for the text."""
    raw = text.encode("utf-8")
    if kind == "float":
        return [float32_bits(LIBC.atof(raw))]
    values = start_value(kind)
    # bytes.split() splits at exactly C's white space: space, \t \n \v \f \r.
    for i, word in enumerate(raw.split()[: len(values)]):
        values[i] = LIBC.atof(word)
    return [float32_bits(v) for v in values]


def describe_bits(bits):
    return "[" + ", ".join("%.9g" % bits_to_float(b) for b in bits) + "]"


def rotate(wxyz, vector):
    """The rotation matrix of a unit quaternion (w, x, y, z) applied to a
    vector."""
    w, x, y, z = wxyz
    matrix = numpy.array([
        [1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)],
        [2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)],
        [2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)],
    ])
    return matrix @ numpy.asarray(vector, dtype=numpy.float64)


def close(got_bits, want, what):
    got = numpy.array([bits_to_float(b) for b in got_bits])
    want = numpy.asarray(want, dtype=numpy.float64)
    if got.shape != want.shape or not numpy.allclose(got, want, rtol=1e-5, atol=1e-5):
        return "%s is %s, numpy gives %s" % (what, got.tolist(), want.tolist())
    return None


def check_value(kind, text, parameter, given_type):
    """Reasons the parameter is wrong for a value of `kind` read from `text`."""
    problems = []
    if parameter.get("empty"):
        problems.append("it is the empty parameter")
    if parameter.get("kind") != kind:
        problems.append("it holds %s, not %s" % (parameter.get("kind"), kind))
        return problems
    if parameter.get("type") != given_type:
        problems.append("its type text is %r, not %r" % (parameter.get("type"), given_type))
    if kind == "int":
        want = LIBC.atoi(text.encode("utf-8"))
        if parameter.get("int") != want:
            problems.append("int %r reads %s, atoi gives %d" % (text, parameter.get("int"), want))
        return problems
    if kind == "string":
        if parameter.get("string") != text:
            problems.append("string is %r, not %r" % (parameter.get("string"), text))
        return problems
    want = expected_floats(kind, text)
    got = parameter.get("bits", [])
    if got != want:
        problems.append("%s %r reads %s, atof gives %s" % (kind, text, describe_bits(got), describe_bits(want)))
        return problems
    values = [bits_to_float(b) for b in want]
    if not all(numpy.isfinite(values)):
        return problems
    if kind == "quat" and abs(numpy.linalg.norm(values) - 1.0) < 1e-6:
        reason = close(parameter.get("turnsY", []), rotate(values, [0.0, 1.0, 0.0]), "the turn of (0, 1, 0)")
        if reason:
            problems.append(reason)
    elif kind == "mat3":
        matrix = numpy.array(values).reshape(3, 3, order="F")
        reason = close(parameter.get("times123", []), matrix @ [1.0, 2.0, 3.0], "M (1, 2, 3)")
        if reason:
            problems.append(reason)
    elif kind == "mat4":
        matrix = numpy.array(values).reshape(4, 4, order="F")
        reason = close(parameter.get("times1231", []), matrix @ [1.0, 2.0, 3.0, 1.0], "M (1, 2, 3, 1)")
        if reason:
            problems.append(reason)
    return problems


def check_named(case, parameter, where):
    if parameter.get("name") != case["case"]:
        return ["%s names %r, not %r" % (where, parameter.get("name"), case["case"])]
    return []


def check_case(case):
    given_type = case["givenType"]
    text = case["text"] if case["text"] is not None else ""
    known = given_type in ("int", "float", "string") or given_type in COUNTS
    if case["via"] == "vec4text":
        parameter = case.get("alone")
        if parameter is None:
            return ["no parameter was made"]
        return check_value("vec4", text, parameter, "vec4")
    problems = []
    if not case.get("has"):
        problems.append("the map has no entry of the name")
    lookup = case.get("lookup", {})
    alone = case.get("alone")
    if not known:
        if not lookup.get("empty") or lookup.get("kind") != "none" or lookup.get("name") or lookup.get("type"):
            problems.append("the lookup gives %s, not the empty parameter" % json.dumps(lookup))
        if alone is not None:
            problems.append("the one-element reader made a parameter of type %r" % given_type)
        return problems
    problems += ["lookup: " + p for p in check_value(given_type, text, lookup, given_type)]
    problems += check_named(case, lookup, "the lookup")
    if alone is None:
        problems.append("the one-element reader made nothing")
    else:
        problems += ["alone: " + p for p in check_value(given_type, text, alone, given_type)]
        problems += check_named(case, alone, "the one-element reader")
    return problems


def main():
    with open(sys.argv[1], encoding="utf-8") as stream:
        manifest = json.load(stream)
    for case in manifest["cases"]:
        problems = check_case(case)
        if problems:
            print("FAIL %s: %s" % (case["case"], "; ".join(problems)))
        else:
            print("OK %s" % case["case"])


if __name__ == "__main__":
    main()
