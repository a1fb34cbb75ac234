#!/usr/bin/python3
"""The structure readers' peer: gemmi reading the same files.

usage: structures_peer.py tile SOURCE OUT ATOMS   writes a PDB file of at least
                                                  ATOMS atoms, copies of SOURCE's
                                                  first model as further models
       structures_peer.py tilecif SOURCE OUT PLAIN ATOMS
                                                  the same from an mmCIF SOURCE,
                                                  rows column-aligned, declaring
                                                  mmcif_pdbx.dic 5.279; PLAIN the
                                                  same without the declaration
       structures_peer.py pdb FILE                gemmi.read_structure
       structures_peer.py cif FILE                gemmi.cif.read
The timed modes print the median milliseconds of five runs.
"""
import statistics
import sys
import time

import gemmi


def timed(work):
    times = []
    for _ in range(5):
        start = time.perf_counter()
        work()
        times.append((time.perf_counter() - start) * 1000.0)
    print("%.3f" % statistics.median(times))


def tile_cif(source, out, plain, atoms):
    """SOURCE's atom_site rows repeated as further models, every column padded
    to one width so that each row is as long as the first; the rest of the
    file (its audit_conform first) as it stands."""
    with open(source) as f:
        lines = f.read().split("\n")
    start = next(i for i, line in enumerate(lines) if line.startswith("_atom_site."))
    header_end = start
    while lines[header_end].startswith("_atom_site."):
        header_end += 1
    end = header_end
    while not lines[end].startswith("#"):
        end += 1
    items = [line.split()[0] for line in lines[start:header_end]]
    rows = [line.split() for line in lines[header_end:end]]
    serial, model = items.index("_atom_site.id"), items.index("_atom_site.pdbx_PDB_model_num")
    first_model = [row for row in rows if row[model] == rows[0][model]]
    copies = (atoms + len(first_model) - 1) // len(first_model)
    widths = [max(len(row[i]) for row in first_model) for i in range(len(items))]
    widths[serial] = max(widths[serial], len(str(copies * len(first_model))))
    widths[model] = max(widths[model], len(str(copies)))
    body = []
    count = 0
    for copy in range(copies):
        for row in first_model:
            count += 1
            values = list(row)
            values[serial] = str(count)
            values[model] = str(copy + 1)
            body.append(" ".join(v.ljust(widths[i]) for i, v in enumerate(values)))
    text = "\n".join(lines[:header_end] + body + lines[end:])
    with open(out, "w") as f:
        f.write(text.replace("_audit_conform.dict_version    4.007", "_audit_conform.dict_version    5.279"))
    with open(plain, "w") as f:
        f.write(text.replace("_audit_conform.", "_audit_cXnform."))
    print(count)


def main():
    mode = sys.argv[1]
    if mode == "tile":
        source, out, atoms = sys.argv[2], sys.argv[3], int(sys.argv[4])
        structure = gemmi.read_structure(source)
        per_model = structure[0].count_atom_sites()
        tiled = gemmi.Structure()
        tiled.cell = structure.cell
        for copy in range((atoms + per_model - 1) // per_model):
            tiled.add_model(structure[0])
            tiled[len(tiled) - 1].name = str(copy + 1)
        tiled.setup_entities()
        tiled.write_pdb(out)
        print(tiled[0].count_atom_sites() * len(tiled))
    elif mode == "tilecif":
        source, out, plain, atoms = sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
        tile_cif(source, out, plain, atoms)
    elif mode == "pdb":
        timed(lambda: gemmi.read_structure(sys.argv[2]))
    elif mode == "cif":
        timed(lambda: gemmi.cif.read(sys.argv[2]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
