#!/usr/bin/python3
"""What the mmCIF reader should build from a file, from another reader's
atom_site and struct_conn tables.

The values come from gemmi.cif (or from Biopython's MMCIF2Dict, with
--biopython, for the files gemmi refuses); this script only keys and groups
them as the engine does: chains by label_asym_id cut to two characters,
residues by auth_seq_id within their chain, names cut to four characters,
residue names to three, the style from type_symbol's first two characters;
every model's atoms in the same chains. Connections are the struct_conn rows
seen before an atom_site category, resolved after its rows. Residue bonds
come from pymol-data's dictionary when a residue is finished: when its chain
moves to the next residue, when a new chain starts after it, or at the end
of its atom_site category for the chain of the last row.

usage: mmcif_model.py [--biopython] FILE...
"""
import math
import sys

import numpy

sys.path.insert(0, __import__("os").path.dirname(__file__))
from pdb_model import bonds_within, describe_structure, run, style  # noqa: E402

ATOM_ITEMS = ["id", "type_symbol", "label_atom_id", "auth_comp_id", "auth_seq_id", "label_asym_id", "Cartn_x",
              "Cartn_y", "Cartn_z"]
CONN_ITEMS = ["ptnr1_label_atom_id", "ptnr1_auth_seq_id", "ptnr1_label_asym_id", "ptnr2_label_atom_id",
              "ptnr2_auth_seq_id", "ptnr2_label_asym_id"]


def cif_integer(text):
    digits = ""
    negative = text.startswith("-")
    for c in text[1:] if negative else text:
        if not c.isdigit():
            break
        digits += c
    value = min(int(digits), 2 ** 31) if digits else 0
    return -value if negative else min(value, 2 ** 31 - 1)


def cif_float(text):
    try:
        return float(text.split("(")[0])
    except ValueError:
        return math.nan


def field(text, width):
    return text[:width].ljust(width)


def gemmi_tables(path):
    """(category, rows) in file order, over every block."""
    from gemmi import cif

    out = []
    for block in cif.read(path):
        for item in block:
            loop = item.loop
            if loop is not None:
                tag = loop.tags[0]
            elif item.pair is not None:
                tag = item.pair[0]
            else:
                continue
            category = tag[1:].split(".")[0].lower()
            if out and out[-1][0] == category and loop is None:
                continue
            wanted = {"atom_site": ATOM_ITEMS, "struct_conn": CONN_ITEMS}.get(category)
            if wanted is None:
                continue
            if category == "atom_site" and len(block.find_values("_atom_site.auth_comp_id")) == 0:
                # Files without auth_comp_id name their residues by label_comp_id alone.
                wanted = [("label_comp_id" if w == "auth_comp_id" else w) for w in wanted]
            table = block.find("_" + category + ".", wanted)
            rows = [[cif.as_string(row[i]) for i in range(len(wanted))] for row in table]
            out.append((category, rows))
    return out


def biopython_tables(path):
    from Bio.PDB.MMCIF2Dict import MMCIF2Dict

    d = MMCIF2Dict(path)
    out = []
    for category, wanted in (("struct_conn", CONN_ITEMS), ("atom_site", ATOM_ITEMS)):
        if category == "atom_site" and "_atom_site.auth_comp_id" not in d:
            wanted = [("label_comp_id" if w == "auth_comp_id" else w) for w in wanted]
        columns = [d.get("_%s.%s" % (category, item)) for item in wanted]
        if columns[0] is None:
            continue
        out.append((category, [list(row) for row in zip(*columns)]))
    return out


def describe_file(path, use_biopython, residue_bonds):
    tables = biopython_tables(path) if use_biopython else gemmi_tables(path)
    chains = []  # [id, atoms, residues]; residue: [name, sequence, atoms, bonds]
    bonds = []
    pending = []

    def finish(residue):
        residue[3] += bonds_within(residue[0], residue[2], residue_bonds)

    for category, rows in tables:
        if category == "struct_conn":
            for r in rows:
                pending.append(((field(r[0], 4), cif_integer(r[1]), field(r[2], 2)),
                                (field(r[3], 4), cif_integer(r[4]), field(r[5], 2))))
            continue
        current = None
        for r in rows:
            symbol = r[1][:2] if len(r[1]) >= 2 else (r[1] + " ")[:2]
            atom = {"serial": cif_integer(r[0]), "name": field(r[2], 4), "residue": field(r[3], 3),
                    "sequence": cif_integer(r[4]), "chain": field(r[5], 2),
                    "xyz": tuple(cif_float(r[i]) for i in (6, 7, 8)), "style": style(symbol)}
            if current is None or current[0] != atom["chain"]:
                found = next((c for c in chains if c[0] == atom["chain"]), None)
                if found is None:
                    if current is not None and current[2]:
                        finish(current[2][-1])
                    found = [atom["chain"], [], []]
                    chains.append(found)
                current = found
            if not current[2] or current[2][-1][1] != atom["sequence"]:
                if current[2]:
                    finish(current[2][-1])
                current[2].append([atom["residue"], atom["sequence"], [], []])
            current[2][-1][2].append(atom)
            current[1].append(atom)
        for first, second in pending:
            partners = []
            for name, sequence, chain_id in (first, second):
                match = None
                for c in chains:
                    if c[0] == chain_id:
                        match = next((a for a in c[1] if a["sequence"] == sequence and a["name"] == name), None)
                        if match is not None:
                            break
                partners.append(match)
            if all(p is not None and p["serial"] != 0 for p in partners):
                bonds.append(tuple(partners))
        if current is not None and current[2]:
            finish(current[2][-1])

    return describe_structure(chains, bonds)


if __name__ == "__main__":
    numpy.seterr(all="ignore")
    run(describe_file)
