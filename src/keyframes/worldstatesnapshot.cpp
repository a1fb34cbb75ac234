/*
 * Makes an independent copy of a world state: raw global bytes, state buffer and supplemental
 * image each go across separately.
 */
#include "keyframes/worldstatesnapshot.h"

#include <cstring>

#include "statesync/worldstate.h"

void CopyWorldStateSnapshot(const StateSync::WorldState& source, StateSync::WorldState& copy) {
  // Resetting a state that is its own source would wipe it.
  if (&source == &copy) return;
  copy.Reset();
  const char* bytes = source.GetGlobalStateBytes();
  if (bytes == nullptr) return;
  std::memcpy(copy.GetWritableGlobalStateBytes(), bytes, StateSync::WorldState::k_globalStateSize);
  copy.GetStateBuffer() = StateSync::StateBuffer(source.GetStateBuffer());
  copy.SetSupplementalImage(source.GetSupplementalImageName(), source.GetSupplementalImage());
}
