// The octree driver's read-only side: voxel values at positions against a
// numpy volume cut into bricks (scripts/value_at_position_oracle.py), for
// octrees and quadtrees, the key-framing check and the getters that depend
// on the mode, the renderer and the brick table.
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "configsettings/configmanager.h"
#include "foundation/voxels/octree/octreedriver.h"
#include "octreedrivertestaccess.h"
#include "projects/usercoordinateframetransformation.h"
#include "support/glcontext.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"

namespace {

// Runs the Python script through the shell with standard error merged into the output, so a
// traceback appears in the failure message. The exit code check is non-fatal and the output is
// returned either way. `arguments` goes to the shell as it stands, so callers quote the paths in
// it.
std::string RunOracle(const std::string& arguments) {
  const std::string command = std::string(VOXMIRA_PYTHON) + " " +
                              TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                      "/value_at_position_oracle.py") +
                              " " + arguments + " 2>&1";
  std::string output;
  EXPECT_EQ(TestSupport::RunCommand(command, &output), 0) << output;
  return output;
}

// Reads one JSON document per non-empty line. A line that does not parse fails the test but still
// adds an entry, so the entries keep the order and number of the non-empty lines.
std::vector<Json::Value> ParseLines(const std::string& text) {
  std::vector<Json::Value> values;
  std::istringstream lines(text);
  std::string line;
  Json::CharReaderBuilder builder;
  while (std::getline(lines, line)) {
    if (line.empty()) continue;
    Json::Value value;
    std::string errors;
    std::istringstream in(line);
    EXPECT_TRUE(Json::parseFromStream(builder, in, &value, &errors)) << line;
    values.push_back(value);
  }
  return values;
}

// One volume to check: `height` counts the tree levels below the root, so 0 is a single brick, and
// `k` is the number of children of a node, 8 for an octree and 4 for a quadtree.
struct ValueCase {
  const char* type;
  ProjectIO::DataType dataType;
  int channels;
  int height;
  int k = 8;
};

// Bytes of one channel of one sample; UINT32 and FLOAT fall through to 4.
std::size_t SampleBytes(ProjectIO::DataType type) {
  if (type == ProjectIO::UINT8) return 1;
  return type == ProjectIO::UINT16 || type == ProjectIO::HALF_FLOAT ? 2 : 4;
}

// The oracle's blocks written as a project of `blockSize` bricks.
ProjectIO::Project WriteOracleProject(const std::filesystem::path& parent, const ValueCase& c, glm::ivec3 blockSize,
                                      const std::vector<char>& bytes, const std::vector<int>& absent = {}) {
  ProjectIO::Project project = ProjectIO::CreateProject(parent, "values");
  // Leaf bricks along a split axis: height 2 gives 4, so 6 x 5 x 4 bricks make an image of 24 x 20
  // x 16 voxels. With k 4 the z axis is not split and stays one brick deep.
  const int d = 1 << c.height;
  project.SetUnpaddedImageDimensions(blockSize * glm::ivec3(d, d, c.k == 8 ? d : 1));
  project.Init(c.dataType, static_cast<ProjectIO::Channels>(c.channels), blockSize, 1, c.height);
  // Counts the nodes of the full tree from the root down: height 2 gives 1 + 8 + 64 = 73 with k 8,
  // and 1 + 4 + 16 = 21 with k 4.
  int nodes = 0;
  for (int level = 0, width = 1; level <= c.height; ++level, width *= c.k) nodes += width;
  // The oracle's rows lie end to end without padding. Copying them one scan line at a time leaves
  // the raster free to have a row stride of its own.
  const std::size_t packedRow = SampleBytes(c.dataType) * c.channels * blockSize.x;
  const std::size_t blockBytes = packedRow * blockSize.y * blockSize.z;
  EXPECT_EQ(bytes.size(), blockBytes * nodes);
  const Raster::DataType rasterType =
      ProjectIO::DataTypeAndChannelToRasterType(c.dataType, static_cast<ProjectIO::Channels>(c.channels));
  for (int node = 0; node < nodes; ++node) {
    // `bytes` still holds the blocks of absent nodes, so the offsets of the nodes after them do
    // not shift.
    if (std::find(absent.begin(), absent.end(), node) != absent.end()) continue;
    Raster raster = Raster::ConstructEmpty(rasterType, blockSize);
    for (int z = 0; z < blockSize.z; ++z)
      for (int y = 0; y < blockSize.y; ++y)
        std::memcpy(raster.GetScanLinePtr(y, z), bytes.data() + node * blockBytes + (z * blockSize.y + y) * packedRow,
                    packedRow);
    // The reservation is sized from the raster, so it has to be made before the raster is moved
    // into AddBlock.
    MemoryReservation reservation = project.GetReserver().MakeReservation(raster.GetDataSize());
    project.AddBlock(std::move(raster), 0, node, std::move(reservation), true);
  }
  // The project is finished and closed before it is opened again, so callers read the blocks back
  // from the file rather than from the writer's state.
  project.FinilizeConversion();
  project.Close();
  return ProjectIO::OpenProject(parent / "values");
}

// The standard back end with four children to a node instead of eight, for reading a written
// project as a quadtree.
class QuadTreeBackEnd : public ProjectIO::ProjectImplStandard {
 public:
  int GetTreeK() override { return 4; }
};

// Sets the back end up by hand, because the override of GetTreeK has to be in place when the
// volume is opened and indexed. The returned project shares ownership of it.
ProjectIO::Project OpenQuadTree(const std::filesystem::path& folder, const std::string& name) {
  auto backEnd = std::make_shared<QuadTreeBackEnd>();
  backEnd->SetPointer(backEnd);
  backEnd->InitMemoryReservation();
  backEnd->SetPaths(folder, name);
  EXPECT_TRUE(backEnd->OpenVolumeFile(VF::IFile::FILE_READ)) << folder;
  backEnd->CreateIndex();
  return ProjectIO::Project(backEnd);
}

// A file that cannot be opened gives an empty vector, which the size check in WriteOracleProject
// then reports.
std::vector<char> ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class OctreeAccessorsTest : public TestSupport::GlTest {
 protected:
  // The driver is destroyed here because, left to its member's destructor, it would outlive the
  // base class's TearDown.
  void TearDown() override {
    m_driver.reset();
    GlTest::TearDown();
  }
  // Builds one case from end to end: the oracle writes blocks.bin and prints its queries, the
  // blocks become a project, and a driver is opened on it. `sub` keeps the cases of one test
  // apart, since each project is named "values".
  void Run(const ValueCase& c, const std::string& sub = "case") {
    const std::filesystem::path folder = m_dir.Path() / sub;
    std::filesystem::create_directories(folder);
    const std::string out = folder.string();
    // The 6 5 4 passed here must equal m_blockSize, which cuts the same bytes into bricks.
    m_oracle = ParseLines(RunOracle(
        TestSupport::ShellQuote(out) + " " + c.type + " " + std::to_string(c.channels) +
                                           " " + std::to_string(c.height) + " 6 5 4 " + std::to_string(7 + c.height) +
                                           " " + std::to_string(c.k)));
    m_blocks = ReadAll(folder / "blocks.bin");
    m_project = WriteOracleProject(folder, c, m_blockSize, m_blocks);
    if (c.k == 4) {
      // The same blocks read as the nodes of a tree that splits x and y only.
      m_project.Close();
      m_project = OpenQuadTree(folder / "values", "values");
    }
    ASSERT_EQ(m_project.GetPyramidHeight(), c.height);
    m_driver = std::make_unique<OctreeDriver>();
    m_driver->Init(m_project, &m_transformation, nullptr, nullptr, &m_core, false, nullptr);
  }

  // Three different sides, so that swapped axes lead to a different voxel instead of passing
  // unnoticed.
  const glm::ivec3 m_blockSize{6, 5, 4};
  TestSupport::TempDir m_dir;
  ProjectIO::Project m_project;
  UserCoordinateFrameTransformation m_transformation;
  TestSupport::SessionCore m_core;
  // Declared after the project, the transformation and the core it is initialised with, so that it
  // is destroyed before them.
  std::unique_ptr<OctreeDriver> m_driver;
  std::vector<Json::Value> m_oracle;
  std::vector<char> m_blocks;
};

TEST_F(OctreeAccessorsTest, ValuesAtPositionsEqualTheNumpyVolume) {
  const ValueCase cases[] = {
      {"UINT8", ProjectIO::UINT8, 1, 2},   {"UINT16", ProjectIO::UINT16, 1, 0}, {"UINT16", ProjectIO::UINT16, 1, 1},
      {"UINT32", ProjectIO::UINT32, 1, 3}, {"UINT8", ProjectIO::UINT8, 3, 1},   {"UINT16", ProjectIO::UINT16, 3, 2},
      // Floating-point samples come back truncated toward zero.
      {"FLOAT", ProjectIO::FLOAT, 1, 1},   {"HALF_FLOAT", ProjectIO::HALF_FLOAT, 1, 1},
      {"FLOAT", ProjectIO::FLOAT, 3, 2},   {"HALF_FLOAT", ProjectIO::HALF_FLOAT, 1, 0},
      // Quadtrees: one brick layer in z, centred, the tree split in x and y.
      {"UINT16", ProjectIO::UINT16, 1, 2, 4}, {"UINT8", ProjectIO::UINT8, 3, 1, 4},
      {"FLOAT", ProjectIO::FLOAT, 1, 3, 4},
  };
  for (const ValueCase& c : cases) {
    SCOPED_TRACE(std::string(c.type) + " channels " + std::to_string(c.channels) + " height " +
                 std::to_string(c.height) + " k " + std::to_string(c.k));
    // The folder name carries all four properties, since rows share some of them: one-channel
    // UINT16 appears with heights 0, 1 and 2.
    Run(c, std::string(c.type) + std::to_string(c.channels) + "_" + std::to_string(c.height) + "_" +
               std::to_string(c.k));
    ASSERT_GT(m_oracle.size(), 150u);
    for (const Json::Value& q : m_oracle) {
      glm::vec3 position(q["position"][0].asFloat(), q["position"][1].asFloat(), q["position"][2].asFloat());
      // GetValueAtPosition overwrites its argument, so the position asked for is kept for the
      // failure messages.
      const glm::vec3 given = position;
      const int value = m_driver->GetValueAtPosition(0, q["channel"].asInt(), position);
      EXPECT_EQ(value, static_cast<std::int64_t>(q["value"].asInt64()))
          << "at " << given.x << " " << given.y << " " << given.z << " channel " << q["channel"].asInt();
      // On return the position is relative to the brick that was read, in voxels; the oracle gives
      // the same coordinates as "after".
      for (int axis = 0; axis < 3; ++axis)
        EXPECT_FLOAT_EQ(position[axis], q["after"][axis].asFloat()) << "axis " << axis << " from " << given[axis];
    }
    // A channel the project lacks reads nothing.
    glm::vec3 centre(0.0f);
    // Channels count from 0, so the channel count itself is the first index past the end.
    EXPECT_EQ(m_driver->GetValueAtPosition(0, c.channels, centre), 0);
    glm::vec3 again(0.0f);
    EXPECT_EQ(m_driver->GetValueAtPosition(0, -1, again), 0);
    // NaN compares false with every number, so a range check that only looks for values outside
    // the volume would let it through.
    glm::vec3 notANumber(std::nanf(""), 0.0f, 0.0f);
    EXPECT_EQ(m_driver->GetValueAtPosition(0, 0, notANumber), 0);
    glm::vec3 otherFrame(0.0f);
    EXPECT_EQ(m_driver->GetValueAtPosition(1, 0, otherFrame), 0);
    // The driver goes before the project it reads, and the next case starts with neither.
    m_driver.reset();
    m_project = ProjectIO::Project();
  }
}

// Pins the child order by hand, without the oracle's queries: the root is node 0, its children
// start at 1, and the upper half adds 1 on x, 2 on y and 4 on z.
TEST_F(OctreeAccessorsTest, UpperXAndZLowerYOfAOneLevelTreeReadsNodeSix) {
  const ValueCase c{"UINT16", ProjectIO::UINT16, 1, 1};
  Run(c);
  // Half a voxel into the upper x and z halves, half a voxel below the
  // centre on y: voxel (0, 4, 0) of node 1 + 1 + 4.
  glm::vec3 position(0.5f, -0.5f, 0.5f);
  const int value = m_driver->GetValueAtPosition(0, 0, position);
  const std::size_t blockBytes = 2u * 6 * 5 * 4;
  std::uint16_t expected = 0;
  // Byte offset 6 * 240 + 4 * 12 = 1488: six whole blocks, then four rows of six 2-byte samples.
  // On y the volume is 10 voxels high and centred, so -0.5 lies at 4.5, in the last row of the
  // lower brick.
  std::memcpy(&expected, m_blocks.data() + 6 * blockBytes + (0 * 5 + 4) * 6 * 2, 2);
  EXPECT_EQ(value, expected);
  EXPECT_FLOAT_EQ(position.x, 0.5f);
  EXPECT_FLOAT_EQ(position.y, 4.5f);
  EXPECT_FLOAT_EQ(position.z, 0.5f);
}

TEST_F(OctreeAccessorsTest, AnAbsentBlockAnswersZeroWithoutWaiting) {
  // The store answers whether a block exists from the nodes left out.
  const ValueCase c{"UINT16", ProjectIO::UINT16, 1, 1};
  const std::string out = m_dir.Path().string();
  // Only blocks.bin is wanted here; the printed queries are dropped.
  RunOracle(TestSupport::ShellQuote(out) + " UINT16 1 1 6 5 4 3");
  m_blocks = ReadAll(m_dir.Path() / "blocks.bin");
  // Node 6 is left out of the file and also named to the recording back end below; the two lists
  // must agree.
  WriteOracleProject(m_dir.Path(), c, m_blockSize, m_blocks, {6}).Close();
  std::shared_ptr<OctreeTesting::RecordingBackEnd> backEnd;
  m_project = OctreeTesting::OpenRecording(m_dir.Path() / "values", "values", backEnd);
  backEnd->SetAbsent({6});
  m_driver = std::make_unique<OctreeDriver>();
  m_driver->Init(m_project, &m_transformation, nullptr, nullptr, &m_core, false, nullptr);
  const auto start = std::chrono::steady_clock::now();
  glm::vec3 inAbsent(0.5f, -0.5f, 0.5f);
  EXPECT_EQ(m_driver->GetValueAtPosition(0, 0, inAbsent), 0);
  // A generous bound: it tells an immediate zero from one that came after waiting for a block, and
  // does not measure speed.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  // Its neighbour (node 2: upper x, lower y and z) still reads.
  glm::vec3 inPresent(0.5f, -0.5f, -0.5f);
  std::uint16_t expected = 0;
  // Voxel (0, 4, 3) of node 2: z -0.5 in a centred depth of 8 is 3.5, the last slice of the lower
  // brick. The offset is 2 * 240 + 19 * 12 = 708.
  std::memcpy(&expected, m_blocks.data() + 2 * 240 + (3 * 5 + 4) * 12, 2);
  EXPECT_EQ(m_driver->GetValueAtPosition(0, 0, inPresent), expected);
}

}  // namespace

namespace {

// A driver on a tree of one level below the root, nodes 0 to 8, initialised without a renderer.
class OctreeGettersTest : public TestSupport::GlTest {
 protected:
  void SetUp() override {
    GlTest::SetUp();
    m_project = OctreeTesting::WriteProject(m_dir.Path(), glm::ivec3(8), 1, 1);
    m_driver.Init(m_project, &m_transformation, nullptr, nullptr, &m_core, false, nullptr);
  }
  TestSupport::TempDir m_dir;
  ProjectIO::Project m_project;
  UserCoordinateFrameTransformation m_transformation;
  TestSupport::SessionCore m_core;
  OctreeDriver m_driver;
};

TEST_F(OctreeGettersTest, KeyFramingWaitsOnlyWhileBricksAreMissingAndAnotherOneFits) {
  OctreeDriverTestAccess access(m_driver);
  // The driver's own brick size, so that the budgets below can sit exactly on the limit and one
  // byte under it.
  const std::uint64_t brick = static_cast<std::uint64_t>(access.BlockBytes());
  // `loaded` counts bricks while `budget` is in bytes. Key framing waits only if something is
  // missing and (loaded + 1) bricks fit: with 3 loaded, a budget of 4 bricks waits and one byte
  // less proceeds.
  struct Case {
    int missing;
    std::uint64_t loaded;
    std::uint64_t budget;
    bool proceeds;
  };
  const Case cases[] = {
      {0, 3, 100 * brick, true},   // nothing missing
      {2, 3, 4 * brick, false},    // one more just fits
      {2, 3, 4 * brick - 1, true}, // the budget is full
      {1, 0, brick, false},
      {1, 0, 0, true},
  };
  for (const Case& c : cases) {
    access.SetMissingCount(c.missing);
    access.SetLoadState(c.loaded, c.budget);
    EXPECT_EQ(m_driver.CanKeyFramingProceed(), c.proceeds)
        << c.missing << " missing, " << c.loaded << " loaded, budget " << c.budget;
    EXPECT_EQ(m_driver.GetCountOfMissingBlock(), c.missing);
  }
}

TEST_F(OctreeGettersTest, ModeGettersAndAnswersWithoutARenderer) {
  OctreeDriverTestAccess access(m_driver);
  // Only mode 0 leaves the level free; the negative mode counts as fixed too.
  for (int mode : {0, 1, 2, -1}) {
    access.SetResolutionMode(mode);
    EXPECT_EQ(m_driver.GetResolutionMode(), mode);
    EXPECT_EQ(m_driver.GetIsLevelFixed(), mode != 0) << mode;
    // Without a renderer the mask preview counts as off.
    EXPECT_FALSE(m_driver.GetIsMaskPreviewEnabled());
  }
  EXPECT_EQ(m_driver.GetMaxCachedBlockCount(), access.MaxCachedBlockCount());
  EXPECT_EQ(m_driver.GetColorMatrix(), glm::mat4(1.0f));
  EXPECT_EQ(m_driver.GetMaxFixedLevel(), 1);
  EXPECT_TRUE(m_driver.GetUseHeadClipping());

  // A non-zero size first, so that the zero read after enabling the patches is the work of that
  // call.
  access.SetPatchSize(0.7f);
  m_driver.EnableOrthogonalPatches(true);
  EXPECT_TRUE(m_driver.GetIsOrthogonalPatchesEnabled());
  EXPECT_EQ(access.PatchSize(), 0.0f);
  m_driver.EnableOrthogonalPatches(false);
  EXPECT_FALSE(m_driver.GetIsOrthogonalPatchesEnabled());
}

TEST_F(OctreeGettersTest, NodeByIdIsTheSlotItselfAndNothingOutsideTheTree) {
  OctreeDriver::BrickSlot* slot = m_driver.GetNodeByID(8);
  ASSERT_NE(slot, nullptr);
  // Written through the returned pointer and read back through the test access, which a copy of
  // the slot would not pass.
  slot->frame = 5;
  EXPECT_EQ(OctreeDriverTestAccess(m_driver).BrickFrame(8), 5);
  EXPECT_EQ(m_driver.GetNodeByID(9), nullptr);
  EXPECT_EQ(m_driver.GetNodeByID(-1), nullptr);
}

}  // namespace
