// Box reads and writes of the mask file, checked against a numpy model of
// the file that the independent Python writer made (nearest-neighbour
// answers from outdated nodes' ancestors, zeros outside), and the background
// copy of the mask file.
#include "foundation/voxels/masks/maskoctreerasterextractor.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <limits>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../../projectfileio/projectimpltestdouble.h"
#include "../../../projects/voxelprojecttestaccess.h"
#include "foundation/roimanager/roimanager.h"
#include "foundation/voxels/masks/maskoctreefile.h"
#include "projectfileio/maskoctreereader.h"
#include "projectfileio/project.h"
#include "projects/voxelproject/voxelproject.h"
#include "support/logcapture.h"
#include "support/sessioncore.h"
#include "support/testfiles.h"
#include "taskmanager/taskmanager.h"

namespace {

namespace fs = std::filesystem;

// A project that answers the geometry the mask reader asks for; its mask
// file is "<folder>/vol.vxk".
class MaskProject : public BareImpl {
 public:
  // The base class's blockSize and pyramidHeight carry the block size and level count, while frame
  // count and tree k are answered by the overrides below. The cache limit is 256 << 20, or
  // 268,435,456 bytes.
  MaskProject(glm::ivec3 block, int levels, int frames, int k) : m_frames(frames), m_k(k) {
    blockSize = block;
    pyramidHeight = levels;
    m_reserver.SetCacheSize(std::size_t{256} << 20);
  }
  MemoryReserver GetReserver() override { return m_reserver; }
  int GetTreeK() override { return m_k; }
  int GetFrameCount() override { return m_frames; }
  glm::vec3 GetVoxelSize() override { return voxelSize; }
  // Public and writable so that a test can make the voxels anisotropic; the reader test sets it
  // before it builds its voxel project.
  glm::vec3 voxelSize{1.0f, 1.0f, 1.0f};

 private:
  int m_frames;
  int m_k;
  MemoryReserver m_reserver{[] {}, [] {}};
};

// One layout feeds the fake project's answers, the Python writer's arguments and the model's JSON
// head, so the three cannot disagree about geometry or stored blocks.
struct MaskLayout {
  const char* name;
  int k;
  glm::ivec3 block;
  int levels;
  int frames;
  // FRAME:NODE[:outdated] as the Python writer takes them.
  std::vector<std::string> blocks;
};

// Height 2 over 8^3 blocks: level 2 stores nodes 9..40 but 12; 20 and 21 are
// outdated below a stored level-1 node, 30 is outdated below an outdated
// level-1 node (the root answers). Frame 1 holds a few nodes only.
MaskLayout OctreeLayout() {
  MaskLayout layout{"octree", 8, {8, 8, 8}, 2, 2, {"0:0", "0:1", "0:2", "0:3:outdated", "0:4", "0:5", "0:6", "0:7", "0:8"}};
  // With k = 8 the parent of node n is (n - 1) / 8 in whole numbers: 20 and 21 fall to node 2,
  // which is current, and 30 falls to node 3, which is outdated itself, so its answer comes from
  // node 0. Level 2 would run to node 72; stopping at 40 leaves out all children of nodes 5 to 8.
  for (int node = 9; node <= 40; ++node) {
    if (node == 12) continue;
    const bool outdated = node == 20 || node == 21 || node == 30;
    layout.blocks.push_back("0:" + std::to_string(node) + (outdated ? ":outdated" : ""));
  }
  for (const char* b : {"1:0", "1:1", "1:9", "1:10"}) layout.blocks.push_back(b);
  return layout;
}

// A quadtree never splits z: level 2 starts at node 5.
MaskLayout QuadtreeLayout() {
  // The parent here is (n - 1) / 4. Node 9 is outdated below outdated node 2, so the root answers
  // for it, while 10 and 11 are current below that same parent. Node 17 is stored although its
  // parent, node 4, is not.
  return {"quadtree", 4, {8, 8, 8}, 2, 1, {"0:0", "0:1", "0:2:outdated", "0:3", "0:5", "0:6", "0:9:outdated", "0:10", "0:11", "0:17"}};
}

// Streams print whole floats without a fraction, so 3.0f becomes 3. The default six significant
// digits are enough for the small coordinates used here.
std::string Json(glm::vec3 v) {
  std::ostringstream out;
  out << "[" << v.x << ", " << v.y << ", " << v.z << "]";
  return out.str();
}

std::string Script(const char* name) { return std::string(VOXMIRA_TEST_SCRIPTS_DIR) + "/" + name; }

// Error output is merged in, so a script's traceback ends up in the test's failure message. A
// non-zero status puts "exit N: " in front, which keeps a failed run from ever equalling an "ok
// ..." verdict; trailing newlines are dropped so that verdicts compare exactly.
std::string Run(const std::string& command) {
  std::string output;
  const int status = TestSupport::RunCommand(command + " 2>&1", &output);
  while (!output.empty() && output.back() == '\n') output.pop_back();
  return status == 0 ? output : "exit " + std::to_string(status) + ": " + output;
}

// Only the script path is quoted here. Callers quote the paths inside their arguments themselves.
std::string Python(const char* script, const std::string& arguments) {
  return Run(std::string(VOXMIRA_PYTHON) + " " + TestSupport::ShellQuote(Script(script)) + " " + arguments);
}

// Rows are appended with y running inside z, so x varies fastest and z slowest. An invalid raster
// gives an empty string, which the callers write out as an empty file.
std::string Packed(const Raster& raster) {
  std::string out;
  const glm::ivec3 size = raster.GetSize();
  if (!raster.Valid()) return out;
  for (int z = 0; z < size.z; ++z) {
    for (int y = 0; y < size.y; ++y) {
      const std::size_t row = raster.GetScanLineSizeAligned();
      out.append(reinterpret_cast<const char*>(raster.GetScanLinePtr(y, z)), row);
    }
  }
  return out;
}

// Binds the fake project to a temporary folder and has the Python writer put the mask file there,
// so no code under test takes part in making the input. Members are destroyed in reverse order, so
// this reference to the project goes before the folder.
struct MaskFixture {
  explicit MaskFixture(const MaskLayout& l, const std::string& spoil = "") : layout(l) {
    impl = std::make_shared<MaskProject>(layout.block, layout.levels, layout.frames, layout.k);
    impl->Bind("vol", dir.Path());
    std::string arguments = "write " + TestSupport::ShellQuote(File().string()) + " " +
                            std::to_string(layout.block.x) + " " + std::to_string(layout.block.y) + " " +
                            std::to_string(layout.block.z) + " " + std::to_string(layout.frames) + " " +
                            std::to_string(layout.levels) + " " + std::to_string(layout.k);
    for (const std::string& b : layout.blocks) arguments += " " + b;
    // An empty spoil asks for an intact file; otherwise its word names the damage the writer is to
    // do.
    if (!spoil.empty()) arguments += " --break " + spoil;
    const std::string written = Python("vxk_oracle.py", arguments);
    // rfind with start 0 can match only at the very beginning, so this is a "starts with" test. A
    // failed run starts with "exit " and is printed in full.
    EXPECT_EQ(written.rfind("{\"size\"", 0), 0u) << written;
  }
  fs::path File() const { return dir / "vol.vxk"; }
  ProjectIO::Project Project() const { return ProjectIO::Project(impl); }
  // The JSON head the model reads.
  std::string Head() const {
    // The object is left open after the block list. Callers append their own keys and must close
    // it, which they do with "]}" after a last array.
    std::string json = "{\"file\": \"" + File().string() + "\", \"block\": " + Json(layout.block) +
                       ", \"frames\": " + std::to_string(layout.frames) + ", \"levels\": " +
                       std::to_string(layout.levels) + ", \"k\": " + std::to_string(layout.k) + ", \"blocks\": [";
    for (std::size_t i = 0; i < layout.blocks.size(); ++i) json += (i ? ", \"" : "\"") + layout.blocks[i] + "\"";
    return json + "]";
  }

  MaskLayout layout;
  TestSupport::TempDir dir;
  std::shared_ptr<MaskProject> impl;
};

struct Box {
  int frame;
  int level;
  glm::vec3 pos;
  glm::vec3 size;
};

TEST(MaskOctreeRasterExtractor, BoxesAtEveryLevelEqualTheNumpyModel) {
  // At level 2 the volume is 4 blocks of 8, or 32 voxels, along each axis; level 1 has 16 and
  // level 0 has 8. The box from (25, 26, 27) of size 12 therefore ends at (37, 38, 39), beyond the
  // volume, and the 32-voxel boxes at levels 1 and 0 reach outside too. The last box has no width.
  const std::vector<Box> octreeBoxes = {
      {0, 2, {3, 5, 2}, {20, 14, 9}},   {0, 2, {0, 0, 0}, {32, 32, 32}}, {0, 2, {1, 2, 7}, {30, 29, 1}},
      {0, 2, {25, 26, 27}, {12, 12, 12}}, {1, 2, {0, 0, 0}, {32, 32, 32}}, {0, 2, {9, 9, 9}, {5, 4, 3}},
      // Not on a voxel of the outdated nodes' ancestors, ending inside one.
      {0, 2, {21, 7, 1}, {9, 6, 5}},    {0, 2, {5, 13, 3}, {7, 5, 3}},
      {0, 1, {0, 0, 0}, {32, 32, 32}},  {0, 1, {4, 6, 2}, {20, 18, 10}}, {0, 1, {3, 5, 1}, {9, 7, 5}},
      {1, 1, {0, 0, 0}, {32, 32, 32}},  {0, 0, {0, 0, 0}, {32, 32, 32}}, {0, 0, {4, 8, 0}, {16, 16, 1}},
      {0, 2, {4, 4, 4}, {0, 3, 3}},
  };
  // Since z is never split, the volume is 8 voxels deep at every level, and only x and y shrink
  // from 32 to 16 to 8. The level-0 box of 40 x 40 x 9 passes the end on all three axes.
  const std::vector<Box> quadBoxes = {
      {0, 2, {0, 0, 0}, {32, 32, 8}}, {0, 2, {3, 9, 1}, {25, 17, 6}}, {0, 1, {0, 0, 0}, {32, 32, 8}},
      {0, 1, {6, 2, 3}, {22, 24, 1}}, {0, 0, {0, 0, 0}, {40, 40, 9}},
  };
  for (const auto& [layout, boxes] : {std::make_pair(OctreeLayout(), octreeBoxes), std::make_pair(QuadtreeLayout(), quadBoxes)}) {
    SCOPED_TRACE(layout.name);
    MaskFixture fixture(layout);
    MaskOctreeRasterExtractor extractor(nullptr);
    std::string json = fixture.Head() + ", \"boxes\": [";
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      const Box& box = boxes[i];
      const Raster got = extractor.GetCustomBlock(fixture.Project(), box.frame, box.level, box.pos, box.size);
      // An invalid answer has no voxel type to compare, but it still goes to the model as an empty
      // file, so it is not dropped from the check.
      if (got.Valid()) EXPECT_EQ(got.GetDataType(), Raster::R16);
      const fs::path answer = fixture.dir / ("box" + std::to_string(i) + ".raw");
      TestSupport::WriteFileBytes(answer, Packed(got));
      json += std::string(i ? ", " : "") + "{\"frame\": " + std::to_string(box.frame) + ", \"level\": " +
              std::to_string(box.level) + ", \"pos\": " + Json(box.pos) + ", \"size\": " + Json(box.size) +
              ", \"got\": \"" + answer.string() + "\"}";
    }
    const fs::path cases = fixture.dir / "cases.json";
    TestSupport::WriteFileBytes(cases, json + "]}");
    // The expected count comes from the box list, so the verdict must cover all 15 octree boxes or
    // all 5 quadtree boxes.
    EXPECT_EQ(Python("mask_box_model.py", "read " + TestSupport::ShellQuote(cases.string())),
              "ok " + std::to_string(boxes.size()));
  }
}

TEST(MaskOctreeRasterExtractor, BoxesOfNegativeOrNotFiniteSizeAreRefused) {
  MaskFixture fixture(OctreeLayout());
  MaskOctreeRasterExtractor extractor(nullptr);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // NaN compares false with everything, so a plain "less than zero" test would let it through; it
  // is tried in the size and in the position. Each case captures its own log, so the message of an
  // earlier case cannot satisfy a later one.
  for (const auto& [pos, size] : std::vector<std::pair<glm::vec3, glm::vec3>>{
           {{0, 0, 0}, {-4, 4, 4}}, {{0, 0, 0}, {4, 4, nan}}, {{nan, 1, 1}, {4, 4, 4}}}) {
    TestSupport::LogCapture log;
    EXPECT_FALSE(extractor.GetCustomBlock(fixture.Project(), 0, 2, pos, size).Valid());
    EXPECT_TRUE(log.Has("must be finite and not negative")) << log.Text();
  }
}

// A voxel project over the fixture's project whose region manager saves into
// the fixture's mask file.
struct PutFixture {
  // The geometry is taken from the same layout the file was written with. The mask file is
  // initialised before the region manager gets its address, and the manager is complete before the
  // project gets it.
  explicit PutFixture(MaskFixture& mask) {
    VoxelProjectTestAccess(project).SetProjectFile(mask.Project());
    MaskOctreeGeometry geometry;
    geometry.brickSize = mask.layout.block;
    geometry.frames = mask.layout.frames;
    geometry.levels = mask.layout.levels;
    geometry.treeK = mask.layout.k;
    file.Init(mask.File(), geometry);
    EXPECT_TRUE(file.IsUsable());
    roi.SetMaskOctreeFile(&file);
    project.SetROIManager(&roi);
  }
  // Detaches the manager while both objects still exist, so the project is destroyed without a
  // pointer to it.
  ~PutFixture() { project.SetROIManager(nullptr); }
  // Declared first and so destroyed last: the region manager below is handed this object's
  // address.
  MaskOctreeFile file;
  ROIManager roi;
  VoxelProject project;
};

// Puts a raster of pseudo-random voxels through the extractor, then hands the same bytes, the box
// and the reported nodes to the Python model and returns its verdict. The changed set is not
// cleared here, so nodes from earlier calls with the same set are reported again.
std::string PutAndModel(MaskFixture& mask, PutFixture& put, int frame, int level, glm::vec3 pos, glm::ivec3 size,
                        std::uint64_t seed, std::set<std::uint64_t>& changed) {
  Raster raster = Raster::ConstructEmpty(Raster::R16, size);
  // The seed alone decides the voxels: a repeated run writes the same data, and another seed gives
  // a second put something different to write.
  const std::string bytes = TestSupport::PseudoRandomBytes(raster.GetDataSize(), seed);
  std::memcpy(raster.GetData(), bytes.data(), bytes.size());
  MaskOctreeRasterExtractor extractor(nullptr);
  EXPECT_TRUE(extractor.PutCustomBlock(&put.project, frame, level, pos, raster, changed));
  const fs::path input = mask.dir / "put.raw";
  TestSupport::WriteFileBytes(input, Packed(raster));
  std::string json = mask.Head() + ", \"frame\": " + std::to_string(frame) + ", \"level\": " + std::to_string(level) +
                     ", \"pos\": " + Json(pos) + ", \"raster\": \"" + input.string() + "\", \"rsize\": " +
                     Json(glm::vec3(size)) + ", \"changed\": [";
  bool first = true;
  for (const std::uint64_t node : changed) {
    json += (first ? "" : ", ") + std::to_string(node);
    first = false;
  }
  const fs::path cases = mask.dir / "put.json";
  TestSupport::WriteFileBytes(cases, json + "]}");
  return Python("mask_box_model.py", "put " + TestSupport::ShellQuote(cases.string()));
}

TEST(MaskOctreeRasterExtractor, APutRewritesTheTouchedBlocksOfItsOwnFrameOnly) {
  MaskFixture mask(OctreeLayout());
  PutFixture put(mask);
  std::set<std::uint64_t> changed;
  // Frame 1 stores nodes 9 and 10 where frame 0 stores them too: only frame
  // 1's records may change.
  EXPECT_EQ(PutAndModel(mask, put, 1, 2, {4, 2, 1}, {10, 5, 3}, 17, changed), "ok 2 changed");
  // The box covers x 4..14, y 2..7 and z 1..4, so it crosses only the block border at x = 8,
  // between node 9 (x 0..8) and node 10 (x 8..16).
  EXPECT_EQ(changed, (std::set<std::uint64_t>{9, 10}));
}

TEST(MaskOctreeRasterExtractor, APutSkipsBlocksAnAncestorAnswersForAndReportsIt) {
  MaskFixture mask(OctreeLayout());
  PutFixture put(mask);
  std::set<std::uint64_t> changed;
  // Capturing starts before the put, since the report is made during it.
  TestSupport::LogCapture log;
  // Nodes 17, 18 and 19 are written; node 20 is outdated, its parent answers.
  EXPECT_EQ(PutAndModel(mask, put, 0, 2, {20, 6, 2}, {8, 6, 4}, 5, changed), "ok 3 changed");
  // The box spans x 20..28 and y 6..12, crossing the borders at x = 24 and y = 8. It touches the
  // four lower children of node 2: 17 and 18 below y = 8, 19 and 20 above it. Node 20 must be
  // absent from the set because nothing was written for it.
  EXPECT_EQ(changed, (std::set<std::uint64_t>{17, 18, 19}));
  EXPECT_TRUE(log.Has("Level diff is not zero")) << log.Text();
  // Written again with other voxels: the set names each block once, and the
  // file holds the second raster.
  EXPECT_EQ(PutAndModel(mask, put, 0, 2, {20, 6, 2}, {8, 6, 4}, 6, changed), "ok 3 changed");
  EXPECT_EQ(changed.size(), 3u);
}

TEST(MaskOctreeRasterExtractor, APutIntoRegionsWithoutBlocksWritesNothing) {
  MaskFixture mask(OctreeLayout());
  PutFixture put(mask);
  // Read after the put fixture has opened the file, so the comparison covers the puts alone.
  const std::string before = TestSupport::ReadFileBytes(mask.File());
  std::set<std::uint64_t> changed;
  MaskOctreeRasterExtractor extractor(nullptr);
  // Node 12 (cell (1, 1, 0) of level 2: x 8..16, y 8..16) has no record; the
  // upper half in z of frame 0 and most of frame 1 hold nothing.
  Raster raster = Raster::ConstructEmpty(Raster::R16, glm::ivec3(8, 8, 8));
  // A non-zero fill, so that a stray write could not pass for the zeros of an empty region.
  std::memset(raster.GetData(), 0x5A, raster.GetDataSize());
  EXPECT_TRUE(extractor.PutCustomBlock(&put.project, 0, 2, glm::vec3(8, 8, 0), raster, changed));
  // Cell (2, 2, 2) lies below node 8, of which frame 1 stores nothing. Both puts still return
  // true: having no block to write is not a failure.
  EXPECT_TRUE(extractor.PutCustomBlock(&put.project, 1, 2, glm::vec3(16, 16, 16), raster, changed));
  EXPECT_TRUE(changed.empty());
  EXPECT_EQ(TestSupport::ReadFileBytes(mask.File()), before);
}

TEST(MaskOctreeRasterExtractor, TheReaderFaceServesTheRegionOfInterestOfTheCurrentProject) {
  MaskFixture mask(OctreeLayout());
  mask.impl->voxelSize = {0.5f, 1.0f, 2.0f};
  ROIManager roi;
  VoxelProject project;
  VoxelProjectTestAccess(project).SetProjectFile(mask.Project());
  project.SetROIManager(&roi);
  // The volume is (16, 32, 64) units around its centre; the region starts
  // (2, 6, 4) units, i.e. voxels (4, 6, 2), from its lowest corner.
  const glm::vec3 low(-8 + 2, -16 + 6, -32 + 4);
  // The region is (5, 9, 14) units large; divided by the voxel size (0.5, 1, 2) that makes the 10
  // x 9 x 7 voxels expected below.
  roi.SetRoiBB(low, low + glm::vec3(5, 9, 14), false);
  TestSupport::SessionCore core;
  core.SetCurrentProject(&project);

  // The extractor gets only the core here, so the project has to be current before InitAsReader is
  // called.
  MaskOctreeRasterExtractor extractor(&core);
  EXPECT_TRUE(extractor.InitAsReader());
  EXPECT_EQ(extractor.GetSize(), glm::ivec3(10, 9, 7));
  EXPECT_EQ(extractor.GetFrameCount(), 2);
  EXPECT_EQ(extractor.GetDataType(), ProjectIO::UINT16);
  EXPECT_EQ(extractor.GetChannelsCount(), ProjectIO::SingleChannel);
  EXPECT_TRUE(extractor.HasSupportOfArbitraryReads());
  EXPECT_EQ(extractor.GetBytesPerVoxel(), 2u);

  struct Read {
    glm::ivec3 pos, size;
    int frame;
  };
  // The second read starts inside the region but reaches x = 23, past its 10 voxels. The model is
  // given the full requested size, so voxels beyond the region are expected from the volume and
  // not cut off.
  const std::vector<Read> reads = {{{0, 0, 0}, {10, 9, 7}, 0}, {{3, 1, 2}, {20, 12, 9}, 0}, {{0, 0, 0}, {10, 9, 7}, 1}};
  std::string json = mask.Head() + ", \"boxes\": [";
  for (std::size_t i = 0; i < reads.size(); ++i) {
    const Raster got = extractor.ReadBlock(reads[i].pos, reads[i].size, reads[i].frame);
    const fs::path answer = mask.dir / ("read" + std::to_string(i) + ".raw");
    TestSupport::WriteFileBytes(answer, Packed(got));
    // ReadBlock counts from the region's corner and the model from the volume's, hence the added
    // (4, 6, 2): a read at (3, 1, 2) becomes (7, 7, 4).
    json += std::string(i ? ", " : "") + "{\"frame\": " + std::to_string(reads[i].frame) +
            ", \"level\": 2, \"pos\": " + Json(glm::vec3(reads[i].pos + glm::ivec3(4, 6, 2))) +
            ", \"size\": " + Json(glm::vec3(reads[i].size)) + ", \"got\": \"" + answer.string() + "\"}";
  }
  const fs::path cases = mask.dir / "reads.json";
  TestSupport::WriteFileBytes(cases, json + "]}");
  EXPECT_EQ(Python("mask_box_model.py", "read " + TestSupport::ShellQuote(cases.string())), "ok 3");

  // As a data provider: only while the mask file holds blocks.
  EXPECT_TRUE(GetMaskOctreeDataProvider(&core).Valid());
  fs::remove(mask.File());
  EXPECT_FALSE(GetMaskOctreeDataProvider(&core).Valid());
  // The core and the project are given bare pointers to these locals, so both links are cut before
  // anything goes out of scope.
  core.SetCurrentProject(nullptr);
  project.SetROIManager(nullptr);
}

TEST(MaskOctreeRasterExtractor, AMaskFileOfAnotherBlockSizeReadsAsZerosWithAReport) {
  TestSupport::LogCapture log;
  // The layout still says 8 x 8 x 8, so only the file departs from what the project expects.
  MaskFixture fixture(OctreeLayout(), "blocksize");
  MaskOctreeRasterExtractor extractor(nullptr);
  const Raster got = extractor.GetCustomBlock(fixture.Project(), 0, 2, glm::vec3(0), glm::vec3(32));
  // This has to come first and stop the test: an invalid raster packs to an empty string, in which
  // the search for a non-zero byte would find nothing and pass.
  ASSERT_TRUE(got.Valid());
  const std::string bytes = Packed(got);
  EXPECT_EQ(bytes.find_first_not_of('\0'), std::string::npos) << "voxels of a misfit block were read";
  EXPECT_TRUE(log.Has("holds blocks of 12 x 8 x 8 voxels, the project needs 8 x 8 x 8; it is not read")) << log.Text();
}

}  // namespace
