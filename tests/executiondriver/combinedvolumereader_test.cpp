// The combined volume reader over the application's main and attached
// project: its size, type, counts and every plane against numpy's model of
// the grid and the sampling, for placements, types, channel layouts, brick
// fill and magnitudes; what it refuses and says; the frames beyond a
// project's last; the brick caches' budget while it lives and after.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "combinedreadersupport.h"
#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/voxels/readers/readerrefusal.h"
#include "platform/memorystatus.h"

namespace DriverTest {
namespace {

struct PairCase {
  std::string what;
  std::string main;
  std::string attached;
  Placement mainPlace;
  Placement attachedPlace;
  bool stitch = false;
  std::optional<float> magnitude;
};

TEST_F(CombinedReaderTest, PlanesEqualTheModelOfTheGridAndTheSampling) {
  std::map<std::string, std::string> specs = {
      {"a", Spec(20, 16, 8, 1, 1, "uint16", 1)},
      {"a-copy", Spec(20, 16, 8, 1, 1, "uint16", 1)},
      {"b", Spec(12, 10, 6, 1, 1, "uint16", 2)},
      {"bytes", Spec(14, 12, 6, 1, 1, "uint8", 3)},
      {"rgb", Spec(12, 12, 6, 3, 1, "uint16", 4)},
      {"odd", Spec(19, 13, 7, 1, 1, "uint16", 5)},
      {"flat", Spec(13, 11, 5, 1, 1, "uint16", 6, glm::vec3(0.5f, 0.5f, 2.0f))},
      {"timed", Spec(20, 16, 8, 1, 2, "uint16", 7)},
      {"timed-too", Spec(12, 10, 6, 1, 2, "uint16", 8)},
  };
  const Placement centre;
  const Placement overlapping{glm::vec3(0.4f, 0.2f, 0.05f)};
  const std::vector<PairCase> cases = {
      {"identical projects", "a", "a-copy", centre, centre},
      {"turned by 90 degrees and moved", "a", "b", centre, {glm::vec3(0.1f, -0.05f, 0.02f), 90.0f}},
      {"overlapping boxes", "a", "b", centre, overlapping},
      {"disjoint boxes", "a", "b", centre, {glm::vec3(1.5f, 0.0f, 0.0f)}},
      {"UINT8 with UINT16", "bytes", "b", centre, overlapping},
      {"1 + 3 channels side by side", "a", "rgb", centre, overlapping},
      {"1 + 3 channels stitched", "a", "rgb", centre, overlapping, true},
      {"sizes off whole bricks, anisotropic voxels, turned about y", "odd", "flat", centre,
       {glm::vec3(0.2f, 0.1f, -0.1f), 30.0f, glm::vec3(0.0f, 1.0f, 0.0f), 0.04f}},
      {"a coarser magnitude", "a", "b", centre, overlapping, false, 13.5f},
      {"a finer magnitude", "a", "b", centre, overlapping, false, 41.0f},
      {"a frame beyond the attached project's last", "timed", "b", centre, overlapping},
      {"equal frame counts", "timed", "timed-too", centre, overlapping, true},
      {"a project of several bricks", "bricks", "b", centre, {glm::vec3(0.3f, 0.1f, 0.0f), 45.0f}},
  };
  for (const PairCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Volume main = c.main == "bricks" ? MakeBricks() : MakeVolume(c.main, specs.at(c.main));
    const Volume attached = MakeVolume(c.attached, specs.at(c.attached));
    ASSERT_TRUE(OpenPair(main, attached));
    Place(false, c.mainPlace);
    Place(true, c.attachedPlace);
    DataProvider reader = GetCombinedDataProvider(m_core);
    reader.SetStitchMode(c.stitch);
    if (c.magnitude) reader.SetSampleMagnitude(*c.magnitude);
    EXPECT_FALSE(reader.HasSupportOfArbitraryReads());
    // Output voxels are cubes of one step.
    EXPECT_EQ(std::as_const(reader).GetVoxelDimensions(), glm::vec3(1.0f));
    std::string label = c.what;
    for (char& ch : label)
      if (ch == ' ') ch = '_';
    const std::string verdict = CheckAgainstModel(reader, main, attached, c.stitch, c.magnitude, label);
    EXPECT_TRUE(verdict.rfind("ok", 0) == 0) << verdict;

    // A frame read as one block holds what its planes hold: no state is
    // carried from one read to the next.
    const glm::ivec3 size = reader.GetSize();
    std::vector<std::uint8_t> planes = Planes(reader);
    std::vector<std::uint8_t> blocks;
    for (int frame = 0; frame < reader.GetFrameCount(); ++frame) {
      const Raster block = reader.ReadBlock(glm::ivec3(0), size, frame);
      ASSERT_TRUE(block.Valid());
      Append(block, blocks);
    }
    EXPECT_TRUE(planes == blocks);
    EXPECT_TRUE(planes == Planes(reader)) << "a second pass reads otherwise";
    if (c.what == "identical projects") {
      // The grid starts on the boxes' corner: a point on a face takes
      // nothing, though the volumes' first voxel is never 0.
      const Raster first = reader.ReadBlock(glm::ivec3(0), glm::ivec3(1), 0);
      ASSERT_TRUE(first.Valid());
      const std::uint16_t* sample = reinterpret_cast<const std::uint16_t*>(first.GetData());
      EXPECT_EQ(sample[0], 0);
      EXPECT_EQ(sample[1], 0);
    }
  }
}

// The model's own geometry: GetSize's truncation at magnitude 100 over a
// union of direction (0.6, 0.8, 0) gives (60, 80, 0), and a point on a face
// of a box takes nothing.
TEST_F(CombinedReaderTest, TheModelsGeometryRowsHold) {
  std::string output;
  EXPECT_EQ(RunCommand(ModelScript() + " selftest 2>&1", &output), 0) << output;
}

struct RefusalCase {
  std::string what;
  std::string main;
  std::string attached;  // "" for none
  bool stitch = false;
  std::string line;
};

TEST_F(CombinedReaderTest, VolumesItCannotBuildReadAsEmptyWithOneLine) {
  std::map<std::string, std::string> specs = {
      {"a", Spec(12, 8, 4, 1, 1, "uint16", 1)},
      {"rgb", Spec(8, 8, 4, 3, 1, "uint16", 2)},
      {"rgb-too", Spec(8, 8, 4, 3, 1, "uint16", 3)},
      {"float", Spec(8, 8, 4, 1, 1, "float32", 4)},
      {"rgba", Spec(8, 8, 4, 4, 1, "uint16", 5)},
  };
  const std::vector<RefusalCase> cases = {
      {"no attached project", "a", "", false, "Combined volume: no project is attached to the main project"},
      {"floating-point samples", "a", "float", false, "holds UINT16 and "},
      {"six channels side by side", "rgb", "rgb-too", false, "Combined volume: 6 channels side by side (3 of "},
      {"five channels side by side", "a", "rgba", false, "Combined volume: 5 channels side by side (1 of "},
  };
  for (const RefusalCase& c : cases) {
    SCOPED_TRACE(c.what);
    const Volume main = MakeVolume(c.main, specs.at(c.main));
    std::optional<Volume> attached;
    if (!c.attached.empty()) attached = MakeVolume(c.attached, specs.at(c.attached));
    ASSERT_TRUE(OpenPair(main, attached));
    const std::size_t before = m_log.Lines().size();
    ReaderRefusal::Clear();
    DataProvider reader = GetCombinedDataProvider(m_core);
    reader.SetStitchMode(c.stitch);
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
    EXPECT_EQ(reader.GetFrameCount(), 0);
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(4, 4, 1), 0).Valid());
    EXPECT_NE(ReaderRefusal::Reason().find(c.line), std::string::npos) << ReaderRefusal::Reason();
    std::vector<std::string> lines = m_log.Lines();
    lines.erase(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(before));
    int said = 0;
    for (const std::string& line : lines)
      if (line.find("Combined volume:") != std::string::npos) ++said;
    EXPECT_EQ(said, 1) << m_log.Text();
  }
  // Stitched, the three channels of each fit.
  ASSERT_TRUE(OpenPair(MakeVolume("rgb", specs.at("rgb")), MakeVolume("rgb-too", specs.at("rgb-too"))));
  DataProvider reader = GetCombinedDataProvider(m_core);
  reader.SetStitchMode(true);
  EXPECT_EQ(reader.GetChannelsCount(), ProjectIO::ThreeChannels);
  EXPECT_NE(reader.GetSize(), glm::ivec3(0));
  EXPECT_TRUE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(4, 4, 1), 0).Valid());
}

TEST_F(CombinedReaderTest, NoMainProjectReadsAsEmpty) {
  ReaderRefusal::Clear();
  DataProvider reader = GetCombinedDataProvider(m_core);
  EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
  EXPECT_EQ(reader.GetFrameCount(), 0);
  EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(4, 4, 1), 0).Valid());
  EXPECT_EQ(ReaderRefusal::Reason(), "Combined volume: no main voxel project is open");
}

// Bad figures of the projects or the host: a pose that cannot be inverted
// and voxel sizes that are no size refuse the volume; a magnitude that is
// no magnitude keeps the previous one, with a warning.
TEST_F(CombinedReaderTest, BadFiguresAreRefusedOrKeepThePreviousMagnitude) {
  const Volume main = MakeVolume("a", Spec(12, 8, 4, 1, 1, "uint16", 1));
  const Volume attached = MakeVolume("b", Spec(8, 8, 4, 1, 1, "uint16", 2));
  struct Bad {
    std::string what;
    glm::vec3 voxel;
    float scale;
    std::string line;
  };
  const float nan = std::nanf("");
  const std::vector<Bad> cases = {
      {"a pose of scale 0", glm::vec3(1.0f), 0.0f, "the pose of the attached project "},
      {"a voxel size of 0", glm::vec3(1.0f, 0.0f, 1.0f), 0.05f, "has the voxel size (1, 0, 1), which is no size"},
      {"a negative voxel size", glm::vec3(1.0f, 1.0f, -2.0f), 0.05f, "has the voxel size (1, 1, -2), which is no size"},
      {"a voxel size not a number", glm::vec3(nan, 1.0f, 1.0f), 0.05f, "which is no size"},
  };
  for (const Bad& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(OpenPair(main, attached));
    ProjectIO::Project file = Project(true)->GetProjectFile();
    const glm::vec3 saved = file.GetVoxelSize();
    file.SetVoxelSize(c.voxel);
    Place(true, {glm::vec3(0.0f), 0.0f, glm::vec3(0.0f, 0.0f, 1.0f), c.scale});
    ReaderRefusal::Clear();
    DataProvider reader = GetCombinedDataProvider(m_core);
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(4, 4, 1), 0).Valid());
    EXPECT_NE(ReaderRefusal::Reason().find(c.line), std::string::npos) << ReaderRefusal::Reason();
    file.SetVoxelSize(saved);
  }

  ASSERT_TRUE(OpenPair(main, attached));
  DataProvider reader = GetCombinedDataProvider(m_core);
  reader.SetSampleMagnitude(20.0f);
  const glm::ivec3 size = reader.GetSize();
  for (const float bad : {0.0f, -3.0f, nan, INFINITY}) {
    SCOPED_TRACE(bad);
    const std::size_t before = m_log.Lines().size();
    reader.SetSampleMagnitude(bad);
    EXPECT_EQ(reader.GetSampleMagnitude(), 20.0f);
    EXPECT_EQ(reader.GetSize(), size);
    EXPECT_GT(m_log.Lines().size(), before);
    EXPECT_TRUE(m_log.Has("is no magnitude; 20 stays"));
  }
}

// While the reader lives each project's cache holds a sixth of the
// available memory; after it, a quarter of the total (staged figures).
TEST_F(CombinedReaderTest, TheCachesBudgetFollowsTheReadersLife) {
  const Volume main = MakeVolume("a", Spec(12, 8, 4, 1, 1, "uint16", 1));
  const Volume attached = MakeVolume("b", Spec(8, 8, 4, 1, 1, "uint16", 2));
  ASSERT_TRUE(OpenPair(main, attached));
  const std::uint64_t total = 24ull << 30;
  const std::uint64_t available = 9ull << 30;
  const std::string meminfo = "MemTotal: " + std::to_string(total / 1024) + " kB\nMemFree: 1024 kB\nMemAvailable: " +
                              std::to_string(available / 1024) + " kB\n";
  Platform::SetMemoryInfoSource([meminfo] { return meminfo; });
  ProjectIO::Project first = Project(false)->GetProjectFile();
  ProjectIO::Project second = Project(true)->GetProjectFile();
  {
    DataProvider reader = GetCombinedDataProvider(m_core);
    EXPECT_EQ(first.GetReserver().GetCacheSize(), available / 6);
    EXPECT_EQ(second.GetReserver().GetCacheSize(), available / 6);
  }
  EXPECT_EQ(first.GetReserver().GetCacheSize(), total / 4);
  EXPECT_EQ(second.GetReserver().GetCacheSize(), total / 4);
  Platform::SetMemoryInfoSource(nullptr);
}

}  // namespace
}  // namespace DriverTest
