#pragma once
// The check the replay tests share: the world state after a frame against
// the state an oracle's replay reached at that frame (its "block" and
// "sections" as lowercase hex).
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <json/json.h>

#include "statesync/worldstate.h"
#include "support/testfiles.h"

namespace RecordTest {

inline void ExpectReplayedState(const StateSync::WorldState& world, const Json::Value& frame) {
  const std::string block(world.GetGlobalStateBytes(), StateSync::WorldState::k_globalStateSize);
  EXPECT_EQ(TestSupport::LowerHex(block), frame["block"].asString());
  for (int section = 0; section < static_cast<int>(frame["sections"].size()); ++section) {
    const std::optional<std::string> bytes = world.GetStateBuffer().Bytes(section);
    EXPECT_EQ(TestSupport::LowerHex(bytes.value_or("")), frame["sections"][section].asString())
        << "section " << section;
  }
}

}  // namespace RecordTest
