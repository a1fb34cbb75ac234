// Update items come from peers and from recordings: cut and byte-flipped
// copies of a stream of one seeded item of every type, and items that lie
// (slots of -1 and 2^31 - 1, counts and lengths beyond the stream, rasters
// larger than it, huge sample and image sizes), applied item after item,
// each batch in a bounded child (under AddressSanitizer in its tree). No
// crash and no access outside the buffers; every refusal is one line; a
// refused item leaves the world state as it was before it.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "statesync/stateprocessorregister.h"
#include "statesync/worldstate.h"
#include "stateprocessormodel.h"
#include "support/fuzzbatches.h"
#include "support/logcapture.h"

namespace {

using StateSync::WorldState;
using namespace WorldStateModel;
using Outcome = StateProcessorRegister::Outcome;

enum Tally { k_readThrough, k_refused, k_unknown, k_kinds };

// Applies the items of `input` until its end, a refusal or an unknown id.
std::string Check(const std::string& input, std::vector<int>& tally) {
  WorldState world;
  world.Reset();
  const VF::FileHandle stream = MemoryOf(input);
  while (stream.Tell() < stream.GetSize()) {
    const std::size_t start = stream.Tell();
    try {
      if (StateProcessorRegister::ProcessState(&world, stream, false, 7).outcome == Outcome::UnknownType) {
        ++tally[k_unknown];
        return stream.Tell() == start + 4 ? std::string() : std::string("an unknown id took more than its 4 bytes");
      }
    } catch (const std::runtime_error& error) {
      ++tally[k_refused];
      const std::string message = error.what();
      if (message.empty() || message.find('\n') != std::string::npos) return "refusal not one line: " + message;
      // The same items again up to the refused one, on a state of its own:
      // the refused item must leave it as they left it.
      WorldState again;
      again.Reset();
      const VF::FileHandle replay = MemoryOf(input);
      while (replay.Tell() < start) StateProcessorRegister::ProcessState(&again, replay, false, 7);
      const Whole before = WholeOf(again);
      try {
        StateProcessorRegister::ProcessState(&again, replay, false, 7);
        return std::string("the refused item was applied when replayed");
      } catch (const std::runtime_error&) {
      }
      if (WholeOf(again) == before) return std::string();
      return "a refused item at " + std::to_string(start) + " changed the state";
    }
  }
  ++tally[k_readThrough];
  return std::string();
}

TEST(StateProcessorFuzz, DamagedAndLyingItemsAreAppliedOrRefusedWithoutChange) {
  const Json::Value rows = Ask("items", [] {
    Json::Value request(Json::objectValue);
    request["seed"] = 152;
    return request;
  }())["rows"];
  std::string stream;
  std::set<std::size_t> ends = {0};
  for (Json::ArrayIndex i = 0; i < 100; ++i) {
    stream += Bytes(rows[i]["items"][0]);
    ends.insert(stream.size());
  }
  const int cuts = 2000;
  std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(stream, cuts, 3000, 150);
  // A cut between two items reads through.
  int cutsWithin = 0;
  for (int i = 0; i < cuts; ++i) cutsWithin += ends.count(inputs[static_cast<std::size_t>(i)].size()) ? 0 : 1;
  const std::string skybox("\xe1\0\0\0\x07\0\0\0", 8);
  for (const Json::Value& item : Ask("hostile")["items"]) {
    inputs.push_back(Bytes(item));
    inputs.push_back(Bytes(item) + skybox);
  }

  TestSupport::BatchPlan plan;
  plan.inputs = inputs.size();
  plan.cuts = static_cast<std::size_t>(cuts);
  plan.batch = 1000;
  plan.kinds = k_kinds;
  plan.failedBatchLimit = 3;
  const TestSupport::BatchOutcome outcome =
      TestSupport::RunBatchesInChildren(plan, [&](std::size_t first, std::size_t count) {
        TestSupport::LogCapture log;
        return TestSupport::CheckBatch(first, count, plan.kinds, [&](std::size_t i, std::vector<int>& tally) {
          return Check(inputs[i], tally);
        });
      });
  EXPECT_EQ(outcome.failures, 0);
  ASSERT_EQ(outcome.tally.size(), static_cast<std::size_t>(k_kinds));
  // Every cut within an item ends in a refusal; flips make all three.
  EXPECT_GE(outcome.tally[k_refused], cutsWithin);
  EXPECT_GT(outcome.tally[k_readThrough], 0);
  EXPECT_GT(outcome.tally[k_unknown], 0);
}

}  // namespace
