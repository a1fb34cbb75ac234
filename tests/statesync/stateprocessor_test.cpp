// The state types of a room and their processors against the independent
// model (scripts/worldstate_model.py, written from the types' table): the
// register's names text, hash, ids and kinds; one seeded item of every
// type and the edge cases, each applied to a reset world state; ten
// thousand random items in one stream; an unknown id; and every cut of
// every item, which must change nothing.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "statesync/istateprocessor.h"
#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "stateprocessormodel.h"
#include "support/logcapture.h"

namespace {

using StateSync::WorldState;
using namespace WorldStateModel;
using Outcome = StateProcessorRegister::Outcome;

Json::Value Seeded(int seed) {
  Json::Value request(Json::objectValue);
  request["seed"] = seed;
  return request;
}

TEST(StateProcessorRegister, NamesTextHashIdsAndKindsAreTheModels) {
  const Json::Value model = Ask("register");
  EXPECT_EQ(StateProcessorRegister::GetNamesText(), model["names"].asString());
  EXPECT_EQ(StateProcessorRegister::GetProcessorHash(), model["hash"].asString());
  const std::vector<std::uint32_t> ids = StateProcessorRegister::GetTypeIds();
  ASSERT_EQ(ids.size(), 100u);
  ASSERT_EQ(model["types"].size(), 100u);
  EXPECT_EQ(std::set<std::uint32_t>(ids.begin(), ids.end()).size(), 100u) << "the ids are not distinct";
  for (Json::ArrayIndex i = 0; i < model["types"].size(); ++i) {
    const Json::Value& type = model["types"][i];
    SCOPED_TRACE(type["name"].asString());
    EXPECT_EQ(ids[i], type["id"].asUInt());
    const IStateProcessor* processor = StateProcessorRegister::GetProcessor(type["id"].asUInt());
    ASSERT_NE(processor, nullptr);
    EXPECT_EQ(processor->IsGlobalState(), type["room"].asBool());
  }
  EXPECT_EQ(StateProcessorRegister::GetProcessor(0), nullptr);
}

// A second register builds the same content again.
TEST(StateProcessorRegister, ASecondRegisterBuildsTheSameContent) {
  const std::string hash = StateProcessorRegister::GetProcessorHash();
  const std::vector<std::uint32_t> ids = StateProcessorRegister::GetTypeIds();
  const StateProcessorRegister again;
  EXPECT_EQ(StateProcessorRegister::GetProcessorHash(), hash);
  EXPECT_EQ(StateProcessorRegister::GetTypeIds(), ids);
  EXPECT_EQ(StateProcessorRegister::GetNamesText().size(), StateProcessorRegister::GetNamesText().find("12") + 2);
}

// Each row's items in one stream, applied in order to a reset state; the
// stream stands after each item where the model's lengths say.
TEST(ProcessState, EveryTypeAndEdgeCaseGivesTheModelsState) {
  const Json::Value rows = Ask("items", Seeded(150))["rows"];
  ASSERT_GT(rows.size(), 100u);
  for (const Json::Value& row : rows) {
    SCOPED_TRACE(row["name"].asString());
    std::string bytes;
    for (const Json::Value& item : row["items"]) bytes += Bytes(item);
    WorldState world;
    world.Reset();
    const VF::FileHandle stream = MemoryOf(bytes);
    const bool redirect = row["redirect"].asBool();
    for (Json::ArrayIndex i = 0; i < row["items"].size(); ++i) {
      const std::string item = Bytes(row["items"][i]);
      std::uint32_t id = 0;
      std::memcpy(&id, item.data(), 4);
      const StateProcessorRegister::Result result = StateProcessorRegister::ProcessState(&world, stream, redirect);
      EXPECT_EQ(result.type, id);
      const bool room = StateProcessorRegister::GetProcessor(id)->IsGlobalState();
      EXPECT_EQ(result.outcome, redirect && room ? Outcome::Redirected : Outcome::Applied) << "item " << i;
      EXPECT_EQ(stream.Tell(), row["ends"][i].asUInt64()) << "after item " << i;
    }
    EXPECT_TRUE(SameAsModel(world, row["state"]));
  }
}

TEST(ProcessState, TenThousandRandomItemsInOneStreamGiveTheModelsState) {
  Json::Value request = Seeded(2027);
  request["count"] = 10000;
  const Json::Value model = Ask("stream", request);
  WorldState world;
  world.Reset();
  const VF::FileHandle stream = MemoryOf(Bytes(model["stream"]));
  int items = 0;
  while (stream.Tell() < stream.GetSize()) {
    ASSERT_EQ(StateProcessorRegister::ProcessState(&world, stream, false).outcome, Outcome::Applied)
        << "item " << items << " at " << stream.Tell();
    ++items;
  }
  EXPECT_EQ(items, 10000);
  EXPECT_EQ(stream.Tell(), stream.GetSize());
  EXPECT_TRUE(SameAsModel(world, model["state"]));
}

// Bytes from a peer or a file: no assertion dialog, the id in the result
// and one warning per id and sender; only the id is consumed.
TEST(ProcessState, AnUnknownIdIsReportedAndLoggedOncePerSender) {
  TestSupport::LogCapture log;
  WorldState world;
  world.Reset();
  const Whole before = WholeOf(world);
  const std::string skybox("\xe1\0\0\0\x07\0\0\0", 8);
  struct Case {
    std::uint32_t id;
    int sender;
    std::size_t lines;  // warnings of that id after the call
  };
  const Case cases[] = {{9999, 3, 1}, {9999, 3, 1}, {9999, 4, 2}, {0, -1, 1}, {0xFFFFFFFFu, 3, 1}, {9999, -1, 3}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.id) + " from " + std::to_string(c.sender));
    std::string bytes(reinterpret_cast<const char*>(&c.id), 4);
    const VF::FileHandle stream = MemoryOf(bytes + skybox);
    const StateProcessorRegister::Result result = StateProcessorRegister::ProcessState(&world, stream, false, c.sender);
    EXPECT_EQ(result.outcome, Outcome::UnknownType);
    EXPECT_EQ(result.type, c.id);
    EXPECT_EQ(stream.Tell(), 4u);
    EXPECT_EQ(WholeOf(world), before);
    EXPECT_EQ(log.Count("W: Unknown state processor type " + std::to_string(c.id) + " "), c.lines) << log.Text();
  }
  EXPECT_TRUE(log.Has("W: Unknown state processor type 9999 from sender 4"));
  EXPECT_TRUE(log.Has("File:statesync/istateprocessor.h\nline:162\n"));
}

// Every cut of every item of the table (a payload short by one byte or
// more, the id itself) throws the primitive's one-line error and leaves
// the state, the changed flag included, as it was.
TEST(ProcessState, ACutItemThrowsAndChangesNothing) {
  const Json::Value rows = Ask("items", Seeded(151))["rows"];
  WorldState world;
  int cuts = 0;
  for (const Json::Value& row : rows) {
    SCOPED_TRACE(row["name"].asString());
    // The items before the last one stand: the last one is cut.
    const Json::Value& items = row["items"];
    std::string before;
    for (Json::ArrayIndex i = 0; i + 1 < items.size(); ++i) before += Bytes(items[i]);
    const std::string last = Bytes(items[items.size() - 1]);
    for (std::size_t length = 0; length < last.size(); ++length) {
      world.Reset();
      const VF::FileHandle stream = MemoryOf(before + last.substr(0, length));
      while (stream.Tell() < before.size()) StateProcessorRegister::ProcessState(&world, stream, false);
      world.SetReceivedUpdate(false);
      const Whole kept = WholeOf(world);
      try {
        StateProcessorRegister::ProcessState(&world, stream, false);
        ADD_FAILURE() << "a cut of " << length << " of " << last.size() << " bytes was applied";
      } catch (const std::runtime_error& error) {
        const std::string message = error.what();
        EXPECT_EQ(message.rfind("IO Error. Failed on ", 0), 0u) << message;
        EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      }
      ASSERT_TRUE(WholeOf(world) == kept) << "a cut of " << length << " of " << last.size() << " bytes changed it";
      ++cuts;
    }
  }
  EXPECT_GT(cuts, 5000);
}

// The two values that a peer's audio and image items carry sizes for: a
// size beyond the stream is refused before anything is allocated.
TEST(ProcessState, SizesBeyondTheStreamAreRefusedBeforeAllocating) {
  struct Case {
    const char* what;
    std::string item;
  };
  const auto u32 = [](std::uint32_t v) { return std::string(reinterpret_cast<const char*>(&v), 4); };
  const auto u64 = [](std::uint64_t v) { return std::string(reinterpret_cast<const char*>(&v), 8); };
  const double half = 0.5;
  const std::string stamp(reinterpret_cast<const char*>(&half), 8);
  const Case cases[] = {
      {"an image of 2^64 - 1 bytes", u32(700) + u32(1) + "x" + u64(~0ull) + std::string(64, 'i')},
      {"an image of 1 TiB", u32(700) + u32(0) + u64(1ull << 40) + std::string(64, 'i')},
      {"4 GiB of samples", u32(400) + u32(2) + stamp + u32(0xFFFFFFFFu) + std::string(2708, 's')},
      {"a palette of 2^31 - 1 cubed voxels", u32(520) + u32(0) + u32(0x7FFFFFFF) + u32(0x7FFFFFFF) +
                                                 u32(0x7FFFFFFF) + std::string(64, 'p')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WorldState world;
    world.Reset();
    const Whole before = WholeOf(world);
    EXPECT_THROW(StateProcessorRegister::ProcessState(&world, MemoryOf(c.item), false), std::runtime_error);
    EXPECT_TRUE(WholeOf(world) == before);
  }
}

}  // namespace
