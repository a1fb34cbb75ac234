#pragma once
// The reader of PDBx/mmCIF files (".cif"). Of a file it reads "atom_site",
// the atoms, and "struct_conn", the explicit connections, keyed alike by
// the chain's label identifier (cut to two characters), the author residue
// number and the label atom name (cut to four); every other category is
// passed over. Every model's atoms land in the first model's chains, and a
// residue starts wherever the residue number changes. Connections are
// resolved at the end of "atom_site", so a "struct_conn" that stands after
// it gives no bonds (archive files put it before). Bonds inside residues
// come from the residue dictionary. Save frames and global blocks end the
// parse with an error.
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/pdbmanager/cifparser.h"
#include "foundation/pdbmanager/structureparser.h"

class VOXMIRA_API MMCIFParser : public StructureParser, public CIFParser {
 public:
  MMCIFParser();
  // Null, after the notification "Error parsing "<path>".\n<reason>.", for
  // every failure; null without one when cancelled.
  PDBStructure* Parse(const std::string& path) override;

 private:
  void OnAtomSite();
  void OnStructConn();
  void UpdateProgress();

  std::uint64_t m_fileSize = 0;
  std::vector<Bond> m_pendingConnections;
};
