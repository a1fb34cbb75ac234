// Mask statistics over projects written through the store and masks drawn
// by the Python model: every CSV row against numpy (counts, volumes,
// centroids, intensities with ddof 1) and scikit-image's marching-cubes
// area; the CSV's Latin-1 header, units, sorting and exclusions; and the
// calculator's life cycle.
#include "foundation/voxels/masks/maskstats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <filesystem>
#include <string>
#include <vector>

#include "maskstatstestkit.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

using MaskStatsTesting::StatsProject;
namespace fs = std::filesystem;

TEST(MaskStats, EveryMaskOfEveryFrameEqualsTheModel) {
  struct Case {
    const char* name;
    ProjectIO::DataType type;
    ProjectIO::Channels channels;
    int frames;
    glm::vec3 voxel;
    std::string unit;
    std::string written;  // the unit as the CSV must write it
    bool stereology;
    bool intensities;
  };
  const std::vector<Case> cases = {
      {"two frames, two channels", ProjectIO::UINT16, ProjectIO::TwoChannels, 2, {1, 1, 1}, "\xCE\xBCm", "\xB5m", false,
       true},
      {"anisotropic, stereology", ProjectIO::UINT16, ProjectIO::TwoChannels, 2, {0.5f, 1.0f, 2.0f}, "??", "voxels",
       true, true},
      {"one frame of half floats", ProjectIO::HALF_FLOAT, ProjectIO::SingleChannel, 1, {0.25f, 0.25f, 1.0f}, "",
       "voxels", false, false},
      {"one channel", ProjectIO::UINT8, ProjectIO::SingleChannel, 1, {2.0f, 2.0f, 2.0f}, "mm", "mm", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StatsProject project(c.type, c.channels, c.frames, {16, 16, 8}, c.voxel, c.unit);
    ASSERT_EQ(project.WriteMasks(), "ok");
    MaskStatsCalculator calculator(project.project);
    calculator.SetIsStereology(c.stereology);
    EXPECT_TRUE(calculator.Calculate("", true));
    EXPECT_EQ(calculator.GetMaskStatisticsStatus(), MaskStatsStatus::Finished);
    EXPECT_EQ(calculator.GetTotalVoxelCount(), 32u * 32u * 16u);
    ASSERT_TRUE(calculator.ExportResultsToCSV(project.Csv().string()));
    const std::string verdict = project.Check(c.stereology, c.intensities, c.written);
    EXPECT_EQ(verdict.rfind("ok ", 0), 0u) << verdict;
    // A calculator calculates once.
    const std::vector<MaskStat> before = calculator.GetResults();
    EXPECT_FALSE(calculator.Calculate("", true));
    EXPECT_EQ(calculator.GetResults().size(), before.size());
  }
}

TEST(MaskStats, ASingleVoxelHasTheAreaOfItsEightCornerTriangles) {
  // Each of the eight cubes around a lone voxel holds one corner triangle
  // through three edge midpoints: sides of sqrt(vx^2 + vy^2) / 2 and so on.
  for (const glm::vec3 v : {glm::vec3(1, 1, 1), glm::vec3(0.5f, 1.0f, 2.0f)}) {
    const std::array<double, 256> table = MaskStatsCalculator::SurfaceAreaTable(v);
    const glm::dvec3 a(v.x * 0.5, 0, 0), b(0, v.y * 0.5, 0), c(0, 0, v.z * 0.5);
    const double triangle = 0.5 * glm::length(glm::cross(b - a, c - a));
    // The table's triangles are computed in single precision (summed in
    // double), so a corner triangle carries one float rounding.
    for (const int corner : {0, 1, 2, 3, 4, 5, 6, 7}) {
      EXPECT_NEAR(table[1u << corner], triangle, triangle * 4 * std::numeric_limits<float>::epsilon());
    }
    // Empty and full cubes have no surface; a half cube is one face.
    EXPECT_EQ(table[0], 0.0);
    EXPECT_EQ(table[255], 0.0);
    EXPECT_NEAR(table[0x0F], static_cast<double>(v.x) * v.y, 1e-12);
  }
}

TEST(MaskStats, AnExportWithoutResultsMakesNoFileAndAnUnwritablePathFails) {
  StatsProject project(ProjectIO::UINT16, ProjectIO::SingleChannel, 1, {16, 16, 8}, {1, 1, 1}, "um");
  MaskStatsCalculator empty(project.project);
  EXPECT_TRUE(empty.ExportResultsToCSV(project.Csv().string()));
  EXPECT_FALSE(fs::exists(project.Csv()));
  ASSERT_EQ(project.WriteMasks(), "ok");
  MaskStatsCalculator calculator(project.project);
  EXPECT_TRUE(calculator.Calculate("", true));
  EXPECT_FALSE(calculator.ExportResultsToCSV((project.dir / "missing" / "stats.csv").string()));
}

// A stored region of interest: its corners are unit voxels about the
// volume's centre, the record an int id and two float corners.
void PutRegion(ProjectIO::Project& project, int id, glm::vec3 low, glm::vec3 high) {
  std::string record(28, '\0');
  std::memcpy(record.data(), &id, 4);
  std::memcpy(record.data() + 4, &low, 12);
  std::memcpy(record.data() + 16, &high, 12);
  project.SetExperiment(project.GetCurrentExperiment());
  ProjectIO::DBAccessor database = project.GetDBAccessor();
  ASSERT_TRUE(database.PutRaw(database.ComposeKey("roiMeta::" + std::to_string(id)), record));
}

TEST(MaskStats, ARegionOfInterestMeasuresTheVoxelsInsideIt) {
  // The volume is 32 x 32 x 16 voxels, so the centre is (16, 16, 8). The
  // region (1, 2, 1) to (30, 29, 15) cuts through ids 12, 40 and 55 and
  // keeps 7 and 300 whole; fractional corners are truncated.
  struct Case {
    const char* name;
    bool stereology;
  };
  for (const Case& c : {Case{"plain", false}, Case{"stereology", true}}) {
    SCOPED_TRACE(c.name);
    StatsProject project(ProjectIO::UINT16, ProjectIO::TwoChannels, 2, {16, 16, 8}, {0.5f, 1.0f, 2.0f}, "um");
    ASSERT_EQ(project.WriteMasks(), "ok");
    PutRegion(project.project, 3, {-15.7f, -14.0f, -7.0f}, {14.2f, 13.0f, 7.9f});
    MaskStatsCalculator calculator(project.project);
    calculator.SetIsStereology(c.stereology);
    EXPECT_TRUE(calculator.Calculate(project.project.GetCurrentExperiment(), false, 3));
    EXPECT_EQ(calculator.GetTotalVoxelCount(), 29u * 27u * 14u);
    ASSERT_TRUE(calculator.ExportResultsToCSV(project.Csv().string()));
    project.extra = ", \"box\": [1, 2, 1, 30, 29, 15]";
    const std::string verdict = project.Check(c.stereology, true, "um");
    EXPECT_EQ(verdict.rfind("ok ", 0), 0u) << verdict;
  }
}

TEST(MaskStats, AMissingOrEmptyRegionIsRefusedWithItsReason) {
  StatsProject project(ProjectIO::UINT16, ProjectIO::SingleChannel, 1, {16, 16, 8}, {1, 1, 1}, "um");
  ASSERT_EQ(project.WriteMasks(), "ok");
  PutRegion(project.project, 4, {-3.0f, -3.0f, 2.0f}, {5.0f, 5.0f, 2.0f});  // no depth
  for (const int id : {2, 4}) {
    SCOPED_TRACE(id);
    MaskStatsCalculator calculator(project.project);
    TestSupport::LogCapture log;
    EXPECT_FALSE(calculator.Calculate(project.project.GetCurrentExperiment(), false, id));
    EXPECT_TRUE(log.Has("region " + std::to_string(id) + " of experiment")) << log.Text();
    EXPECT_TRUE(log.Has("is missing or holds no voxels")) << log.Text();
    EXPECT_TRUE(calculator.GetResults().empty());
  }
}

}  // namespace
