#pragma once
// What tests write into a world state's sections as a session would: one
// user's entry of a 32-slot text list, read, replaced and set back.
#include <string>
#include <vector>

#include "statesync/worldstate.h"

namespace TestSupport {

inline void SetSlotText(StateSync::WorldState& world, int section, int slot, const std::string& text) {
  std::vector<std::string> list(StateSync::WorldState::k_userSlots);
  world.GetStateBuffer().Get(section, list);
  if (list.size() < static_cast<std::size_t>(StateSync::WorldState::k_userSlots)) {
    list.resize(StateSync::WorldState::k_userSlots);
  }
  list[static_cast<std::size_t>(slot)] = text;
  world.GetStateBuffer().Set(section, list);
}

inline std::string SectionText(const StateSync::WorldState& world, int section) {
  std::string text;
  world.GetStateBuffer().Get(section, text);
  return text;
}

}  // namespace TestSupport
