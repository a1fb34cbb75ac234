#!/usr/bin/python3
"""Writes the version script that limits a shared library's exports to the
symbols another build of it defines in its dynamic symbol table.

The host boundary's C entry points (CSharp_*, SWIGRegister*) come from its
manifest instead, when one is given: the library exports those the manifest
lists and no other (tools/bindings/check_exports.py checks both ways).

Usage: write-version-script.py <library> <version script> [boundary manifest]
"""
import re
import subprocess
import sys

BOUNDARY = re.compile(r"^(CSharp_|SWIGRegister)")

# Markers every linker may define in a shared library, not the engine's
# symbols: GNU ld exports them whatever a version script says, mold only
# when something refers to them.
LINKER_MARKERS = {"__bss_start", "_edata", "_end", "_init", "_fini"}

# Weak instantiations of the standard library's templates: every host makes
# its own from the headers, and whether a build emits one out of line or
# inlines it everywhere depends on that build's inlining, so listing them
# made the list differ between the export build and the test build.
STANDARD_TEMPLATE_PREFIXES = ("_ZNSt", "_ZNKSt", "_ZSt")


def is_standard_template_instance(name, kind):
    return kind in ("W", "V") and name.startswith(STANDARD_TEMPLATE_PREFIXES)


def defined_dynamic_symbols(library):
    listing = subprocess.run(["nm", "-D", "--defined-only", "--format=posix", library],
                             check=True, capture_output=True, text=True).stdout
    names = set()
    for line in listing.splitlines():
        fields = line.split()
        if len(fields) < 2 or fields[0] in LINKER_MARKERS:
            continue
        if is_standard_template_instance(fields[0], fields[1]):
            continue
        names.add(fields[0])
    return sorted(names)


def manifest_names(path):
    names = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            if line.strip() and not line.startswith("#"):
                names.append(line.split("\t", 1)[0])
    return names


def main():
    if len(sys.argv) not in (3, 4):
        sys.exit(__doc__)
    library, target = sys.argv[1], sys.argv[2]
    names = defined_dynamic_symbols(library)
    if len(sys.argv) == 4:
        names = sorted([n for n in names if not BOUNDARY.match(n)] + manifest_names(sys.argv[3]))
    if not names:
        sys.exit(f"write-version-script: {library} exports no symbol")
    with open(target, "w") as out:
        out.write("/* The host library's exports: written by scripts/update-exports.sh. */\n")
        out.write("{\n  global:\n")
        for name in names:
            out.write(f"    {name};\n")
        out.write("  local: *;\n};\n")
    print(f"write-version-script: {len(names)} symbols")


if __name__ == "__main__":
    main()
