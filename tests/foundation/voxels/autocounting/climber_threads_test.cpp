// Worker threads climb tiles on one Climber at once while it merges and the
// frame thread reads its progress, as an asynchronous counting run does.
// Run under TSan as well: ClimbOnCPU reads only constant state and the
// progress fields are atomic.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include <glm/vec3.hpp>

#include "autocounting/climbingtestkit.h"
#include "foundation/voxels/autoannotation/autocounting/climber.h"
#include "foundation/voxels/raster/raster.h"
#include "support/testfiles.h"

namespace {

// Only the oracle's raster is used. The expected points it writes are for unit voxels and a centre
// at the origin, so the test computes its own references.
Raster DistanceMap(const TestSupport::TempDir& dir, const glm::ivec3& size, int seed) {
  ClimbingTests::RunOracle("climb blobs " + std::to_string(seed) + " " + std::to_string(size.x) + " " +
                           std::to_string(size.y) + " " + std::to_string(size.z) + " 3 3 3 1 1 1 1 1 1 0 0 0 " +
                           TestSupport::ShellQuote(dir.Path().string()));
  const std::string packed = TestSupport::ReadFileBytes(dir / "raster.u8");
  Raster raster = Raster::ConstructEmpty(Raster::R8, size);
  // The packed bytes have x fastest and no padding, so each row goes through its own scan line
  // pointer; a width such as 37 may be padded in the raster.
  for (int z = 0; z < size.z; ++z)
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x)
        raster.GetScanLinePtr(y, z)[x] =
            static_cast<std::uint8_t>(packed[(static_cast<std::size_t>(z) * size.y + y) * size.x + x]);
  return raster;
}

TEST(ClimberThreads, ClimbsOnWorkerThreadsAgreeWhileTheClimberMergesAndReportsProgress) {
  TestSupport::TempDir dirA, dirB;
  const Raster tileA = DistanceMap(dirA, {37, 33, 29}, 41);
  const Raster tileB = DistanceMap(dirB, {30, 30, 30}, 42);
  Climber climber(glm::vec3(0.5f, 0.5f, 1.0f), glm::vec3(3));
  const glm::vec3 centreA(-10, 0, 0), centreB(10, 0, 0);
  // The references come from the same climber before any thread starts. The ASSERTs also belong
  // here: one that returned early later on would destroy joinable threads and terminate the
  // program.
  const std::vector<glm::vec3> expectedA = climber.ClimbOnCPU(tileA, centreA, glm::vec3(1));
  const std::vector<glm::vec3> expectedB = climber.ClimbOnCPU(tileB, centreB, glm::vec3(1));
  ASSERT_FALSE(expectedA.empty());
  ASSERT_FALSE(expectedB.empty());
  std::vector<glm::vec3> candidates = expectedA;
  candidates.insert(candidates.end(), expectedB.begin(), expectedB.end());

  std::atomic<bool> climbing{true};
  // Threads only count mismatches; the main thread checks the totals after the joins.
  std::atomic<int> wrong{0};
  std::atomic<int> badProgress{0};
  std::thread reader([&] {
    // The progress never leaves what three merges can show, whatever the
    // moment it is read at.
    while (climbing.load()) {
      const float p = climber.GetProgress();
      if (!std::isfinite(p) || p < 0.0f || p > 3.0f) badProgress.fetch_add(1);
    }
  });
  std::vector<std::thread> workers;
  for (int t = 0; t < 4; ++t) {
    workers.emplace_back([&, t] {
      for (int round = 0; round < 3; ++round) {
        // Even threads climb A, B, A and odd ones B, A, B, so both tiles are in use across the
        // four workers.
        const bool a = (t + round) % 2 == 0;
        const std::vector<glm::vec3> points =
            a ? climber.ClimbOnCPU(tileA, centreA, glm::vec3(1)) : climber.ClimbOnCPU(tileB, centreB, glm::vec3(1));
        if (!ClimbingTests::SamePoints(points, a ? expectedA : expectedB)) wrong.fetch_add(1);
      }
    });
  }
  std::vector<std::vector<glm::vec3>> merges;
  // Merges run one after another on this thread alone, while the workers climb.
  for (int m = 0; m < 3; ++m) merges.push_back(climber.FilterPoints(candidates));
  for (std::thread& worker : workers) worker.join();
  // The reader loops until this flag drops, so it must be cleared before the join, or the join
  // never returns.
  climbing.store(false);
  reader.join();

  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(badProgress.load(), 0);
  // Equal input must give bit-identical output, so nothing may carry over from one merge to the
  // next.
  for (int m = 1; m < 3; ++m) EXPECT_TRUE(ClimbingTests::SamePoints(merges[m], merges[0]));
  EXPECT_LT(merges[0].size(), candidates.size());
  // Three merges at 0.8 each plus the last stage's 0.2 make 2.6.
  EXPECT_NEAR(climber.GetProgress(), 2.6f, 1e-5f);
}

}  // namespace
