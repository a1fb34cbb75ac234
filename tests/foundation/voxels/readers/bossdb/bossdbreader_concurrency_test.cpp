// Blocks of one BossDB reader read on 8 threads at once, each with its own
// requests, against the stand-in service (under ThreadSanitizer in its
// tree).
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "bossdbstandin.h"
#include "foundation/voxels/readers/bossdb/bossdbreader.h"
#include "support/watchdog.h"

namespace {

using namespace BossDBTesting;

TEST(BossDBReaderConcurrency, EightThreadsReadTheirOwnBlocksAtOnce) {
  TestSupport::Watchdog watchdog(std::chrono::seconds(120), "the BossDB concurrency test");
  StartService();
  const glm::ivec3 shape(24, 16, 8);
  Json::Value scenario = Experiment({"a"}, {"uint16"}, shape);
  // Some blocks come in parts and some only after a retry, so that threads
  // meet in every path.
  scenario["refuse_voxels_over"] = 300;
  Json::Value rule;
  rule["contains"] = ":12/";
  Json::Value busy;
  busy["status"] = 503;
  busy["body"]["message"] = "busy";
  rule["answers"].append(busy);
  rule["answers"].append(busy);
  scenario["cutout_answers"].append(rule);
  StandIn standIn(scenario);
  ASSERT_GT(standIn.Port(), 0);
  BossDBReader reader(standIn.Settings());
  std::atomic<int> sleeps{0};
  reader.SetSleep([&sleeps](std::chrono::milliseconds) { ++sleeps; });
  reader.OpenExperiment("c", "e", "a", glm::ivec3(0), shape);
  ASSERT_EQ(reader.GetSize(), shape);
  const std::string volume = standIn.Volume("c/e/a");

  // Thread t reads the blocks of 6 x 8 x 4 voxels whose index is t modulo 8.
  std::vector<std::string> problems(8);
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&, t] {
      int index = 0;
      for (int z = 0; z < shape.z; z += 4) {
        for (int y = 0; y < shape.y; y += 8) {
          for (int x = 0; x < shape.x; x += 6) {
            if (index++ % 8 != t) continue;
            const glm::ivec3 at(x, y, z);
            const glm::ivec3 size(6 + (t % 2) * 6, 8, 4);
            const Raster block = reader.ReadBlock(at, size, 0);
            // What lies past the volume reads as zero; compare what is inside.
            const glm::ivec3 inside = glm::min(size, shape - at);
            std::string problem = block.Valid() ? "" : "no raster";
            for (int zz = 0; problem.empty() && zz < inside.z; ++zz) {
              for (int yy = 0; problem.empty() && yy < inside.y; ++yy) {
                for (int xx = 0; xx < inside.x; ++xx) {
                  if (SampleOf(block, xx, yy, zz, 0, 1, 2) !=
                      VolumeSample(volume, shape, x + xx, y + yy, z + zz, 2)) {
                    problem = "a wrong voxel";
                    break;
                  }
                }
              }
            }
            if (!problem.empty() && problems[t].empty()) {
              problems[t] = problem + " in the block at " + std::to_string(x) + ", " + std::to_string(y) + ", " +
                            std::to_string(z);
            }
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < 8; ++t) EXPECT_EQ(problems[t], "") << "thread " << t;
  EXPECT_GE(sleeps.load(), 2);
}

}  // namespace
