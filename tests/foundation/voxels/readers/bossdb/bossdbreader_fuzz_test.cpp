// Cut answers of the stand-in service: every prefix of a cutout body (up to a
// capped number of cuts) and of the JSON answers that opening reads. None may
// crash or read past what arrived (AddressSanitizer in its tree); a cut body
// is no block, and a cut JSON answer leaves its values unset.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bossdbstandin.h"
#include "foundation/voxels/readers/bossdb/bossdbreader.h"
#include "support/logcapture.h"
#include "support/watchdog.h"

namespace {

using namespace BossDBTesting;

constexpr int k_cuts = 12;

// Cut points spread over [0, length), the first and the last byte short of
// whole included.
std::vector<int> CutPoints(int length) {
  std::vector<int> points;
  for (int i = 0; i < k_cuts; ++i) points.push_back(length * i / k_cuts);
  points.push_back(std::max(0, length - 1));
  std::sort(points.begin(), points.end());
  points.erase(std::unique(points.begin(), points.end()), points.end());
  return points;
}

TEST(BossDBReaderFuzz, CutCutoutBodiesAreNoBlock) {
  TestSupport::Watchdog watchdog(std::chrono::seconds(120), "the BossDB cut body test");
  TestSupport::LogCapture log;
  StartService();
  const glm::ivec3 shape(7, 3, 2);
  // The whole body's length: the stand-in compresses as python3-blosc does,
  // with a 16-byte header; random 16-bit samples do not compress.
  const int whole = 16 + shape.x * shape.y * shape.z * 2;
  Json::Value scenario = Experiment({"a"}, {"uint16"}, shape);
  Json::Value rule;
  rule["contains"] = "/cutout/";
  const std::vector<int> cuts = CutPoints(whole);
  for (const int cut : cuts) {
    Json::Value answer;
    answer["truncate"] = cut;
    rule["answers"].append(answer);
  }
  scenario["cutout_answers"].append(rule);
  StandIn standIn(scenario);
  ASSERT_GT(standIn.Port(), 0);
  BossDBReader reader(standIn.Settings(0));
  reader.OpenExperiment("c", "e", "a", glm::ivec3(0), shape);
  for (const int cut : cuts) {
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), shape, 0).Valid()) << "a body cut to " << cut << " bytes";
  }
  // Once the cuts are used up the whole body is served: the cuts were real.
  EXPECT_EQ(CompareBlock(reader.ReadBlock(glm::ivec3(0), shape, 0), {standIn.Volume("c/e/a")}, shape, glm::ivec3(0),
                         shape, 2),
            "");
  EXPECT_FALSE(log.Has(k_token));
}

TEST(BossDBReaderFuzz, CutJsonAnswersLeaveTheirValuesUnset) {
  TestSupport::Watchdog watchdog(std::chrono::seconds(120), "the BossDB cut JSON test");
  TestSupport::LogCapture log;
  StartService();
  const glm::ivec3 shape(4, 3, 2);
  const Json::Value base = Experiment({"a"}, {"uint8"}, shape);
  for (const char* path : {"/coord/f/", "/collection/c/experiment/e/", "/collection/c/experiment/e/channel/a"}) {
    const std::string text = TestSupport::CompactJson(base["json"][path]["body"]);
    for (const int cut : CutPoints(static_cast<int>(text.size()))) {
      SCOPED_TRACE(std::string(path) + " cut to " + std::to_string(cut));
      Json::Value scenario = base;
      scenario["json"][path].removeMember("body");
      scenario["json"][path]["raw"] = text.substr(0, static_cast<std::size_t>(cut));
      StandIn standIn(scenario);
      ASSERT_GT(standIn.Port(), 0);
      BossDBReader reader(standIn.Settings(0));
      reader.OpenExperiment("c", "e", "a", glm::ivec3(0), shape);
      // Nothing of a cut answer is used: no extent, or no channel to read.
      EXPECT_FALSE(reader.GetTotalSize() == shape && reader.GetSize() == shape);
      reader.ReadBlock(glm::ivec3(0), shape, 0);
    }
  }
  EXPECT_FALSE(log.Has(k_token));
}

}  // namespace
