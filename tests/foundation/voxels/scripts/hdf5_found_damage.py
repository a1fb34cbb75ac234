"""Writes the damaged HDF5 files that the Imaris and TCF fuzz kinds found
faults with, and the seeds they were made from.

usage: hdf5_found_damage.py <folder>

The seeds are the fuzz kinds' own (tests/tools/scripts/fuzz_kind_*.py,
written by h5py); each case flips bits of one byte of a seed. Before the
structure check each made the engine fail in its own process:

  tcf_header_eoa      "/Data/3D"'s object header reaches past the file's
                      end: "no 3D data", then HDF5's "infinite loop closing
                      library" and its error-stack dump at exit
  tcf_cache_512g      the same header's length made huge: the library asks
  tcf_cache_8t        its metadata cache for 512 GiB and 8 TiB
  tcf_attr_overflow   an attribute message's extent size: H5Aexists reads past a
                      heap buffer (AddressSanitizer), a release build reads
                      a garbage SizeX and used to convert with exit 0
  tcf_attr_name_unended  the same attribute's name without its ending zero
  tcf_attr_value_past    the same attribute's type four times wider than
                      its message holds a value for
  ims_chunk_segv      a data set's chunk size made 5,242,893 wide: H5Dread
                      of a block copies past its buffer (SIGSEGV)
  ims_extent_storage  an unchunked data set's extent made one row taller
                      than its stored bytes: its voxels were read with the
                      wrong row length and the file's next bytes

manifest.json: "healthy" (the seeds' paths), "damaged" (name, path, kind
"tcf" or "ims"), "changed" (cases whose seed byte was not the expected
one: another h5py writes other bytes; those are left out).
"""
import json
import os
import pathlib
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "tools", "scripts"))

import fuzz_hdf5  # noqa: E402
import fuzz_kind_imaris  # noqa: E402
import fuzz_kind_tcf  # noqa: E402

ROOT = pathlib.Path(sys.argv[1])
# (name, kind, seed label, offset, xor, the byte there before)
CASES = [
    ("tcf_header_eoa", "tcf", "ri", 1843, 0x80, 0x00),
    ("tcf_cache_512g", "tcf", "ri", 1868, 0x80, 0x00),
    ("tcf_cache_8t", "tcf", "ri", 1869, 0x08, 0x00),
    ("tcf_attr_overflow", "tcf", "ri", 2903, 0x02, 0x00),
    ("tcf_attr_name_unended", "tcf", "ri", 2909, 0x41, 0x00),
    ("tcf_attr_value_past", "tcf", "ri", 2917, 0x04, 0x00),
    ("ims_chunk_segv", "ims", "gzip8", 5117, 0x50, 0x00),
]

seeds = {}
for kind, module in (("tcf", fuzz_kind_tcf), ("ims", fuzz_kind_imaris)):
    for folder, main in module.fixtures(str(ROOT / kind)):
        seeds[(kind, folder.split("base_")[-1])] = os.path.join(folder, main)
manifest = {"healthy": sorted(seeds.values()), "damaged": [], "changed": []}

# The last of the four (3, 11, 10) extents of the uncompressed seed (each
# followed by the same maximum extent), one row taller.
plain = pathlib.Path(seeds[("ims", "plain8")]).read_bytes()
extent = plain.rfind(struct.pack("<6Q", 3, 11, 10, 3, 11, 10))
if extent < 0:
    manifest["changed"].append("ims_extent_storage")
else:
    path = ROOT / "ims_extent_storage.ims"
    path.write_bytes(fuzz_hdf5.put_u64(plain, extent + 8, 12))
    manifest["damaged"].append({"name": "ims_extent_storage", "path": str(path), "kind": "ims"})
for name, kind, label, offset, xor, before in CASES:
    data = bytearray(pathlib.Path(seeds[(kind, label)]).read_bytes())
    if offset >= len(data) or (before is not None and data[offset] != before):
        manifest["changed"].append(name)
        continue
    data[offset] ^= xor
    path = ROOT / (name + (".tcf" if kind == "tcf" else ".ims"))
    path.write_bytes(bytes(data))
    manifest["damaged"].append({"name": name, "path": str(path), "kind": kind})
(ROOT / "manifest.json").write_text(json.dumps(manifest, indent=1))
