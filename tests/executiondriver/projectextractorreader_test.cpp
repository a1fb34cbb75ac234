// The project extractor reader over the application's main project: its
// blocks against numpy crops of the source image (sizes, starts, channel
// lists, regions partly outside, anisotropic voxels), what it refuses, and
// the project a conversion makes of it, read by the independent volume
// parser, with the source's voxel size and unit.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "combinedreadersupport.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/readers/openprojects/projectextractorreader.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "projectfileio/projectio.h"

namespace DriverTest {
namespace {

// Every helper here works on the main project through Project(false), so a test must open its
// volume with OpenPair before calling SetRegion or CaseOf.
class ExtractorTest : public CombinedReaderTest {
 protected:
  // The region manager may store another box than the one passed: it clips to the volume and puts
  // swapped corners in order. Code that needs the box in effect must read it back with GetMin and
  // GetMax.
  void SetRegion(const glm::vec3& min, const glm::vec3& max) {
    static_cast<BaseProject*>(Project(false))->GetROIManager()->SetRoiBB(min, max, false);
  }

  // Describes one region for the model script. The voxel size comes from the project open at the
  // time of the call, while the voxels come from the numpy file, so the expected values do not
  // pass through the reader.
  Json::Value CaseOf(const Volume& volume, const glm::vec3& min, const glm::vec3& max,
                     const std::optional<std::vector<int>>& channels) {
    Json::Value root;
    const glm::vec3 voxel = Project(false)->GetProjectFile().GetVoxelSize();
    root["volume"] = volume.npy;
    // Passing the address of x with a count of 3 relies on the vector's components lying next to
    // each other in memory.
    root["voxel"] = Floats(&voxel.x, 3);
    root["min"] = Floats(&min.x, 3);
    root["max"] = Floats(&max.x, 3);
    root["frame"] = 0;
    if (channels) {
      for (const int c : *channels) root["channels"].append(c);
    } else {
      // An explicit null stands for "no list given", which keeps it apart from a list of channels.
      root["channels"] = Json::Value();
    }
    return root;
  }

  // Callers judge the run by the returned text alone. Standard error is merged into it, so when
  // the script dies its traceback comes back in place of "ok" and ends up in the failure message.
  // The label names the case file, so a reused label overwrites the earlier one.
  std::string RunRegionModel(const std::string& command, const Json::Value& root, const std::string& label) {
    const fs::path caseFile = m_dir / (label + ".json");
    Json::StreamWriterBuilder builder;
    // Seventeen significant digits carry a double through text and back unchanged, so the model
    // computes with the same box as the reader.
    builder["precision"] = 17;
    TestSupport::WriteFileBytes(caseFile, Json::writeString(builder, root));
    std::string output;
    RunCommand(std::string(VOXMIRA_PYTHON) + " " + Quote(Script("region_model.py")) + " " + command + " " +
                   Quote(caseFile.string()) + " 2>&1",
               &output);
    while (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
  }
};

struct CropCase {
  std::string what;
  std::string volume;
  // Corners are measured from the volume's centre in the unit of the voxel size, not in voxels: 24
  // voxels of size 1 reach from -12 to 12.
  glm::vec3 min;
  glm::vec3 max;
  // Without a value SetIncludedChannels is not called, and the reader then offers all the
  // project's channels.
  std::optional<std::vector<int>> channels;
  glm::ivec3 size;
  int channelCount;
};

TEST_F(ExtractorTest, BlocksEqualNumpyCropsOfTheSource) {
  const std::map<std::string, std::string> specs = {
      {"rgb", Spec(24, 20, 10, 3, 1, "uint16", 11)},
      {"flat", Spec(20, 16, 6, 1, 1, "uint8", 12, glm::vec3(0.5f, 0.5f, 2.0f))},
  };
  // The expected size is the held extent over the voxel size, rounded up. For the anisotropic case
  // that is 4.5 / 0.5 = 9, 2.5 / 0.5 = 5 and 7 / 2 = 3.5, which becomes 4. For the box partly
  // below the volume, x is clipped from -15.5 to -12, which leaves 6 voxels up to -6.
  const std::vector<CropCase> cases = {
      {"10.5 x 4 x 2 at voxel size 1", "rgb", {-5.0f, -2.0f, -1.0f}, {5.5f, 2.0f, 1.0f}, std::nullopt, {11, 4, 2}, 3},
      {"the list (2, 0)", "rgb", {-3.5f, -6.2f, -2.0f}, {4.0f, 1.0f, 3.0f}, std::vector<int>{2, 0}, {8, 8, 5}, 2},
      {"three listed in another order", "rgb", {-3.5f, -6.2f, -2.0f}, {4.0f, 1.0f, 3.0f}, std::vector<int>{1, 2, 0},
       {8, 8, 5}, 3},
      {"three listed in their own order", "rgb", {-3.5f, -6.2f, -2.0f}, {4.0f, 1.0f, 3.0f}, std::vector<int>{0, 1, 2},
       {8, 8, 5}, 3},
      {"one listed", "rgb", {1.0f, 2.0f, -5.0f}, {9.0f, 10.0f, 5.0f}, std::vector<int>{1}, {8, 8, 10}, 1},
      // The region manager holds a box inside the volume (its padded
      // extent, 24 x 20 x 12 here) and in order: what is asked beyond it
      // reads as the part inside.
      {"asked partly below the volume", "rgb", {-15.5f, -13.0f, -2.0f}, {-6.0f, -4.0f, 2.0f}, std::nullopt, {6, 6, 4},
       3},
      {"asked partly beyond the volume", "rgb", {7.0f, 5.0f, 1.0f}, {15.0f, 13.0f, 6.0f}, std::vector<int>{0, 1},
       {5, 5, 5}, 2},
      {"asked inside out", "rgb", {2.0f, -2.0f, -1.0f}, {-2.0f, 2.0f, 1.0f}, std::nullopt, {4, 4, 2}, 3},
      {"anisotropic voxels", "flat", {-2.2f, -1.1f, -3.0f}, {2.3f, 1.4f, 4.0f}, std::nullopt, {9, 5, 4}, 1},
  };
  for (const CropCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Volume volume = MakeVolume(c.volume, specs.at(c.volume));
    ASSERT_TRUE(OpenPair(volume, std::nullopt));
    SetRegion(c.min, c.max);
    DataProvider reader = GetProjectExtractorDataProvider(m_core);
    if (c.channels) reader.SetIncludedChannels(*c.channels);
    EXPECT_TRUE(reader.HasSupportOfArbitraryReads());
    ASSERT_EQ(reader.GetSize(), c.size);
    EXPECT_EQ(static_cast<int>(reader.GetChannelsCount()), c.channelCount);
    // The provider's const form asks the reader.
    EXPECT_EQ(std::as_const(reader).GetVoxelDimensions(), Project(false)->GetProjectFile().GetVoxelSize());
    EXPECT_EQ(reader.GetFrameCount(), 1);
    // The whole region, and a box inside it at an offset.
    const std::vector<std::pair<glm::ivec3, glm::ivec3>> boxes = {
        {glm::ivec3(0), c.size}, {glm::ivec3(1, 2, 1), glm::max(c.size - glm::ivec3(3, 2, 1), glm::ivec3(1))}};
    int n = 0;
    for (const auto& [position, size] : boxes) {
      // The position counts voxels from the region's own corner, not the volume's. A region of 11
      // x 4 x 2 is read again from (1, 2, 1) with size (8, 2, 1), so a mix-up of offsets or axes
      // shows.
      const Raster block = reader.ReadBlock(position, size, 0);
      ASSERT_TRUE(block.Valid());
      ASSERT_EQ(block.GetSize(), size);
      std::vector<std::uint8_t> bytes;
      Append(block, bytes);
      // The case's index comes from its address within the vector, which works only while c is a
      // reference; a copy would break the subtraction. The first case writes crop0-0 and crop0-1.
      const std::string label = "crop" + std::to_string(&c - cases.data()) + "-" + std::to_string(n++);
      const fs::path file = m_dir / (label + ".raw");
      TestSupport::WriteFileBytes(file, std::string(bytes.begin(), bytes.end()));
      // The model cuts the box the manager holds.
      ROIManager* regions = static_cast<BaseProject*>(Project(false))->GetROIManager();
      // The asked corners would not do for clipped or swapped boxes, where the block starts
      // elsewhere than at c.min.
      Json::Value root = CaseOf(volume, regions->GetMin(), regions->GetMax(), c.channels);
      root["position"].append(position.x);
      root["position"].append(position.y);
      root["position"].append(position.z);
      root["size"].append(size.x);
      root["size"].append(size.y);
      root["size"].append(size.z);
      root["block"] = file.string();
      const std::string verdict = RunRegionModel("crop", root, label);
      // Searching backwards from position 0 can match only at the start, so this accepts any
      // verdict that begins with "ok".
      EXPECT_TRUE(verdict.rfind("ok", 0) == 0) << verdict;
    }
  }
}

// Converted as the hosts convert (the reader's facts first, then the
// driver), the region becomes a project of the crop with the source's
// voxel size and unit.
TEST_F(ExtractorTest, AConvertedRegionKeepsTheSourcesVoxelSizeAndUnit) {
  const Volume volume = MakeVolume("flat", Spec(20, 16, 6, 3, 1, "uint16", 12, glm::vec3(0.5f, 0.5f, 2.0f)));
  ASSERT_TRUE(OpenPair(volume, std::nullopt));
  const glm::vec3 min(-2.2f, -1.1f, -3.0f);
  const glm::vec3 max(2.3f, 1.4f, 4.0f);
  SetRegion(min, max);
  const std::string unit = Project(false)->GetProjectFile().GetVoxelUnit();
  // Two empty units would compare equal below and prove nothing.
  ASSERT_FALSE(unit.empty());
  DataProvider reader = GetProjectExtractorDataProvider(m_core);
  reader.SetIncludedChannels({2, 0});
  EXPECT_EQ(reader.GetVoxelUnit(), unit);
  EXPECT_EQ(std::as_const(reader).GetVoxelDimensions(), glm::vec3(0.5f, 0.5f, 2.0f));

  fs::create_directories(m_dir / "regions");
  {
    // The block ends the output's life before the project is opened again, so the checks that
    // follow read what was written to disk.
    ProjectIO::Project output = ProjectIO::CreateProject(VF::Path((m_dir / "regions").string()), "region");
    ASSERT_FALSE(output.GetPathToVxgFile().empty());
    // A fatal assertion inside a helper returns only from that helper; the wrapper stops the test
    // here as well.
    ASSERT_NO_FATAL_FAILURE(ConvertAsHostsDo(reader, output));
    output.Close();
  }

  ProjectIO::Project region = ProjectIO::OpenProject(VF::Path((m_dir / "regions" / "region").string()));
  ASSERT_EQ(region.GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(region.GetVoxelSize(), glm::vec3(0.5f, 0.5f, 2.0f));
  EXPECT_EQ(region.GetVoxelUnit(), unit);
  EXPECT_EQ(region.GetChannelCount(), ProjectIO::TwoChannels);
  region.Close();

  // The asked corners can be used directly here: the volume reaches 5, 4 and 6 units from its
  // centre, so this box is not clipped. The channels keep the order given to the reader, 2 before
  // 0.
  Json::Value root = CaseOf(volume, min, max, std::vector<int>{2, 0});
  root["vxg"] = (m_dir / "regions" / "region" / "region.vxg").string();
  const std::string verdict = RunRegionModel("project", root, "region");
  EXPECT_TRUE(verdict.rfind("ok", 0) == 0) << verdict;
}

struct EmptyCase {
  std::string what;
  glm::vec3 min;
  glm::vec3 max;
  std::optional<std::vector<int>> channels;
  // Part of the expected refusal reason, matched anywhere in it.
  std::string line;
};

// Each case opens the project anew, and a refused reader must answer every query as empty rather
// than fail.
TEST_F(ExtractorTest, WhatItCannotReadReadsAsEmptyWithOneLine) {
  const Volume volume = MakeVolume("rgb", Spec(12, 8, 4, 3, 1, "uint16", 11));
  const float nan = std::nanf("");
  const std::vector<EmptyCase> cases = {
      {"a listed channel the project lacks", {-2, -2, -1}, {2, 2, 1}, std::vector<int>{0, 3},
       "channel 3 is listed, but the project holds 3"},
      {"a negative listed channel", {-2, -2, -1}, {2, 2, 1}, std::vector<int>{-1}, "channel -1 is listed"},
      {"a region of no depth", {-2, -2, 1}, {2, 2, 1}, std::nullopt, "the region's size (4, 4, 0) is no size"},
      {"a region not a number", {nan, -2, -1}, {2, 2, 1}, std::nullopt, "is no size"},
  };
  for (const EmptyCase& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OpenPair(volume, std::nullopt));
    SetRegion(c.min, c.max);
    // The reason is kept outside the reader, so one left by the previous case could otherwise
    // satisfy this case's check.
    ReaderRefusal::Clear();
    // The log keeps growing over the cases; only lines added from here on are counted.
    const std::size_t before = m_log.Lines().size();
    DataProvider reader = GetProjectExtractorDataProvider(m_core);
    if (c.channels) reader.SetIncludedChannels(*c.channels);
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
    EXPECT_EQ(reader.GetFrameCount(), 0);
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(2, 2, 1), 0).Valid());
    EXPECT_NE(ReaderRefusal::Reason().find(c.line), std::string::npos) << ReaderRefusal::Reason();
    int said = 0;
    const std::vector<std::string> lines = m_log.Lines();
    for (std::size_t i = before; i < lines.size(); ++i)
      if (lines[i].find("Region of interest of ") != std::string::npos) ++said;
    // Size, frame count and block were all asked for, yet the refusal may be logged just once, not
    // once per query.
    EXPECT_EQ(said, 1) << m_log.Text();
  }
  // A zero voxel size refuses too.
  ASSERT_TRUE(OpenPair(volume, std::nullopt));
  // The file object is held by value, but the size set through it must reach the open project, as
  // the refusal expected below shows. One zero component is enough to refuse.
  ProjectIO::Project file = Project(false)->GetProjectFile();
  const glm::vec3 saved = file.GetVoxelSize();
  file.SetVoxelSize(glm::vec3(1.0f, 0.0f, 1.0f));
  ReaderRefusal::Clear();
  DataProvider reader = GetProjectExtractorDataProvider(m_core);
  EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
  EXPECT_NE(ReaderRefusal::Reason().find("the voxel size (1, 0, 1) is no size"), std::string::npos)
      << ReaderRefusal::Reason();
  // The project is still open, so it gets its real voxel size back before the fixture takes it
  // down.
  file.SetVoxelSize(saved);
}

// No OpenPair call comes first, so the reader is made with no project to draw on. The reason is
// compared whole here, since it holds no project name or numbers.
TEST_F(ExtractorTest, NoMainProjectReadsAsEmpty) {
  ReaderRefusal::Clear();
  DataProvider reader = GetProjectExtractorDataProvider(m_core);
  EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
  EXPECT_EQ(reader.GetFrameCount(), 0);
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(2, 2, 1), 0).Valid());
  EXPECT_EQ(ReaderRefusal::Reason(), "Region of interest: no main voxel project is open");
}

}  // namespace
}  // namespace DriverTest
