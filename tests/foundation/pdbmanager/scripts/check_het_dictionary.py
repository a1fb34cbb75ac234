#!/usr/bin/python3
"""Reads the residue dictionary's two files with struct and compares them,
residue by residue, with the chemical-component bonds that gemmi reads from
pymol-data's dictionary: every bond once, under its first atom.

usage: check_het_dictionary.py HEADER BODY
Prints "ok RESIDUES BONDS" or what differs, and exits 1 on a difference.
"""
import struct
import sys

from gemmi import cif

SOURCE = "/usr/share/pymol/data/chem_comp_bond-top100.cif"


def main():
    header = open(sys.argv[1], "rb").read()
    body = open(sys.argv[2], "rb").read()
    expected = {}
    names = set()
    for block in cif.read(SOURCE):
        names.add(block.name)
        for row in block.find("_chem_comp_bond.", ["comp_id", "atom_id_1", "atom_id_2"]):
            expected.setdefault(cif.as_string(row[0]), []).append((cif.as_string(row[1]), cif.as_string(row[2])))
    read = {}
    order = []
    for at in range(0, len(header) // 12 * 12, 12):
        name, _, offset, count = struct.unpack_from("<3scII", header, at)
        residue = name.decode("ascii").rstrip()
        order.append(name)
        pairs = read.setdefault(residue, [])
        for _ in range(count):
            atom, n = struct.unpack_from("<4sB", body, offset)
            offset += 5
            for _ in range(n):
                (other,) = struct.unpack_from("<4s", body, offset)
                offset += 4
                pairs.append((atom.decode("ascii").rstrip(), other.decode("ascii").rstrip()))
    problems = []
    if order != sorted(order):
        problems.append("the header is not sorted by name")
    if len(header) % 12:
        problems.append("the header is not whole records")
    for residue in sorted(set(expected) | set(read)):
        if residue not in read and residue in expected:
            problems.append("%s is missing" % residue)
        elif sorted(read[residue]) != sorted(expected.get(residue, [])):
            problems.append("%s: %d bonds read, %d expected" % (residue, len(read[residue]),
                                                                 len(expected.get(residue, []))))
        elif len(set(read[residue])) != len(read[residue]):
            problems.append("%s lists a bond twice" % residue)
    for residue, pairs in read.items():
        if not pairs and residue not in names:
            problems.append("%s has no bonds and no block of its own" % residue)
    if problems:
        print("\n".join(problems))
        return 1
    print("ok %d %d" % (len(read), sum(len(p) for p in read.values())))
    return 0


sys.exit(main())
