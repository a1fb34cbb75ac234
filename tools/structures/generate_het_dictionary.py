#!/usr/bin/python3
"""Writes the residue dictionary the structure readers complete bonds from:
"het_dictionary_header" (12-byte records: residue name, a pad byte, offset
and entry count, little-endian, sorted by name) and "het_dictionary" (per
atom: its name, the number of bonded atoms and their names, four characters
each, left-justified).

The bonds are the chemical-component bonds of the 100 monomers most frequent
in the public structure archive, as pymol-data ships them. Each bond is
listed once, under its first atom; a monomer without bonds (a single ion)
has a record with no entries, so that its residues are known.

Usage: generate_het_dictionary.py OUTPUT_FOLDER [SOURCE_CIF]
"""
import os
import struct
import sys

DEFAULT_SOURCE = "/usr/share/pymol/data/chem_comp_bond-top100.cif"


def field(name, width):
    data = name.encode("ascii")
    if len(data) > width:
        raise ValueError("name %r is longer than %d characters" % (name, width))
    return data.ljust(width, b" ")


def read_bonds(source):
    """{residue: [(atom, [bonded, ...]), ...]} in file order, and every block's name."""
    from gemmi import cif

    document = cif.read(source)
    residues = {}
    for block in document:
        table = block.find("_chem_comp_bond.", ["comp_id", "atom_id_1", "atom_id_2"])
        if len(table) == 0:
            # A block of a monomer without bonds carries its name only.
            if block.find_value("_chem_comp_bond.comp_id") is None and len(block.name) <= 3:
                residues.setdefault(block.name, [])
            continue
        for row in table:
            residue, first, second = (cif.as_string(row[i]) for i in range(3))
            entries = residues.setdefault(residue, [])
            for atom, bonded in entries:
                if atom == first:
                    bonded.append(second)
                    break
            else:
                entries.append((first, [second]))
    return residues


def encode(residues):
    header = bytearray()
    body = bytearray()
    for residue in sorted(residues, key=lambda name: name.encode("ascii")):
        entries = residues[residue]
        header += field(residue, 3) + b" " + struct.pack("<II", len(body), len(entries))
        for atom, bonded in entries:
            if len(bonded) > 255:
                raise ValueError("%s %s has more than 255 bonds" % (residue, atom))
            body += field(atom, 4) + struct.pack("<B", len(bonded))
            for name in bonded:
                body += field(name, 4)
    return bytes(header), bytes(body)


def main():
    if len(sys.argv) not in (2, 3):
        sys.exit(__doc__)
    out = sys.argv[1]
    source = sys.argv[2] if len(sys.argv) == 3 else DEFAULT_SOURCE
    if not os.path.isfile(source):
        sys.exit("The residue dictionary's source \"%s\" is missing: install pymol-data "
                 "(scripts/install-deps.sh)." % source)
    header, body = encode(read_bonds(source))
    os.makedirs(out, exist_ok=True)
    for name, data in (("het_dictionary_header", header), ("het_dictionary", body)):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main()
