#pragma once
// The reader of fixed-column PDB files (".pdb", ".ent", ".brk"). It reads the
// ATOM, HETATM and CONECT records and skips every other line: chains are
// told apart by the first character of their identifier, residues within a
// chain by their sequence number alone (alternate locations become atoms of
// their own, insertion codes are not read), and every model's atoms land in
// the same chains. A residue gets the dictionary's bonds once, after its
// last atom: when the next residue of its chain starts, or at the end of the
// input, so a chain whose records resume after another chain's is finished
// as if its records had been together.
#include <string>

#include "foundation/pdbmanager/structureparser.h"

class VOXMIRA_API PDBParser : public StructureParser {
 public:
  PDBParser() = default;
  PDBStructure* Parse(const std::string& path) override;
};
