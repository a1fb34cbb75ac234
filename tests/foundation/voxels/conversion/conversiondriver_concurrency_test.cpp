// The conversion's threads under ThreadSanitizer: plane tasks filling one
// slab, block tasks cutting it, parents reading their children back and
// sharing the padding map, the store's writers, and a caller that polls,
// changes the budget and starts again while a run is under way.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "conversiontestkit.h"
#include "foundation/voxels/conversion/conversiondriver.h"

namespace {

using namespace ConversionTesting;

void WaitUntilEnded(const ConversionDriver& driver) {
  while (driver.GetState() == ConversionDriver::Running) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

TEST(ConversionDriverConcurrency, PollersAndBudgetChangesDuringRunsOfBothPaths) {
  ProjectFolder folder;
  std::shared_ptr<SyntheticReader> planes;
  std::shared_ptr<SyntheticReader> boxes;
  ConversionDriver driver;
  // Many planes of one slab at once, then (queued behind it) a source with
  // a level below the root through the box path.
  driver.SetInput(MakeSource({{96, 80, 61}, ProjectIO::UINT16, ProjectIO::TwoChannels, 3, false}, &planes));
  driver.SetOutput(folder.Create("planes"));
  std::atomic<bool> stop{false};
  std::atomic<int> polls{0};
  std::thread poller([&] {
    ConversionDriver view(driver);
    float last = 0.0f;
    while (!stop.load()) {
      const float p = view.GetPercentage();
      if (p < last && p != 0.0f) ADD_FAILURE() << "progress fell from " << last << " to " << p;
      last = p == 100.0f ? 0.0f : p;
      (void)view.GetRemainingTime();
      (void)view.GetElapsedTime();
      (void)view.GetState();
      (void)view.GetErrorMessage();
      (void)view.GetRAMLimit();
      ++polls;
    }
  });
  driver.StartAsynchronous();
  driver.SetRAMLimit(900 * k_mib);
  driver.SetInput(MakeSource({k_twoLevelSize, ProjectIO::UINT8, ProjectIO::SingleChannel, 1, true}, &boxes));
  driver.SetOutput(folder.Create("boxes"));
  driver.StartAsynchronous();
  driver.SetRAMLimit(700 * k_mib);
  WaitUntilEnded(driver);
  stop.store(true);
  poller.join();
  ASSERT_EQ(driver.GetState(), ConversionDriver::Done) << driver.GetErrorMessage();
  EXPECT_GT(polls.load(), 0);
  EXPECT_EQ(planes->TotalReads(), 3 * 61);
  EXPECT_EQ(boxes->TotalReads(), 8);
  EXPECT_EQ(OracleCheck(folder, "planes", *planes), "ok 3 blocks, height 0, blocks of 96 x 80 x 64");
  EXPECT_EQ(OracleCheck(folder, "boxes", *boxes), "ok 9 blocks, height 1, blocks of 2052 x 2048 x 4");
}

TEST(ConversionDriverConcurrency, AFailureInOneTaskStopsTheOthers) {
  ProjectFolder folder;
  std::shared_ptr<SyntheticReader> reader;
  DataProvider source = MakeSource({{64, 48, 90}, ProjectIO::UINT8, ProjectIO::SingleChannel, 2, false}, &reader);
  reader->FailPlane(45, true);
  const Outcome outcome = Convert(folder, "broken", source);
  EXPECT_EQ(outcome.state, ConversionDriver::Failed);
  EXPECT_NE(outcome.error.find("plane 45 of frame 0"), std::string::npos) << outcome.error;
}

}  // namespace
