#pragma once
// A world state that does not follow its source: the assignment of world
// states shares their storage, so a key frame taken by assignment would be
// rewritten by every later edit of the live state.
namespace StateSync {
class WorldState;
}

// `copy` is reset, then takes the source's global bytes, a copy of its state
// buffer and its supplemental image. A source never reset gives a reset copy.
void CopyWorldStateSnapshot(const StateSync::WorldState& source, StateSync::WorldState& copy);
