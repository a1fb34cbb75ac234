#pragma once
// Test accessor of PDBManager: the large-structures mode without loading a
// million atoms, so that the culling of far bonds shows on a small fixture.
#include "foundation/pdbmanager/pdbmanager.h"

class PDBManagerProbe {
 public:
  static void SetLargeStructures(PDBManager& manager, bool large) { manager.m_largeStructures.store(large); }
};
