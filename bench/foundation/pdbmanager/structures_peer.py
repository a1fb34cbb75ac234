#!/usr/bin/python3
"""The structure readers' peer: gemmi reading the same files.

usage: structures_peer.py tile SOURCE OUT ATOMS   writes a PDB file of at least
                                                  ATOMS atoms, copies of SOURCE's
                                                  first model as further models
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
    elif mode == "pdb":
        timed(lambda: gemmi.read_structure(sys.argv[2]))
    elif mode == "cif":
        timed(lambda: gemmi.cif.read(sys.argv[2]))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
