// The BossDB reader's real wait between two attempts of a cutout.
#include <gtest/gtest.h>

#include <chrono>

#include "bossdbstandin.h"
#include "foundation/voxels/readers/bossdb/bossdbreader.h"
#include "support/watchdog.h"

namespace {

using namespace BossDBTesting;

// No SetSleep replaces the wait here, so the five seconds between the two attempts really pass.
// The watchdog's 120 seconds must stay well above that wait.
TEST(BossDBReaderSlow, ACutoutIsSentAgainFiveSecondsAfterAFailureOnTheWay) {
  TestSupport::Watchdog watchdog(std::chrono::seconds(120), "the BossDB retry wait test");
  StartService();
  Json::Value scenario = Experiment({"a"}, {"uint8"}, glm::ivec3(4, 4, 2));
  // The rule holds a single 503 and no repeat, so the first cutout fails and the next one is
  // served from the volume.
  Json::Value rule;
  rule["contains"] = "/cutout/";
  Json::Value busy;
  busy["status"] = 503;
  rule["answers"].append(busy);
  scenario["cutout_answers"].append(rule);
  StandIn standIn(scenario);
  ASSERT_GT(standIn.Port(), 0);
  BossDBReader reader(standIn.Settings());
  reader.OpenExperiment("c", "e", "a", glm::ivec3(0), glm::ivec3(4, 4, 2));
  // The reader's own wait, which sleeps.
  const Raster block = reader.ReadBlock(glm::ivec3(0), glm::ivec3(4, 4, 2), 0);
  EXPECT_EQ(CompareBlock(block, {standIn.Volume("c/e/a")}, glm::ivec3(4, 4, 2), glm::ivec3(0), glm::ivec3(4, 4, 2), 1),
            "");
  // One refused request and one sent again. A third would mean that the reader kept asking after
  // it had its block.
  EXPECT_EQ(standIn.Paths("cutout").size(), 2u);
}

}  // namespace
