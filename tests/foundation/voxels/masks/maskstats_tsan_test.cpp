// Stopping a running mask statistics calculation from another thread, and
// polling its counters meanwhile.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "foundation/voxels/masks/maskstats.h"
#include "maskstatstestkit.h"

namespace {

using MaskStatsTesting::StatsProject;

TEST(MaskStatsThreads, StopFromAnotherThreadEndsTheRunningFrame) {
  // 128 x 128 x 64 voxels: long enough to be caught running.
  StatsProject project(ProjectIO::UINT16, ProjectIO::SingleChannel, 1, {64, 64, 32}, {1, 1, 1}, "um");
  ASSERT_EQ(project.WriteMasks(), "ok");
  // A machine that deschedules this thread long enough lets the run finish
  // before the stop arrives; such an attempt says nothing and is repeated.
  bool caught = false;
  for (int attempt = 0; attempt < 5 && !caught; ++attempt) {
    MaskStatsCalculator calculator(project.project);
    std::atomic<bool> result{true};
    std::thread worker([&] { result = calculator.Calculate("", true); });
    while (calculator.GetNumVoxelsProcessed() == 0 &&
           calculator.GetMaskStatisticsStatus() != MaskStatsStatus::Finished) {
      std::this_thread::yield();
    }
    calculator.Stop();
    const std::uint64_t seen = calculator.GetNumVoxelsProcessed();
    worker.join();
    if (result.load() && calculator.GetMaskStatisticsStatus() == MaskStatsStatus::Finished) continue;
    caught = true;
    EXPECT_FALSE(result.load());
    EXPECT_EQ(calculator.GetMaskStatisticsStatus(), MaskStatsStatus::StopRequested);
    EXPECT_GE(calculator.GetNumVoxelsProcessed(), seen);
    EXPECT_LT(calculator.GetNumVoxelsProcessed(), calculator.GetTotalVoxelCount());
    // A stopped calculator keeps what it gathered and does not start again.
    EXPECT_FALSE(calculator.Calculate("", true));
  }
  EXPECT_TRUE(caught) << "every run finished before its stop arrived";
}

}  // namespace
