// The multiplayer client's three counting calls in each of its states: the
// local world state's sections and field, and the update items sent, both
// decoded by scripts/counting_oracle.py with struct.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>
#include <gtest/gtest.h>

#include "countingpointmanagertest.h"
#include "multiplayer/multiplayerclient.h"
#include "statesync/statebuffer.h"
#include "statesync/worldstate.h"

namespace {

using namespace CountingTesting;

// Every coordinate here is an exact binary fraction, so the decoded text can be compared as a
// string with no tolerance. The negative coordinate and the negative last integer make sure signs
// survive the encoding too.
const std::vector<ColorPoint> k_points = {{glm::vec3(1.5f, -2, 3), 4, 7}, {glm::vec3(0, 0, 0.25f), 6, -1}};
// Given out of order on purpose for the check: a std::map iterates by ascending key, so the
// encoded order is -1, 0, 3, as k_countsLine has it.
const std::map<int, int> k_counts = {{3, 9}, {-1, 2}, {0, 5}};
// The leading number is the item's type, then the count of entries, then the entries.
const std::string k_pointsLine = "506 2: 1.5,-2,3,4,7; 0,0,0.25,6,-1";
const std::string k_countsLine = "507 3: -1=2; 0=5; 3=9";

TEST(CountingPointManagerClient, EachStateWritesTheLocalWorldStateOrSendsTheItemsOrBoth) {
  for (int state = 0; state <= 4; ++state) {
    SCOPED_TRACE("client state " + std::to_string(state));
    StateSync::WorldState world;
    world.Reset();
    world.Reset();
    MultiplayerClient client(&world);
    client.SetState(state);
    client.UpdateCountingPoints(k_points);
    client.UpdateCountingPointColorMap(k_counts);
    client.UpdateCountingPointUniqueID(42);

    // State 0 and 4 write locally, 1 and 2 send, and 3 does both, so each state takes at least one
    // of the two roads.
    const bool local = state == 0 || state == 3 || state == 4;
    const bool sends = state == 1 || state == 2 || state == 3;
    const StateSync::StateBuffer& buffer = world.GetStateBuffer();
    if (local) {
      ItemFile sections;
      // A section holds the payload without a type, while a sent item begins with one. Adding the
      // type here lets one decoder and the same expected lines serve both.
      sections.AddSection(MultiplayerClient::k_countingPointsType,
                          buffer.Bytes(StateSync::StateBuffer::k_countingPointsSection));
      sections.AddSection(MultiplayerClient::k_countingPointColorMapType,
                          buffer.Bytes(StateSync::StateBuffer::k_countingColorMapSection));
      EXPECT_EQ(sections.Decode(), k_pointsLine + "\n" + k_countsLine + "\n");
      EXPECT_EQ(world.GetCountingPointUniqueID(), 42);
    } else {
      // Comparing with a newly built buffer keeps the check independent of what an untouched
      // section contains.
      EXPECT_EQ(buffer.Bytes(StateSync::StateBuffer::k_countingPointsSection),
                StateSync::StateBuffer().Bytes(StateSync::StateBuffer::k_countingPointsSection));
      EXPECT_EQ(buffer.Bytes(StateSync::StateBuffer::k_countingColorMapSection),
                StateSync::StateBuffer().Bytes(StateSync::StateBuffer::k_countingColorMapSection));
      EXPECT_EQ(world.GetCountingPointUniqueID(), 0);
    }
    // No user id between the type and the payload: "(+N bytes)" would show.
    ItemFile sent;
    // The items are decoded in the order they were sent, so the expected text also fixes that
    // order: points, colour map, unique id.
    sent.AddAll(client.GetSentUpdateItems());
    EXPECT_EQ(sent.Decode(), sends ? k_pointsLine + "\n" + k_countsLine + "\n214 42\n" : "");
    if (sends) {
      // Both integers are little-endian: 214 is 0xd6 and 42 is 0x2a. The length 8 must be given,
      // since the literal holds zero bytes at which a plain C string would end.
      EXPECT_EQ(client.GetSentUpdateItems()[2], std::string("\xd6\x00\x00\x00\x2a\x00\x00\x00", 8));
    }
  }
}

TEST(CountingPointManagerClient, EmptyListsAreSentAsTheirCountAlone) {
  StateSync::WorldState world;
  world.Reset();
  world.Reset();
  MultiplayerClient client(&world);
  // State 3 fills both the sent items and the local section, so one run covers both encodings.
  client.SetState(3);
  client.UpdateCountingPoints({});
  client.UpdateCountingPointColorMap({});
  ASSERT_EQ(client.GetSentUpdateItems().size(), 2u);
  // Type 506 is 0x01fa, hence the bytes fa 01 00 00, followed by a count of 0.
  EXPECT_EQ(client.GetSentUpdateItems()[0], std::string("\xfa\x01\x00\x00\x00\x00\x00\x00", 8));
  EXPECT_EQ(client.GetSentUpdateItems()[1], std::string("\xfb\x01\x00\x00\x00\x00\x00\x00", 8));
  // The local section has no type in front, so an empty list is just its four-byte count.
  EXPECT_EQ(*world.GetStateBuffer().Bytes(StateSync::StateBuffer::k_countingPointsSection), std::string(4, '\0'));
}

// A session of many frames must not grow the record without end; the
// newest item is always kept.
TEST(CountingPointManagerClient, TheRecordOfSentItemsKeepsTheNewest) {
  MultiplayerClient client;
  client.SetState(2);
  for (int id = 0; id < 1000; ++id) client.UpdateCountingPointUniqueID(id);
  const std::vector<std::string>& items = client.GetSentUpdateItems();
  // Fewer items than calls shows that old ones were dropped, without tying the test to a
  // particular limit.
  EXPECT_LT(items.size(), 1000u);
  ASSERT_FALSE(items.empty());
  ItemFile last;
  last.Add(items.back());
  EXPECT_EQ(last.Decode(), "214 999\n");
}

}  // namespace
