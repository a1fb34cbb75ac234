// Block numbering and box assembly over projects written through the store:
// boxes are checked against numpy crops of each level as an independent
// parser of the volume file assembles it, numbering and offsets against the
// worked examples and a quadtree back end.
#include "foundation/voxels/conversion/projectblockaccess.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "../../../projectfileio/projectimpltestdouble.h"
#include "projectfileio/octreepath.h"
#include "projectfileio/project.h"
#include "projectfileio/projectio.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

namespace fs = std::filesystem;

// A back end that answers geometry only and records which block each
// synchronous read asked for.
class GeometryImpl : public BareImpl {
 public:
  // The height is the index of the deepest level, not a count of levels: a quadtree of height 3 is
  // asked for level 3 below.
  GeometryImpl(int k, glm::ivec3 block, int height) : m_k(k) {
    blockSize = block;
    pyramidHeight = height;
    // One GiB is far above the 262144 bytes of the largest block used here (64 cubed, one byte
    // each), so these geometry tests stay well within the cache limit.
    m_reserver.SetCacheSize(std::size_t{1} << 30);
  }
  // Children per node: 8 splits x, y and z at each level, 4 splits x and y only and leaves z
  // whole.
  int GetTreeK() override { return m_k; }
  MemoryReserver GetReserver() override { return m_reserver; }
  // The path received here is the linear index over all levels, that is the first index of the
  // level plus the code within it. Recording it lets a test see which block a position was
  // resolved to without any file behind the project.
  Raster GetBlockSynchronous(int frame, int path, MemoryReservation, bool) override {
    syncReads.emplace_back(frame, path);
    return Raster::ConstructEmpty(Raster::R8, blockSize);
  }
  std::vector<std::pair<int, int>> syncReads;

 private:
  int m_k;
  MemoryReserver m_reserver{[] {}, [] {}};
};

// Each octree digit has three bits, x lowest, then y, then z, and the top digit takes the largest
// step. For 0b001111 at level 2 the digits are 1 and 7: digit 1 moves x by two blocks (128), digit
// 7 moves every axis by one (64), which gives (192, 64, 64).
TEST(ProjectBlockAccess, OctreeOffsetsFollowTheDigitsFromTheTop) {
  auto impl = std::make_shared<GeometryImpl>(8, glm::ivec3(64, 64, 64), 2);
  ProjectIO::Project project(impl);
  EXPECT_EQ(GetBlockOffset(project, 0, 2, 0b001111), glm::vec3(192, 64, 64));
  EXPECT_EQ(GetBlockOffset(project, 0, 1, 7), glm::vec3(64, 64, 64));
  EXPECT_EQ(GetBlockOffset(project, 3, 0, 0), glm::vec3(0, 0, 0));
}

// Checks the reverse direction: the position is cut into block cells, the bits of the cell numbers
// are interleaved into a code, and the start of the level is added. In the first case (100, 10,
// 70) lies in cell (1, 0, 1), so the code is 0b101 = 5 and, as level 1 starts at 1, the index is
// 6.
TEST(ProjectBlockAccess, APositionFindsItsBlockIndexAndOffset) {
  struct Case {
    int k;
    glm::ivec3 block;
    int level;
    glm::vec3 position;
    int index;
    glm::vec3 offset;
  };
  const std::vector<Case> cases = {
      {8, {64, 64, 64}, 1, {100, 10, 70}, 6, {64, 0, 64}},
      {8, {64, 64, 64}, 0, {50, 63, 1}, 0, {0, 0, 0}},
      {8, {64, 64, 64}, 0, {0, 0, 0}, 0, {0, 0, 0}},
      // Level 2 starts at 9; digits 1 (upper x) then 7: code 0b001111.
      {8, {64, 64, 64}, 2, {200, 70, 100}, 9 + 15, {192, 64, 64}},
      // Anisotropic blocks: x splits at 16, y at 8, z at 4.
      {8, {16, 8, 4}, 2, {17, 1, 13}, 9 + (0b100 << 3) + 0b101, {16, 0, 12}},
      // A quadtree never splits z: level 2 starts at (16 - 1) / 3 = 5.
      {4, {32, 32, 16}, 2, {40, 100, 15}, 5 + (0b10 << 2) + 0b11, {32, 96, 0}},
      {4, {32, 32, 16}, 1, {31, 32, 5}, 1 + 2, {0, 32, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "K " << c.k << " level " << c.level << " at " << c.position.x << ","
                                      << c.position.y << "," << c.position.z);
    auto impl = std::make_shared<GeometryImpl>(c.k, c.block, 2);
    ProjectIO::Project project(impl);
    // Frame 4 is passed so that the frame has a value of its own and can't be confused with a
    // default of 0. It has to come back both in the recorded read and in the block's timepoint.
    const Block block = ReadBlockAtPosition(project, 4, c.level, c.position, true);
    ASSERT_EQ(impl->syncReads.size(), 1u);
    EXPECT_EQ(impl->syncReads[0].first, 4);
    EXPECT_EQ(impl->syncReads[0].second, c.index);
    EXPECT_EQ(block.offset, c.offset);
    EXPECT_EQ(block.timepoint, 4);
    EXPECT_TRUE(block.raster.Valid());
  }
}

TEST(ProjectBlockAccess, QuadtreeOffsetsNeverMoveInZ) {
  auto impl = std::make_shared<GeometryImpl>(4, glm::ivec3(32, 32, 16), 3);
  ProjectIO::Project project(impl);
  // Every code of level 3 lands on a distinct (x, y) cell of the 8 x 8 grid
  // and reads back the same code.
  std::set<std::pair<int, int>> cells;
  // Three digits of two bits make 64 codes. Code 27 is 0b011011 with digits 1, 2, 3: x is 4 + 0 +
  // 1 = 5 cells and y is 0 + 2 + 1 = 3 cells, so the offset is (160, 96, 0).
  for (int code = 0; code < 64; ++code) {
    const glm::vec3 o = GetBlockOffset(project, 0, 3, code);
    EXPECT_EQ(o.z, 0.0f);
    cells.emplace(static_cast<int>(o.x) / 32, static_cast<int>(o.y) / 32);
    // Cleared on each pass, since the record grows with every read and the size check below
    // expects exactly one.
    impl->syncReads.clear();
    // The added (3, 5, 15) stays inside the 32 x 32 x 16 block, on its last plane, so the position
    // must resolve to the same code. Level 3 starts at 1 + 4 + 16 = 21.
    ReadBlockAtPosition(project, 0, 3, o + glm::vec3(3, 5, 15), true);
    ASSERT_EQ(impl->syncReads.size(), 1u);
    EXPECT_EQ(impl->syncReads[0].second, 21 + code);
  }
  EXPECT_EQ(cells.size(), 64u);
}

// The box is half open: lo is included and hi is not. Untouched voxels must not exceed the planted
// values, or the expected maxima would not hold.
TEST(ProjectBlockAccess, MaxValueScansBytesOfTheBoxOnly) {
  Raster raster = Raster::ConstructEmpty(Raster::R8, glm::ivec3(5, 4, 3));
  const auto at = [&](int x, int y, int z) -> std::uint8_t& { return raster.GetScanLinePtr(y, z)[x]; };
  at(1, 1, 1) = 40;
  at(4, 3, 2) = 250;  // last voxel
  at(0, 0, 0) = 7;
  struct Case {
    glm::ivec3 lo, hi;
    int want;
  };
  // Stopping at x = 4 leaves out the 250 at x = 4, so the answer falls to 40. A box that is empty,
  // or whose lo lies above its hi on one axis, gives 0.
  const std::vector<Case> cases = {
      {{0, 0, 0}, {5, 4, 3}, 250}, {{0, 0, 0}, {4, 4, 3}, 40}, {{1, 1, 1}, {2, 2, 2}, 40},
      {{2, 2, 2}, {2, 2, 2}, 0},   {{0, 0, 0}, {1, 1, 1}, 7},  {{3, 0, 0}, {1, 4, 3}, 0},
      // A box reaching past the raster is clipped rather than read outside it.
      {{0, 0, 0}, {50, 40, 30}, 250},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.lo.x << c.lo.y << c.lo.z << "-" << c.hi.x << c.hi.y << c.hi.z);
    EXPECT_EQ(GetMaxValue(raster, c.lo, c.hi), c.want);
  }
}

// --- boxes of projects in files ----------------------------------------------

struct Shape {
  const char* name;
  ProjectIO::DataType type;
  ProjectIO::Channels channels;
  glm::ivec3 block;
};

// Level 2 is the deepest and has 4 blocks per axis, which is why WriteProject sets the image to
// four times the block size. Changing one means changing the other, and the boxes and block counts
// below with them.
constexpr int k_height = 2;
constexpr int k_frames = 2;

// The bytes of block (frame, path); path `k_missingPath` of frame 1 is never
// written and must read as zeros.
constexpr int k_missingPath = 3;

// Joins the rows in x, y, z order, fetching each through its own scan line pointer, so nothing is
// assumed about how rows are spaced in memory.
std::string Packed(const Raster& raster) {
  std::string out;
  const glm::ivec3 size = raster.GetSize();
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      out.append(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, z)), raster.GetScanLineSize());
    }
  }
  return out;
}

// Writes a complete project and closes it, so that callers read through a freshly opened handle.
// The returned folder is the parent plus the shape's name.
fs::path WriteProject(const fs::path& parent, const Shape& shape) {
  ProjectIO::Project project = ProjectIO::CreateProject(parent, shape.name);
  project.SetUnpaddedImageDimensions(shape.block * 4);
  project.Init(shape.type, shape.channels, shape.block, k_frames, k_height);
  const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(shape.type, shape.channels);
  const int perFrame = static_cast<int>(ProjectIO::BlocksPerFrame(k_height));
  for (int frame = 0; frame < k_frames; ++frame) {
    // Blocks of every level are written directly with unrelated bytes; coarse levels are not
    // reduced from fine ones. A read from the wrong level therefore gives different data.
    for (int path = 0; path < perFrame; ++path) {
      // Path 3 is code 2 of level 1: lower x, upper y, lower z. Two entries of Boxes cover it in
      // frame 1: the whole of level 1, and the single plane at s.z - 1.
      if (frame == 1 && path == k_missingPath) continue;
      Raster raster = Raster::ConstructEmpty(type, shape.block);
      // Each block gets its own seed. A frame has 1 + 8 + 64 = 73 blocks, so frame 0 uses seeds 1
      // to 73 and frame 1 starts at 132; the factor 131 must stay at or above the block count to
      // keep the ranges apart.
      const std::string bytes = TestSupport::PseudoRandomBytes(raster.GetDataSize(), 131u * frame + path + 1);
      std::memcpy(raster.GetData(), bytes.data(), bytes.size());
      // EXPECT rather than ASSERT, because a fatal assertion can't be used in a function that
      // returns a value.
      EXPECT_TRUE(project.AddBlock(raster, frame, path, project.GetReserver().MakeReservation(raster.GetDataSize()),
                                   false));
    }
  }
  // Queued work has to finish before the conversion is finalised, and the project is closed last,
  // before anyone opens the folder again.
  project.Wait();
  project.FinilizeConversion();
  project.Close();
  return parent / shape.name;
}

// Position and size are in voxels of the chosen level, not of the full-resolution image.
struct Box {
  int frame;
  int level;
  glm::vec3 pos;
  glm::vec3 size;
};

// Boxes in units of the block size b, so that one table serves every shape.
std::vector<Box> Boxes(glm::ivec3 b) {
  // The fractions used below give whole voxels for every shape in the tests, since the block sides
  // are multiples of 4. A new shape must keep that, because Vec drops fractions when it describes
  // a box to the script.
  const glm::vec3 s(b);
  return {
      // Straddling four blocks in x and y, at every level.
      {0, 2, s * glm::vec3(0.5f, 1.5f, 0.25f), s},
      {0, 1, s * glm::vec3(0.5f, 0.5f, 1.0f), glm::vec3(s.x, s.y, s.z * 0.5f)},
      {1, 2, s * glm::vec3(2.75f, 0.5f, 3.5f), s},
      // Inside one block, cut on both sides.
      {0, 2, glm::vec3(1, 2, 1), s - glm::vec3(3, 3, 2)},
      // Beyond the level's extent (4 blocks at level 2, 2 at 1, 1 at 0).
      {0, 2, s * glm::vec3(3.5f, 3.25f, 3.0f), s * 1.5f},
      {1, 1, s * glm::vec3(1.5f, 1.5f, 1.5f), s * 2.0f},
      {0, 0, s * 0.5f, s * 2.0f},
      // One plane deep: one layer of probes.
      {0, 2, glm::vec3(3, 5, s.z * 2 + 1), glm::vec3(s.x * 2.5f, s.y * 1.5f, 1)},
      {1, 1, glm::vec3(0, 0, s.z - 1), glm::vec3(s.x * 2, s.y * 2, 1)},
      // The whole of each level, frame 1 with its block never written.
      {0, 0, glm::vec3(0), s},
      {1, 1, glm::vec3(0), s * 2.0f},
      {1, 2, glm::vec3(0), s * 4.0f},
      // Odd widths (row padding of the answer).
      {0, 2, glm::vec3(1, 1, 1), glm::vec3(7, 3, 2)},
      // Empty in one axis.
      {0, 2, glm::vec3(4, 4, 4), glm::vec3(0, 5, 5)},
  };
}

// Runs the script with its error output merged in, so a failure shows up whole in the test
// message. Trailing newlines are removed to allow an exact comparison, and a non-zero exit status
// is put in front of the text.
std::string RunBoxOracle(const fs::path& cases) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                         "/block_box_oracle.py") +
                                                 " " + TestSupport::ShellQuote(cases.string()) + " 2>&1",
                                             &output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return status == 0 ? output : "exit " + std::to_string(status) + ": " + output;
}

// Writes whole numbers in brackets, which is valid JSON for the case file and also readable in
// traces. The casts cut fractions off.
std::string Vec(glm::vec3 v) {
  std::ostringstream out;
  out << "[" << static_cast<int>(v.x) << ", " << static_cast<int>(v.y) << ", " << static_cast<int>(v.z) << "]";
  return out.str();
}

// Every shape is read back through both the synchronous and the asynchronous road, each time from
// a newly written project. The boxes are saved as raw bytes and listed in a JSON file with the
// volume's path, and a single script run then judges them all.
TEST(ProjectBlockAccess, BoxesEqualNumpyCropsOfEachLevelBothRoads) {
  const std::vector<Shape> shapes = {
      {"twochan16", ProjectIO::UINT16, ProjectIO::TwoChannels, {16, 16, 8}},
      {"gray8", ProjectIO::UINT8, ProjectIO::SingleChannel, {8, 12, 4}},
      {"float", ProjectIO::FLOAT, ProjectIO::SingleChannel, {4, 4, 4}},
  };
  for (const Shape& shape : shapes) {
    for (const bool synchronous : {true, false}) {
      SCOPED_TRACE(std::string(shape.name) + (synchronous ? " synchronous" : " asynchronous"));
      TestSupport::TempDir dir;
      const fs::path folder = WriteProject(dir.Path(), shape);
      ProjectIO::Project project = ProjectIO::OpenProject(folder);
      ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
      std::ostringstream json;
      json << "{\"file\": \"" << (folder / (std::string(shape.name) + ".vxg")).string() << "\", \"boxes\": [";
      const std::vector<Box> boxes = Boxes(shape.block);
      for (std::size_t i = 0; i < boxes.size(); ++i) {
        const Box& box = boxes[i];
        const Raster got = GetCustomBlock(project, box.frame, box.level, box.pos, box.size, synchronous);
        // The answer keeps the requested size even where the box leaves the level. For gray8 the
        // level 0 box asks for 16 x 24 x 8 voxels starting in the middle of a level of only 8 x 12
        // x 4.
        EXPECT_EQ(got.GetSize(), glm::ivec3(box.size)) << "box " << i;
        EXPECT_EQ(got.GetDataType(), ProjectIO::DataTypeAndChannelToRasterType(shape.type, shape.channels));
        const fs::path answer = dir.Path() / ("box" + std::to_string(i) + ".raw");
        TestSupport::WriteFileBytes(answer, Packed(got));
        json << (i ? ", " : "") << "{\"frame\": " << box.frame << ", \"level\": " << box.level
             << ", \"pos\": " << Vec(box.pos) << ", \"size\": " << Vec(box.size) << ", \"got\": \""
             << answer.string() << "\"}";
      }
      json << "]}";
      const fs::path cases = dir.Path() / "cases.json";
      TestSupport::WriteFileBytes(cases, json.str());
      const std::string verdict = RunBoxOracle(cases);
      // The verdict carries the number of boxes, so a run that compared fewer than were listed
      // fails too.
      EXPECT_EQ(verdict, "ok " + std::to_string(boxes.size()));
      project.Close();
    }
  }
}

// The expected blocks come from testing all 64 blocks of the level by brute force, independent of
// how the walk finds its range.
TEST(ProjectBlockAccess, TheWalkVisitsEachOverlappingBlockOnceWithItsCorners) {
  TestSupport::TempDir dir;
  const Shape shape{"walk", ProjectIO::UINT8, ProjectIO::SingleChannel, {8, 8, 4}};
  ProjectIO::Project project = ProjectIO::OpenProject(WriteProject(dir.Path(), shape));
  ASSERT_EQ(project.GetStatus(), ProjectIO::PS_VALID);
  struct Case {
    glm::vec3 pos, size;
  };
  const std::vector<Case> cases = {
      {{4, 4, 2}, {8, 8, 4}},  {{0, 0, 0}, {32, 32, 16}}, {{-6, -3, -1}, {12, 9, 5}},
      {{9, 17, 5}, {1, 1, 1}}, {{30, 30, 13}, {9, 9, 9}},  {{5, 3, 7}, {20, 13, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << Vec(c.pos) << " " << Vec(c.size));
    // The blocks of level 2 (4 x 4 x 4 of them) that [pos, pos + size) meets.
    std::set<std::tuple<int, int, int>> expected;
    for (int z = 0; z < 4; ++z) {
      for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
          const glm::vec3 lo(x * 8, y * 8, z * 4);
          const glm::vec3 hi = lo + glm::vec3(8, 8, 4);
          // Both comparisons are strict, so a block that merely touches the box is left out. The
          // box from (-6, -3, -1) of size (12, 9, 5) ends at z = 4, where the second layer begins,
          // and so meets only the block at the origin.
          if (glm::all(glm::lessThan(lo, c.pos + c.size)) && glm::all(glm::greaterThan(hi, c.pos))) {
            expected.emplace(x * 8, y * 8, z * 4);
          }
        }
      }
    }
    std::set<std::tuple<int, int, int>> seen;
    // Counted apart from the set, which would silently swallow a repeated visit.
    int visits = 0;
    EXPECT_TRUE(ForEachBlockInBox(project, 0, 2, c.pos, c.size, true,
                                  [&](const Block& block, const Raster& overlap, const glm::vec3& lo,
                                      const glm::vec3& hi, const glm::vec3&) {
                                    ++visits;
                                    seen.emplace(static_cast<int>(block.offset.x), static_cast<int>(block.offset.y),
                                                 static_cast<int>(block.offset.z));
                                    // The corners are relative to the block and clipped to it. For
                                    // the first case, pos (4, 4, 2) and size (8, 8, 4), the block
                                    // at the origin gets lo (4, 4, 2) and hi (8, 8, 4), while the
                                    // one at (8, 8, 4) gets lo (0, 0, 0) and hi (4, 4, 2).
                                    EXPECT_EQ(lo, glm::max(glm::vec3(0), c.pos - block.offset));
                                    EXPECT_EQ(hi, glm::min(glm::vec3(8, 8, 4), c.pos + c.size - block.offset));
                                    EXPECT_EQ(overlap.GetSize(), glm::ivec3(hi - lo));
                                    return true;
                                  }));
    EXPECT_EQ(seen, expected);
    EXPECT_EQ(visits, static_cast<int>(expected.size())) << "a block was visited twice";
  }
  // A callback that answers false ends the walk at once.
  int calls = 0;
  // The box covers all 64 blocks, but the callback answers true twice and false on its third call.
  // The walk must stop there and pass the false on to its caller.
  EXPECT_FALSE(ForEachBlockInBox(project, 0, 2, glm::vec3(0), glm::vec3(32, 32, 16), true,
                                 [&](const Block&, const Raster&, const glm::vec3&, const glm::vec3&,
                                     const glm::vec3&) { return ++calls < 3; }));
  EXPECT_EQ(calls, 3);
  project.Close();
}

// Only these inputs are refused: a size of zero on one axis and a negative finite position are
// both accepted by the tests above. NaN needs its own check because every ordered comparison with
// it is false, so a plain test for less than zero lets it through.
TEST(ProjectBlockAccess, BoxesOfNegativeOrNotFiniteSizeAreRefusedWithAReason) {
  TestSupport::TempDir dir;
  const Shape shape{"refuse", ProjectIO::UINT8, ProjectIO::SingleChannel, {8, 8, 4}};
  ProjectIO::Project project = ProjectIO::OpenProject(WriteProject(dir.Path(), shape));
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::pair<glm::vec3, glm::vec3>> cases = {
      {{0, 0, 0}, {-1, 4, 4}}, {{0, 0, 0}, {4, nan, 4}}, {{nan, 0, 0}, {4, 4, 4}}, {{0, 0, 0}, {4, 4, inf}}};
  for (const auto& [pos, size] : cases) {
    // A new capture for each case, so a message logged for one box can't satisfy the checks of the
    // next.
    TestSupport::LogCapture log;
    const Raster got = GetCustomBlock(project, 0, 2, pos, size, true);
    EXPECT_FALSE(got.Valid());
    EXPECT_TRUE(log.Has("refuse")) << log.Text();
    EXPECT_TRUE(log.Has("must be finite and not negative")) << log.Text();
  }
  project.Close();
}

}  // namespace
