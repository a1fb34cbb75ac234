// A recorded world state is outside input: every cut and a thousand
// byte-flipped copies of a model-written stored form (layout version 31)
// read without a crash and without touching memory outside the buffers;
// each refusal is one line naming its reason, and a refused read leaves
// the reset state.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "statesync/worldstate.h"
#include "support/fuzzbatches.h"
#include "support/logcapture.h"
#include "worldstatemodel.h"

namespace {

using namespace WorldStateModel;

TEST(WorldStateFuzz, CutAndFlippedStoredFormsReadOrAreRefusedInOneLine) {
  Json::Value request(Json::objectValue);
  request["version"] = 31;
  const std::string form = Bytes(Ask("stored", request)["form"]);
  ASSERT_GT(form.size(), 8210u);
  const int cuts = static_cast<int>(form.size());  // every length below the whole
  const std::vector<std::string> inputs = TestSupport::CutAndFlippedCopies(form, cuts, 1000, 149);

  TestSupport::BatchPlan plan;
  plan.inputs = inputs.size();
  plan.cuts = static_cast<std::size_t>(cuts);
  plan.batch = 2000;
  plan.kinds = 2;
  plan.failedBatchLimit = 3;
  const TestSupport::BatchOutcome outcome = TestSupport::RunBatchesInChildren(
      plan, [&](std::size_t first, std::size_t count) {
        TestSupport::LogCapture log;
        StateSync::WorldState fresh;
        fresh.Reset();
        return TestSupport::CheckBatch(first, count, plan.kinds, [&](std::size_t i, std::vector<int>& tally) {
          StateSync::WorldState world;
          try {
            world.Read(MemoryOf(inputs[i]));
            ++tally[0];
            return std::string();
          } catch (const std::runtime_error& error) {
            ++tally[1];
            const std::string message = error.what();
            if (message.empty() || message.find('\n') != std::string::npos) return "refusal not one line: " + message;
          }
          if (GlobalBytes(world) != GlobalBytes(fresh) ||
              Content(world.GetStateBuffer()) != Content(fresh.GetStateBuffer()) ||
              !world.GetSupplementalImageName().empty()) {
            return std::string("a refused read left more than the reset state");
          }
          return std::string();
        });
      });
  EXPECT_EQ(outcome.failures, 0);
  // Every cut is refused; some flips read (a flipped matrix is a matrix).
  ASSERT_EQ(outcome.tally.size(), 2u);
  EXPECT_GE(outcome.tally[1], cuts);
  EXPECT_GT(outcome.tally[0], 0);
}

}  // namespace
