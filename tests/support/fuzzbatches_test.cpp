// The batch runner's answers, one by one and with its children side by
// side: a passing run sums the children's tallies, a batch with a mismatch
// is reported with its children's lines, a crash is traced to the one input
// that does it, and the limit on failed batches stops the run. The failures
// it adds are caught here, so that they can be read.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/fuzzbatches.h"

namespace {

using TestSupport::BatchOutcome;
using TestSupport::BatchPlan;

enum Kind { k_even, k_odd, k_kinds };

struct BatchRun {
  BatchOutcome outcome;
  std::vector<std::string> failures;
};

// Inputs 0..inputs-1 in batches of 10; `bad` says what an input does.
BatchRun RunPlan(std::size_t inputs, std::size_t parallel, int failedBatchLimit,
            const std::function<std::string(std::size_t)>& bad) {
  BatchPlan plan;
  plan.inputs = inputs;
  plan.batch = 10;
  plan.kinds = k_kinds;
  plan.parallel = parallel;
  plan.failedBatchLimit = failedBatchLimit;
  plan.batchSeconds = 30;
  plan.singleSeconds = 30;
  BatchRun run;
  testing::TestPartResultArray results;
  {
    testing::ScopedFakeTestPartResultReporter reporter(testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD,
                                                       &results);
    run.outcome = TestSupport::RunBatchesInChildren(plan, [&](std::size_t first, std::size_t count) {
      return TestSupport::CheckBatch(first, count, k_kinds, [&](std::size_t i, std::vector<int>& tally) {
        const std::string what = bad(i);
        if (what == "crash") std::abort();
        if (what.empty()) tally[i % 2 == 0 ? k_even : k_odd] += 1;
        return what;
      });
    });
  }
  for (int i = 0; i < results.size(); ++i) run.failures.push_back(results.GetTestPartResult(i).message());
  return run;
}

class FuzzBatchesTest : public testing::TestWithParam<std::size_t> {};

TEST_P(FuzzBatchesTest, PassingInputsSumTheirTalliesOverEveryBatch) {
  const BatchRun run = RunPlan(95, GetParam(), 1 << 20, [](std::size_t) { return std::string(); });
  EXPECT_TRUE(run.failures.empty()) << run.failures.front();
  EXPECT_EQ(run.outcome.failures, 0);
  EXPECT_EQ(run.outcome.tally, (std::vector<int>{48, 47}));
}

TEST_P(FuzzBatchesTest, AMismatchIsReportedWithItsBatchAndACrashWithItsInput) {
  const BatchRun run = RunPlan(60, GetParam(), 1 << 20, [](std::size_t i) {
    if (i == 23) return std::string("twenty-three is wrong");
    if (i == 47) return std::string("crash");
    return std::string();
  });
  EXPECT_EQ(run.outcome.failures, 2);
  ASSERT_EQ(run.failures.size(), 2u);
  // In the order of the inputs, whichever child ended first.
  EXPECT_NE(run.failures[0].find("inputs 20 to 29:"), std::string::npos) << run.failures[0];
  EXPECT_NE(run.failures[0].find("input 23: twenty-three is wrong"), std::string::npos) << run.failures[0];
  EXPECT_NE(run.failures[1].find("input 47 (flipped): signal 6"), std::string::npos) << run.failures[1];
  // The batches that passed still count: 60 inputs less the two batches.
  EXPECT_EQ(run.outcome.tally[k_even] + run.outcome.tally[k_odd], 40);
}

TEST_P(FuzzBatchesTest, TheLimitOnFailedBatchesStopsTheRun) {
  const std::size_t parallel = GetParam();
  // Every batch fails: after the first, only those already running end.
  const BatchRun run = RunPlan(200, parallel, 1, [](std::size_t i) {
    return i % 10 == 0 ? std::string("wrong") : std::string();
  });
  EXPECT_GE(run.outcome.failures, 1);
  EXPECT_LE(run.outcome.failures, static_cast<int>(parallel));
  EXPECT_EQ(static_cast<int>(run.failures.size()), run.outcome.failures);
}

INSTANTIATE_TEST_SUITE_P(OneAndFourAtOnce, FuzzBatchesTest, testing::Values(1u, 4u));

}  // namespace
