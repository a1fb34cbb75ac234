#pragma once
// Test accessor of PDBManager: the large-structures mode without loading a
// million atoms, so that the culling of far bonds shows on a small fixture;
// a held structure without atoms, for what only asks whether there is one.
#include <memory>
#include <mutex>
#include <shared_mutex>

#include "foundation/pdbmanager/pdbmanager.h"
#include "foundation/pdbmanager/pdbstructure.h"

class PDBManagerProbe {
 public:
  static void SetLargeStructures(PDBManager& manager, bool large) { manager.m_largeStructures.store(large); }
  // One held structure without atoms, or none.
  static void SetEmptyStructure(PDBManager& manager, bool held) {
    std::unique_lock<std::shared_mutex> lock(manager.m_structuresMutex);
    manager.m_structures.clear();
    if (held) manager.m_structures.push_back(std::make_shared<PDBStructure>());
  }
};
