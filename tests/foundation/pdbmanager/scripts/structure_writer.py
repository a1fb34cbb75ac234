#!/usr/bin/python3
"""Writes molecular structure records (the structure cache file form) with
struct, from the record tables: every record starts with a uint32 version,
a list is an int32 count and its elements, character fields are raw bytes.
An atom is 63 bytes, a bond 130, an empty structure 16.

  structure_writer.py sample OUT DESC [VERSION]
      a structure "1ABC" of two chains, residues with residue bonds, and a
      structure bond; DESC receives its fields one record per line (the form
      the C++ test prints of what it read); VERSION (default 1) is written in
      every version word
  structure_writer.py empty OUT       no name, no chains, no bonds
  structure_writer.py blankatom OUT   one chain (id two blanks) holding one
                                      blank atom, no residues, no bonds
  structure_writer.py blankbond OUT   no chains, one bond of two blank atoms
"""
import struct
import sys

VERSION = 1


def u32(v):
    return struct.pack("<I", v)


def i32(v):
    return struct.pack("<i", v)


def blank_atom():
    return dict(name=b"    ", res=b"   ", serial=0, seq=0, x=0.0, y=0.0, z=0.0, chain=b"  ",
                elem=b"\0\0", r=0, g=0, b=0, radius=0.0)


def atom_bytes(a):
    data = (u32(VERSION) + a["name"] + a["res"] + struct.pack("<qq", a["serial"], a["seq"]) +
            struct.pack("<fff", a["x"], a["y"], a["z"]) + a["chain"] + u32(VERSION) + a["elem"] +
            struct.pack("<IIIf", a["r"], a["g"], a["b"], a["radius"]))
    assert len(data) == 63
    return data


def bond_bytes(b):
    data = u32(VERSION) + atom_bytes(b[0]) + atom_bytes(b[1])
    assert len(data) == 130
    return data


def residue_bytes(r):
    return (u32(VERSION) + r["name"] + struct.pack("<q", r["seq"]) + i32(len(r["bonds"])) +
            b"".join(bond_bytes(b) for b in r["bonds"]) + i32(len(r["atoms"])) +
            b"".join(atom_bytes(a) for a in r["atoms"]))


def chain_bytes(c):
    return (u32(VERSION) + c["id"] + i32(len(c["atoms"])) + b"".join(atom_bytes(a) for a in c["atoms"]) +
            i32(len(c["residues"])) + b"".join(residue_bytes(r) for r in c["residues"]))


def structure_bytes(s):
    data = (u32(VERSION) + i32(len(s["name"])) + s["name"] + i32(len(s["chains"])) +
            b"".join(chain_bytes(c) for c in s["chains"]) + i32(len(s["bonds"])) +
            b"".join(bond_bytes(b) for b in s["bonds"]))
    if not s["name"] and not s["chains"] and not s["bonds"]:
        assert len(data) == 16
    return data


def atom(name, res, serial, seq, xyz, chain, elem, rgb, radius):
    return dict(name=name, res=res, serial=serial, seq=seq, x=xyz[0], y=xyz[1], z=xyz[2], chain=chain,
                elem=elem, r=rgb[0], g=rgb[1], b=rgb[2], radius=radius)


def sample():
    n = atom(b" N  ", b"ALA", 1, 10, (1.5, -2.25, 3.0), b"A ", b" N", (48, 80, 248), 0.65)
    ca = atom(b" CA ", b"ALA", 2, 10, (2.5, -1.125, 3.5), b"A ", b" C", (144, 144, 144), 0.7)
    o = atom(b" O  ", b"HOH", 3, 11, (-7.75, 0.0, 12.0), b"A ", b" O", (255, 13, 13), 0.6)
    fe = atom(b"FE  ", b"HEM", 4000000000, -2, (100.5, 200.25, -300.125), b"B ", b"FE", (224, 102, 51), 1.25)
    chain_a = dict(id=b"A ", atoms=[n, ca, o], residues=[
        dict(name=b"ALA", seq=10, bonds=[(n, ca)], atoms=[n, ca]),
        dict(name=b"HOH", seq=11, bonds=[], atoms=[o]),
    ])
    chain_b = dict(id=b"B ", atoms=[fe], residues=[dict(name=b"HEM", seq=-2, bonds=[], atoms=[fe])])
    return dict(name=b"1ABC", chains=[chain_a, chain_b], bonds=[(ca, fe)])


def f32(v):
    return struct.unpack("<f", struct.pack("<f", v))[0]


def describe_atom(a):
    return "atom %s %s %d %d %.9g %.9g %.9g %s %s %d %d %d %.9g" % (
        a["name"].hex(), a["res"].hex(), a["serial"], a["seq"], f32(a["x"]), f32(a["y"]), f32(a["z"]),
        a["chain"].hex(), a["elem"].hex(), a["r"], a["g"], a["b"], f32(a["radius"]))


def describe(s):
    lines = ["structure %s chains %d bonds %d" % (s["name"].hex(), len(s["chains"]), len(s["bonds"]))]
    for c in s["chains"]:
        lines.append("chain %s atoms %d residues %d" % (c["id"].hex(), len(c["atoms"]), len(c["residues"])))
        lines += [describe_atom(a) for a in c["atoms"]]
        for r in c["residues"]:
            lines.append("residue %s %d bonds %d atoms %d" % (r["name"].hex(), r["seq"], len(r["bonds"]),
                                                               len(r["atoms"])))
            for b in r["bonds"]:
                lines += ["bond", describe_atom(b[0]), describe_atom(b[1])]
            lines += [describe_atom(a) for a in r["atoms"]]
    for b in s["bonds"]:
        lines += ["bond", describe_atom(b[0]), describe_atom(b[1])]
    return "\n".join(lines) + "\n"


def main():
    global VERSION
    kind, out = sys.argv[1], sys.argv[2]
    if kind == "sample":
        if len(sys.argv) > 4:
            VERSION = int(sys.argv[4])
        s = sample()
        with open(sys.argv[3], "w") as desc:
            desc.write(describe(s))
    elif kind == "empty":
        s = dict(name=b"", chains=[], bonds=[])
    elif kind == "blankatom":
        s = dict(name=b"", chains=[dict(id=b"  ", atoms=[blank_atom()], residues=[])], bonds=[])
    elif kind == "blankbond":
        s = dict(name=b"", chains=[], bonds=[(blank_atom(), blank_atom())])
    else:
        print("unknown kind " + kind)
        return 1
    with open(out, "wb") as handle:
        handle.write(structure_bytes(s))
    return 0


if __name__ == "__main__":
    sys.exit(main())
