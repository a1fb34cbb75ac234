#!/usr/bin/python3
"""What the PDB reader should build from a file, from another reader's atoms.

The atoms' values come from gemmi (or from Biopython, with --biopython, for
the files gemmi refuses); this script only groups them as the engine does:
a chain per first character of the chain identifier, a residue per sequence
number within its chain, every model's atoms in the same chains, alternate
locations as atoms of their own. Residue bonds are the chemical-component
bonds that gemmi reads from pymol-data's dictionary, among each residue's
atoms; explicit bonds are the CONECT columns, each pair once, between atoms
read before the record.

usage: pdb_model.py [--biopython] FILE...
Prints the structure in the tests' description form, after a line
"file FILE" when there are several.
"""
import sys

import numpy

DICTIONARY = "/usr/share/pymol/data/chem_comp_bond-top100.cif"

STYLES = {
    "C ": (35, 35, 35, 0.85), "CA": (61, 255, 0, 0.9), "CO": (240, 144, 160, 0.9), "CU": (200, 128, 51, 0.9),
    "FE": (224, 102, 51, 0.9), "H ": (255, 255, 255, 0.6), "K ": (143, 64, 212, 0.9), "MG": (138, 255, 0, 0.9),
    "MN": (156, 122, 199, 0.9), "N ": (135, 200, 255, 0.775), "NA": (171, 92, 242, 0.9),
    "O ": (255, 13, 13, 0.76), "P ": (254, 128, 0, 0.9), "S ": (255, 255, 48, 0.9), "V ": (166, 166, 171, 0.9),
    "ZN": (125, 128, 176, 0.9),
}


def f32(value):
    return "%.9g" % float(numpy.float32(value))


def slot(symbol):
    codes = [ord(c) - 256 if ord(c) > 127 else ord(c) for c in symbol]
    return None if min(codes) < 0 else (codes[1] % 27) * 27 + codes[0] % 27


SLOTS = {slot(code): (code,) + values for code, values in STYLES.items()}


def style(symbol):
    # 27 x 27 slots by the characters' remainders: a blank symbol shares
    # vanadium's slot, a digit or lower-case letter may share another
    # element's; what no entry holds is drawn in the default green.
    return SLOTS.get(slot(symbol), ("  ", 0, 204, 0, 0.9))


def symbol_of(line, element):
    """The symbol that picks the style: the element columns when the line has
    them (also where the readers take them for something else, a segment
    name or a line number), else the first two columns of the name."""
    if len(line) >= 78 and line[76:78] != "  ":
        text = line[76:78]
        return text[1] + " " if text[0] == " " else text
    if len(line) < 14:
        return "  "
    name = line[12:14]
    return name[1] + " " if name[0] == " " else name


def dictionary():
    from gemmi import cif

    entries = {}
    for block in cif.read(DICTIONARY):
        for row in block.find("_chem_comp_bond.", ["comp_id", "atom_id_1", "atom_id_2"]):
            residue, first, second = (cif.as_string(row[i]) for i in range(3))
            listed = entries.setdefault(residue, [])
            for atom, bonded in listed:
                if atom == first:
                    bonded.append(second)
                    break
            else:
                listed.append((first, [second]))
    return entries


def matches(dictionary_name, atom_name):
    d = dictionary_name.ljust(4)[:4]
    return (atom_name[0] == " " and d[:3] == atom_name[1:4]) or d == atom_name


def bonds_within(residue_name, atoms, residue_bonds):
    """The dictionary's bonds of a residue among the atoms it holds."""
    inner = []
    for atom_name, bonded in residue_bonds.get(residue_name.strip(), []):
        a = next((x for x in atoms if matches(atom_name, x["name"])), None)
        if a is None:
            continue
        for other_name in bonded:
            b = next((x for x in atoms if matches(other_name, x["name"])), None)
            if b is not None:
                inner.append((a, b))
    return inner


def describe_structure(chains, bonds):
    """The description form of chains [id, atoms, residues], each residue
    [name, sequence, atoms, bonds within], and the explicit bonds."""

    def describe(a):
        code, r, g, b, radius = a["style"]
        x, y, z = (f32(v) if v == v else "nan" for v in a["xyz"])
        return "atom %d [%s] [%s] [%s] %d %s %s %s [%s] %d %d %d %s" % (
            a["serial"], a["name"], a["residue"], a["chain"], a["sequence"], x, y, z, code, r, g, b, f32(radius))

    out = ["structure chains %d bonds %d" % (len(chains), len(bonds))]
    for chain_id, atoms, residues in chains:
        out.append("chain [%s] atoms %d residues %d" % (chain_id, len(atoms), len(residues)))
        out += [describe(a) for a in atoms]
        for name, sequence, atoms_of, inner in residues:
            out.append("residue [%s] %d atoms %d bonds %d" % (name, sequence, len(atoms_of), len(inner)))
            out += [describe(a) for a in atoms_of]
            for a, b in inner:
                out += ["rbond", describe(a), describe(b)]
    for a, b in bonds:
        out += ["bond", describe(a), describe(b)]
    return out


def run(describe_file):
    """The command line both models share: [--biopython] FILE..."""
    use_biopython = "--biopython" in sys.argv
    paths = [arg for arg in sys.argv[1:] if arg != "--biopython"]
    residue_bonds = dictionary()
    out = []
    for path in paths:
        if len(paths) > 1:
            out.append("file " + path)
        out += describe_file(path, use_biopython, residue_bonds)
    sys.stdout.write("\n".join(out) + "\n")


def gemmi_atoms(path):
    import gemmi

    structure = gemmi.read_pdb(path)
    atoms = []
    for model in structure:
        in_model = []
        for chain in model:
            for residue in chain:
                for atom in residue:
                    in_model.append({
                        "serial": atom.serial, "name": atom.name, "key": (atom.serial, atom.name),
                        "element": atom.element.name,
                        "residue": residue.name, "chain": chain.name[:1] or " ", "sequence": residue.seqid.num,
                        "xyz": (atom.pos.x, atom.pos.y, atom.pos.z)})
        atoms.append(in_model)
    return atoms


def biopython_atoms(path):
    import warnings

    from Bio.PDB import PDBParser

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        structure = PDBParser(QUIET=True).get_structure("s", path)
    atoms = []
    for model in structure:
        in_model = []
        for chain in model:
            for residue in chain.get_unpacked_list():
                for atom in residue.get_unpacked_list():
                    in_model.append({
                        "serial": atom.serial_number, "fullname": atom.get_fullname(),
                        "key": (atom.serial_number, atom.get_fullname().strip()), "element": atom.element,
                        "residue": residue.get_resname(), "chain": chain.id[:1] or " ", "sequence": residue.id[1],
                        "xyz": tuple(atom.coord)})
        atoms.append(in_model)
    return atoms


def describe_file(path, use_biopython, residue_bonds):
    with open(path, "rb") as f:
        data = f.read()
    text = data.decode("latin-1")
    lines = text.split("\n") if "\n" in text else text.split("\r")
    if lines and lines[-1] == "":
        lines.pop()
    models = biopython_atoms(path) if use_biopython else gemmi_atoms(path)
    # The reader's atoms of each model by serial and name, in its order; the
    # file's lines take them in file order.
    pools = []
    for in_model in models:
        pool = {}
        for atom in in_model:
            pool.setdefault(atom["key"], []).append(atom)
        pools.append(pool)
    total = sum(len(m) for m in models)

    chains = []  # [id, atoms, residues]; residue: [name, sequence, atoms]
    bonds = []
    pairs = set()
    current = None
    taken = 0
    model = 0
    for line in lines:
        if line.startswith("ENDMDL"):
            model += 1
        if len(line) >= 6 and (line.startswith("ATOM") or line.startswith("HETATM")):
            serial = int(line[6:11])
            key = (serial, line[12:16].strip())
            candidates = pools[min(model, len(pools) - 1)].get(key) if pools else None
            if not candidates:
                sys.exit("the reader has no atom %r in model %d" % (key, model))
            atom = candidates.pop(0)
            taken += 1
            name = atom["fullname"] if use_biopython else line[12:16]
            if not use_biopython and name.strip() != atom["name"]:
                sys.exit("serial %d: the reader names the atom %r, the line %r" % (serial, atom["name"], name))
            code, r, g, b, radius = style(symbol_of(line, atom["element"]))
            record = {"serial": serial, "name": name, "residue": atom["residue"].ljust(3)[:3],
                      "chain": atom["chain"] + " ", "sequence": atom["sequence"], "xyz": atom["xyz"],
                      "style": (code, r, g, b, radius)}
            chain = current if current is not None and current[0] == record["chain"] else None
            if chain is None:
                chain = next((c for c in chains if c[0] == record["chain"]), None)
            if chain is None:
                chain = [record["chain"], [], []]
                chains.append(chain)
            current = chain
            if not chain[2] or chain[2][-1][1] != record["sequence"]:
                chain[2].append([record["residue"], record["sequence"], [], None])
            chain[2][-1][2].append(record)
            chain[1].append(record)
        elif len(line) >= 11 and line.startswith("CONECT"):
            def find(s):
                for c in chains:
                    for a in c[1]:
                        if a["serial"] == s:
                            return a
                return None

            def serial_at(first):
                field = line[first - 1:first + 4].strip()
                return int(field) if field else 0

            first = find(serial_at(7)) if serial_at(7) else None
            if first is None:
                continue
            for column in (12, 17, 22, 27):
                if len(line) < column + 4:
                    break
                other_serial = serial_at(column)
                other = find(other_serial) if other_serial else None
                if other is None:
                    continue
                pair = (first["serial"], other["serial"])
                if pair in pairs or pair[::-1] in pairs:
                    continue
                pairs.add(pair)
                bonds.append((first, other))
    if taken != total:
        sys.exit("the reader has %d atoms, the file's lines %d" % (total, taken))

    for chain in chains:
        for residue in chain[2]:
            residue[3] = bonds_within(residue[0], residue[2], residue_bonds)
    return describe_structure(chains, bonds)


if __name__ == "__main__":
    run(describe_file)
