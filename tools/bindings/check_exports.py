#!/usr/bin/python3
"""Checks the host boundary's exports against their manifest.

  check_exports.py <manifest.tsv> <library> <prototype source>...

- every manifest row is exported by the library (nm -D --defined-only), and
  every exported C entry point of the boundary (CSharp_*, SWIGRegister*) has
  a row;
- each row's result and parameter widths equal those of the entry point's C
  prototype in the generated wrappers or the hand-written sources;
- each family has the number of entry points its "#count" line gives.
Prints one line per problem and exits 1 when there is any.
"""
import collections
import re
import subprocess
import sys

BOUNDARY = re.compile(r"^(CSharp_|SWIGRegister)")
# What the host sees of a C type: its width class. Function pointers and
# handles are both one pointer-sized word.
WIDTH_OF_MANIFEST = {"void": "void", "i32": "32", "u32": "32", "f32": "f32", "f64": "f64", "i64": "64",
                     "u64": "64", "str": "ptr", "ptr": "ptr", "fn": "ptr", "u8": "8", "i16": "16"}
PROTOTYPE = re.compile(r"(?:SWIGEXPORT|VOXMIRA_C_API)\s+(.*?)\s*(?:SWIGSTDCALL\s+)?\b((?:CSharp_|SWIGRegister)\w+)"
                       r"\s*\(([^)]*)\)", re.S)


def read_manifest(path):
    rows, counts = {}, {}
    with open(path, encoding="utf-8") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if line.startswith("#count\t"):
                _, family, count = line.split("\t")
                counts[family] = int(count)
                continue
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) < 4:
                sys.exit(f"{path}:{number}: expected name, result, parameters, family")
            name, result, parameters, family = fields[:4]
            if name in rows:
                sys.exit(f"{path}:{number}: {name} has two rows")
            rows[name] = {"result": result, "parameters": [p for p in parameters.split(",") if p],
                          "family": family, "line": number}
    return rows, counts


def exported(library):
    listing = subprocess.run(["nm", "-D", "--defined-only", "--format=posix", library], check=True,
                             capture_output=True, text=True).stdout
    return {line.split()[0] for line in listing.splitlines() if line and BOUNDARY.match(line.split()[0])}


def width_of_c(text):
    text = " ".join(text.replace("const", " ").split())
    if "*" in text or text.endswith(("_t", "Raiser", "Factory", "Func")):
        return "ptr"
    table = {"void": "void", "int": "32", "unsigned int": "32", "long": "64", "unsigned long": "64",
             "long long": "64", "unsigned long long": "64", "float": "f32", "double": "f64", "bool": "8",
             "unsigned char": "8", "char": "8", "short": "16", "unsigned short": "16"}
    return table.get(text, "?" + text)


def prototypes(sources):
    found = {}
    for path in sources:
        with open(path, encoding="utf-8", errors="replace") as f:
            text = f.read()
        for start in re.finditer(r"^(?:SWIGEXPORT|VOXMIRA_C_API)\b", text, re.M):
            match = PROTOTYPE.match(text, start.start())
            if not match:
                continue
            result, name, parameters = match.groups()
            widths = []
            for parameter in parameters.split(","):
                parameter = " ".join(parameter.split())
                if not parameter or parameter == "void":
                    continue
                # Drop the parameter's name: the last word, unless the type ends in "*".
                words = parameter.replace("*", " * ").split()
                if words[-1] != "*" and len(words) > 1:
                    words = words[:-1]
                widths.append(width_of_c(" ".join(words)))
            found[name] = (width_of_c(result), widths, path)
    return found


def main():
    if len(sys.argv) < 4:
        sys.exit(__doc__)
    rows, counts = read_manifest(sys.argv[1])
    library_exports = exported(sys.argv[2])
    found = prototypes(sys.argv[3:])
    problems = []
    for name in sorted(set(rows) - library_exports):
        problems.append(f"{name}: in the manifest (line {rows[name]['line']}) but not exported")
    for name in sorted(library_exports - set(rows)):
        problems.append(f"{name}: exported but has no row in the manifest")
    for name, row in sorted(rows.items()):
        if name not in found:
            problems.append(f"{name}: no C prototype in the generated or hand-written sources")
            continue
        result, widths, path = found[name]
        want_result = WIDTH_OF_MANIFEST.get(row["result"], "?" + row["result"])
        want = [WIDTH_OF_MANIFEST.get(p, "?" + p) for p in row["parameters"]]
        if result != want_result or widths != want:
            problems.append(f"{name}: the manifest says {row['result']}({','.join(row['parameters'])}), "
                            f"{path} has widths {result}({','.join(widths)})")
    per_family = collections.Counter(row["family"] for row in rows.values())
    for family, count in sorted(counts.items()):
        if per_family[family] != count:
            problems.append(f"family {family}: {per_family[family]} entry points, {count} expected")
    for problem in problems:
        print(problem)
    if problems:
        print(f"{len(problems)} problem(s) with the host boundary's exports ({sys.argv[1]})")
        return 1
    print(f"host boundary: {len(rows)} exports as the manifest lists them")
    return 0


if __name__ == "__main__":
    sys.exit(main())
