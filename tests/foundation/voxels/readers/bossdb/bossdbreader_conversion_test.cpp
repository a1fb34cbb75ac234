// A box of a BossDB channel converted into a project as hosts convert
// (StoreWhatTheReaderKnows, then ConversionDriver::Start): the conversion
// oracle (numpy, over the project store's container oracle) finds every
// finest block equal to the stand-in's numpy volume, and the project keeps
// the frame's voxel size and unit.
#include <gtest/gtest.h>

#include <string>

#include "bossdbstandin.h"
#include "conversiontestkit.h"
#include "foundation/voxels/conversion/conversiondriver.h"
#include "foundation/voxels/conversion/readerfacts.h"
#include "foundation/voxels/readers/bossdb/bossdbreader.h"
#include "projectfileio/projectio.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "support/watchdog.h"

namespace {

using namespace BossDBTesting;

TEST(BossDBReaderConversion, TheFinestLevelIsTheServedVolumeWithItsVoxelSizeAndUnit) {
  TestSupport::Watchdog watchdog(std::chrono::seconds(120), "the BossDB conversion test");
  TestSupport::LogCapture log;
  StartService();
  // A box in the middle of a larger frame, 16-bit, rows of 2 x 37 bytes.
  const glm::ivec3 origin(40, 8, 3);
  const glm::ivec3 shape(37, 21, 9);
  Json::Value scenario = Experiment({"a"}, {"uint16"}, shape, origin, glm::ivec3(100, 50, 20));
  scenario["json"]["/coord/f/"]["body"]["z_voxel_size"] = 2.5;
  // Larger blocks are refused: the reader fetches them in parts.
  scenario["refuse_voxels_over"] = 4000;
  StandIn standIn(scenario);
  ASSERT_GT(standIn.Port(), 0);
  setenv("VOXMIRA_BOSSDB_API", standIn.Base().c_str(), 1);
  setenv("VOXMIRA_BOSSDB_TOKEN", k_token, 1);
  DataProvider source = GetBossDBDataProvider("c", "e", "a", origin, shape);
  unsetenv("VOXMIRA_BOSSDB_API");
  unsetenv("VOXMIRA_BOSSDB_TOKEN");
  ASSERT_TRUE(source.Valid());

  ConversionTesting::ProjectFolder folder;
  ProjectIO::Project project = folder.Create("remote");
  std::string reason;
  ASSERT_TRUE(StoreWhatTheReaderKnows(project, source, reason)) << reason;
  {
    ConversionDriver driver(false);
    driver.SetInput(source);
    driver.SetOutput(project);
    driver.Start();
    ASSERT_EQ(driver.GetState(), ConversionDriver::State::Done) << driver.GetErrorMessage();
  }
  project = ProjectIO::Project();

  const fs::path raw = folder.Path() / "served.raw";
  TestSupport::WriteFileBytes(raw, standIn.Volume("c/e/a"));
  const std::string answer = ConversionTesting::RunOracle(
      "check " + TestSupport::ShellQuote(folder.VolumeFile("remote").string()) + " " +
      TestSupport::ShellQuote("raw:" + raw.string() + ":37,21,9:1:1:u2"));
  EXPECT_EQ(answer.rfind("ok ", 0), 0u) << answer;

  ProjectIO::Project reopened = ProjectIO::OpenProject(folder.VolumeFile("remote"));
  ASSERT_EQ(reopened.GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(reopened.GetVoxelSize(), glm::vec3(0.5f, 0.5f, 2.5f));
  // The reader's Latin-1 micro sign, as the store reads it back (UTF-8).
  EXPECT_EQ(reopened.GetVoxelUnit(), "\xCE\xBCm");
  EXPECT_FALSE(log.Has(k_token));
}

}  // namespace
