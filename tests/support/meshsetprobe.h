#pragma once
// Test access to the mesh set's review flag for fixtures whose project is
// not the room's: turning the review on through the set walks the main
// project's tags, which such a fixture does not have.
#include "foundation/meshset/meshset.h"

class MeshSetProbe {
 public:
  static void SetReviewFlag(MeshSet& meshes, bool on) { meshes.m_reviewMode = on; }
};
