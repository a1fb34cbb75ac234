// The stand-alone mask file reader: finding the current experiment's file,
// its table, blocks by path and by point (with the climb past marked
// entries), and what damaged files do. Mask files come from the Python
// writer, which follows the container's byte tables, and from the engine's
// own writer in mask mode.
#include "projectfileio/maskoctreereader.h"

#include <gtest/gtest.h>
#include <leveldb/options.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memorymanagement/memoryreserver.h"
#include "maskfiles.h"
#include "projectfileio/project.h"
#include "projectimpltestdouble.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

using TestSupport::TempDir;

// A project that answers the geometry the reader asks for, with a memory
// budget of its own.
class ReaderProject : public BareImpl {
 public:
  ReaderProject() : m_reserver([] {}, [] {}) { m_reserver.SetCacheSize(256u << 20); }
  MemoryReserver GetReserver() override { return m_reserver; }
  int GetTreeK() override { return treeK; }
  int treeK = 8;

 private:
  MemoryReserver m_reserver;
};

struct ReaderFixture {
  explicit ReaderFixture(glm::ivec3 block, int levels, int k = 8) : impl(std::make_shared<ReaderProject>()) {
    impl->Bind("vol", dir.Path());
    impl->blockSize = block;
    impl->pyramidHeight = levels;
    impl->treeK = k;
  }
  void Init(MaskOctreeReader& reader, int frames = 1) {
    reader.Init(ProjectIO::Project(impl), ProjectIO::UINT16, ProjectIO::SingleChannel, impl->blockSize, frames,
                impl->pyramidHeight);
  }
  // A metadata database whose current experiment is `experiment`.
  void SelectExperiment(const std::string& experiment) {
    if (!impl->GetDBAccessor().IsOpen()) {
      impl->SetDatabaseFolder(dir / "meta");
      leveldb::Options options;
      options.create_if_missing = true;
      ASSERT_TRUE(impl->InitDB(options));
    }
    ProjectIO::DBAccessor accessor = impl->GetDBAccessor();
    accessor.AddDirectory(experiment);
    accessor.SetExperiment(experiment);
    ASSERT_EQ(impl->GetCurrentExperiment(), experiment);
  }
  std::uint64_t MemoryInUse() { return impl->GetReserver().GetMemoryInUse(); }

  TempDir dir;
  std::shared_ptr<ReaderProject> impl;
};

MemoryReservation Reserve(ReaderFixture& fixture, std::size_t bytes) {
  return fixture.impl->GetReserver().MakeReservation(bytes);
}

const std::vector<std::uint16_t> k_idsA{7, 3, 7, 0, 65535};
const std::vector<std::uint16_t> k_idsB{11, 12, 13};
const std::vector<std::uint16_t> k_idsC{0, 0, 40000};

// The examples of 64-voxel blocks in a tree of height 3 (branching 8), and
// of branching 4 (z does not split).
struct GeometryCase {
  int k;
  int levels;
  int level;
  glm::vec3 point;
  int levelIndex;  // GetLevelIndexByPoint: wraps outside the level
  int path;        // GetBlockByPoint: clamps outside the level
  glm::vec3 corner;
};

TEST(MaskOctreeReader, PointsFindTheirBlockIndexPathAndCorner) {
  const GeometryCase cases[] = {
      {8, 3, 1, {300, 10, 10}, 1, 2, {256, 0, 0}},
      {8, 3, 1, {10, 300, 300}, 6, 7, {0, 256, 256}},
      {8, 3, 2, {300, 10, 10}, 8, 17, {256, 0, 0}},
      {8, 3, 3, {300, 10, 10}, 64, 137, {256, 0, 0}},
      {8, 3, 0, {300, 900, 10}, 0, 0, {0, 0, 0}},
      // Below 0: the remainder keeps its sign; the point lands in cell 0.
      {8, 3, 1, {-5, 10, 10}, -1, 1, {0, 0, 0}},
      // Cell 6 of a level of two cells: bit 0 of 6 for the index, the last
      // cell for the block.
      {8, 3, 1, {1600, 10, 10}, 0, 2, {256, 0, 0}},
      // Cell (1, 3, 5) of a level of four cells per axis.
      {8, 3, 2, {130, 390, 700}, 23, 64, {128, 384, 384}},
      // The index adds bit 0 of the z cell whatever the branching; the block
      // does not look at z.
      {4, 2, 1, {130, 10, 999}, 5, 2, {128, 0, 0}},
      {4, 2, 2, {70, 200, 0}, 11, 16, {64, 192, 0}},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE("k " + std::to_string(c.k) + " level " + std::to_string(c.level) + " point " +
                 MaskOracle::Json(glm::ivec3(c.point)));
    ReaderFixture fixture({64, 64, 64}, c.levels, c.k);
    MaskOracle::File file;
    file.out = fixture.dir / "vol.vxk";
    file.block = {64, 64, 64};
    file.levels = c.levels;
    MaskOracle::Write(file);
    MaskOctreeReader reader;
    fixture.Init(reader);

    EXPECT_EQ(reader.GetLevelIndexByPoint(0, c.level, c.point), c.levelIndex);
    int level = c.level;
    const MaskBlock block = reader.GetBlockByPoint(0, level, c.point);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(block.path, c.path);
    EXPECT_EQ(block.offset, c.corner);
    EXPECT_EQ(block.timepoint, 0);
    EXPECT_FALSE(block.raster.Valid());
    const int firstOfLevel =
        c.level == 0 ? 0 : (c.k == 8 ? (1 << (3 * c.level)) - 1 : (1 << (2 * c.level)) - 1) / (c.k - 1);
    EXPECT_EQ(reader.GetBlockOffset(0, c.level, c.path - firstOfLevel), c.corner);
  }
}

TEST(MaskOctreeReader, MissingMaskFileLeavesNoBlocksWithoutAReport) {
  ReaderFixture fixture({8, 8, 8}, 2);
  TestSupport::LogCapture log;
  MaskOctreeReader reader;
  fixture.Init(reader);
  EXPECT_FALSE(reader.GetHasBlocks());
  int level = 2;
  const MaskBlock block = reader.GetBlockByPoint(0, level, glm::vec3(20, 20, 20));
  EXPECT_FALSE(block.raster.Valid());
  EXPECT_EQ(block.offset, glm::vec3(0, 0, 0));
  EXPECT_EQ(block.path, 0);
  EXPECT_EQ(block.timepoint, 0);
  EXPECT_FALSE(reader.DoesBlockExist(0, 0));
  EXPECT_EQ(log.Text(), "");
}

TEST(MaskOctreeReader, ReadsTheMaskFileOfTheProjectsCurrentExperiment) {
  struct Case {
    const char* experiment;
    const char* file;
  };
  const Case cases[] = {{"default", "vol.vxk"}, {"exp1", "vol_exp1.vxk"}, {"Default", "vol_Default.vxk"}};
  ReaderFixture fixture({4, 4, 4}, 1);
  const std::vector<std::uint16_t>* ids[] = {&k_idsA, &k_idsB, &k_idsC};
  for (int i = 0; i < 3; ++i) {
    MaskOracle::File file;
    file.out = fixture.dir / cases[i].file;
    file.records = {{0, 0, *ids[i], ""}};
    MaskOracle::Write(file);
  }
  for (int i = 0; i < 3; ++i) {
    SCOPED_TRACE(cases[i].experiment);
    fixture.SelectExperiment(cases[i].experiment);
    MaskOctreeReader reader;
    fixture.Init(reader);
    EXPECT_TRUE(reader.GetHasBlocks());
    EXPECT_TRUE(MaskOracle::HoldsIds(reader.GetBlock(0, 0, Reserve(fixture, 1024)), {4, 4, 4}, *ids[i]));
  }
  // Without a database the current experiment is "default".
  ReaderFixture bare({4, 4, 4}, 1);
  MaskOracle::File file;
  file.out = bare.dir / "vol.vxk";
  file.records = {{0, 0, k_idsB, ""}};
  MaskOracle::Write(file);
  MaskOctreeReader reader;
  bare.Init(reader);
  EXPECT_TRUE(MaskOracle::HoldsIds(reader.GetBlock(0, 0, Reserve(bare, 1024)), {4, 4, 4}, k_idsB));
}

TEST(MaskOctreeReader, BlocksOfABlockSizeNotMadeOfFoursComePadded) {
  // Mask files hold the block size raised to whole groups of four voxels.
  ReaderFixture fixture({6, 5, 7}, 1);
  MaskOracle::File file;
  file.out = fixture.dir / "vol.vxk";
  file.block = {8, 8, 8};
  file.frames = 2;
  file.records = {{0, 0, k_idsA, ""}, {1, 4, k_idsB, ""}};
  MaskOracle::Write(file);
  MaskOctreeReader reader;
  fixture.Init(reader, 2);
  ASSERT_TRUE(reader.GetHasBlocks());
  {
    const Raster root = reader.GetBlock(0, 0, Reserve(fixture, 2048));
    EXPECT_TRUE(MaskOracle::HoldsIds(root, {8, 8, 8}, k_idsA));
    EXPECT_EQ(fixture.MemoryInUse(), root.GetDataSize());
  }
  EXPECT_EQ(fixture.MemoryInUse(), 0u);
  // The corners follow the project's own block size.
  int level = 1;
  const MaskBlock block = reader.GetBlockByPoint(1, level, glm::vec3(1, 6, 8));
  EXPECT_EQ(block.path, 7);
  EXPECT_EQ(block.offset, glm::vec3(0, 5, 7));
  EXPECT_FALSE(block.raster.Valid());
  const MaskBlock stored = reader.GetBlockByPoint(1, level, glm::vec3(1, 6, 1));
  EXPECT_EQ(stored.path, 3);
  EXPECT_FALSE(stored.raster.Valid());
  const MaskBlock four = reader.GetBlockByPoint(1, level, glm::vec3(6, 1, 8));
  EXPECT_EQ(four.path, 6);
  const MaskBlock upper = reader.GetBlockByPoint(1, level, glm::vec3(6, 6, 1));
  EXPECT_EQ(upper.path, 4);
  EXPECT_EQ(upper.offset, glm::vec3(6, 5, 0));
  EXPECT_EQ(upper.timepoint, 1);
  EXPECT_TRUE(MaskOracle::HoldsIds(upper.raster, {8, 8, 8}, k_idsB));
}

TEST(MaskOctreeReader, EntriesWithoutARecordGiveEmptyBlocks) {
  ReaderFixture fixture({4, 4, 4}, 1);
  MaskOracle::File file;
  file.out = fixture.dir / "vol.vxk";
  file.records = {{0, 0, k_idsA, ""}};
  file.extra = "\"entries\": {\"1\": 0, \"2\": 1, \"3\": 4096, \"4\": 4097}";
  MaskOracle::Write(file);
  MaskOctreeReader reader;
  fixture.Init(reader);

  const bool exists[] = {true, false, false, true, true, false};
  for (int path = 0; path < 6; ++path) EXPECT_EQ(reader.DoesBlockExist(0, path), exists[path]) << path;
  // Outside the table.
  EXPECT_FALSE(reader.DoesBlockExist(0, 1 << 20));
  EXPECT_FALSE(reader.DoesBlockExist(7, 0));
  EXPECT_FALSE(reader.DoesBlockExist(-1, 0));

  struct Case {
    glm::vec3 point;
    int level;  // after the call
    int path;
    bool holdsRoot;
  };
  const Case cases[] = {
      {{1, 1, 1}, 1, 1, false},  // entry 0: no record, no climb
      {{5, 1, 1}, 0, 0, true},   // entry 1: marked without a record
      {{5, 5, 1}, 0, 0, true},   // marked record
      {{1, 5, 1}, 1, 3, false},  // a record the file does not hold
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("point " + MaskOracle::Json(glm::ivec3(c.point)));
    int level = 1;
    const MaskBlock block = reader.GetBlockByPoint(0, level, c.point);
    EXPECT_EQ(level, c.level);
    EXPECT_EQ(block.path, c.path);
    EXPECT_EQ(MaskOracle::HoldsIds(block.raster, {4, 4, 4}, k_idsA), c.holdsRoot);
  }
  TestSupport::LogCapture log;
  EXPECT_FALSE(reader.GetBlock(0, 2, Reserve(fixture, 1024)).Valid());
  EXPECT_TRUE(log.Has("Failed to read block 0"));
  EXPECT_FALSE(reader.GetBlock(0, 3, Reserve(fixture, 1024)).Valid());
  EXPECT_TRUE(log.Has("Failed to read block 4096"));
  EXPECT_EQ(fixture.MemoryInUse(), 0u);
}

TEST(MaskOctreeReader, MarkedBlocksAreStoodInForByTheirNearestUnmarkedAncestor) {
  // Height 3, blocks of 4: point (20, 1, 1) lies in path 138 at level 3,
  // path 17 at level 2 and path 2 at level 1.
  ReaderFixture fixture({4, 4, 4}, 3);
  MaskOracle::File file;
  file.out = fixture.dir / "vol.vxk";
  file.levels = 3;
  file.records = {{0, 0, k_idsC, ""},
                  {0, 2, k_idsA, ""},
                  {0, 17, k_idsB, "\"mark\": true"},
                  {0, 10, k_idsB, ""},
                  {0, 82, k_idsC, "\"mark\": true"}};
  file.extra = "\"entries\": {\"138\": 1}";
  MaskOracle::Write(file);
  MaskOctreeReader reader;
  fixture.Init(reader);

  struct Case {
    glm::vec3 point;
    int level;
    int expectedLevel;
    int path;
    glm::vec3 corner;
    const std::vector<std::uint16_t>* ids;
  };
  const Case cases[] = {
      // Two marked levels: 138 (no record) and 17 (a record) give way to 2.
      {{20, 1, 1}, 3, 1, 2, {16, 0, 0}, &k_idsA},
      // 82 is marked, its parent 10 is not.
      {{13, 1, 1}, 3, 2, 10, {8, 0, 0}, &k_idsB},
      {{13, 1, 1}, 2, 2, 10, {8, 0, 0}, &k_idsB},
      // An unmarked block without a record ends the climb empty.
      {{1, 5, 1}, 3, 3, 75, {0, 4, 0}, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("point " + MaskOracle::Json(glm::ivec3(c.point)) + " level " + std::to_string(c.level));
    int level = c.level;
    const MaskBlock block = reader.GetBlockByPoint(0, level, c.point);
    EXPECT_EQ(level, c.expectedLevel);
    EXPECT_EQ(block.path, c.path);
    EXPECT_EQ(block.offset, c.corner);
    if (c.ids) {
      EXPECT_TRUE(MaskOracle::HoldsIds(block.raster, {4, 4, 4}, *c.ids));
    } else {
      EXPECT_FALSE(block.raster.Valid());
    }
  }
}

TEST(MaskOctreeReader, MarkedRootEndsTheClimb) {
  // The root has no parent: a marked root is read as it is, and a marked
  // root without a record gives an empty block, instead of climbing for ever.
  struct Case {
    const char* name;
    std::string rootExtra;
    std::string entries;
    bool holdsRoot;
  };
  const Case cases[] = {
      {"marked root with a record", "\"mark\": true", "", true},
      {"marked root without a record", "", "\"entries\": {\"0\": 1}", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderFixture fixture({4, 4, 4}, 2);
    MaskOracle::File file;
    file.out = fixture.dir / "vol.vxk";
    file.levels = 2;
    file.records = {{0, 0, k_idsA, c.rootExtra}, {0, 1, k_idsB, "\"mark\": true"}, {0, 9, k_idsC, "\"mark\": true"}};
    file.extra = c.entries;
    MaskOracle::Write(file);
    MaskOctreeReader reader;
    fixture.Init(reader);
    int level = 2;
    const MaskBlock block = reader.GetBlockByPoint(0, level, glm::vec3(1, 1, 1));
    EXPECT_EQ(level, 0);
    EXPECT_EQ(block.path, 0);
    EXPECT_EQ(MaskOracle::HoldsIds(block.raster, {4, 4, 4}, k_idsA), c.holdsRoot);
    EXPECT_EQ(reader.GetHasBlocks(), true);
  }
}

TEST(MaskOctreeReader, DamagedRecordsAreReportedAndBoundedByTheFile) {
  struct Case {
    const char* name;
    std::string extra;
    bool returned;
    bool readFails;
    const char* report;
  };
  const Case cases[] = {
      {"header names another path", "\"header_path\": 5", true, false, "Block path 3 is not valid"},
      {"header names another time point", "\"header_frame\": 1", true, false, "Time point 0 is not valid"},
      {"body shorter than a block", "\"block\": [4, 4, 2]", false, false, "Got invalid raster block"},
      {"size beyond the file", "\"declared_size\": 536870912", false, true, "more than the file holds"},
      {"size below 1", "\"declared_size\": 0", false, true, "bad block size 0"},
      {"end marker missing", "\"end_marker\": 0", false, true, "Failed to read block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderFixture fixture({4, 4, 4}, 1);
    MaskOracle::File file;
    file.out = fixture.dir / "vol.vxk";
    file.records = {{0, 0, k_idsA, ""}, {0, 3, k_idsB, c.extra}};
    const auto offsets = MaskOracle::Write(file);
    MaskOctreeReader reader;
    fixture.Init(reader);
    TestSupport::LogCapture log;
    {
      const Raster raster = reader.GetBlock(0, 3, Reserve(fixture, 1024));
      EXPECT_EQ(raster.Valid(), c.returned);
      if (c.returned) {
        EXPECT_TRUE(MaskOracle::HoldsIds(raster, {4, 4, 4}, k_idsB));
      }
      EXPECT_TRUE(log.Has(c.report)) << log.Text();
      EXPECT_EQ(log.Has("Failed to read block " + std::to_string(offsets.at({0, 3}))), c.readFails) << log.Text();
    }
    EXPECT_EQ(fixture.MemoryInUse(), 0u);
    // The file position was put back: the next read is whole.
    EXPECT_TRUE(MaskOracle::HoldsIds(reader.GetBlock(0, 0, Reserve(fixture, 1024)), {4, 4, 4}, k_idsA));
  }
}

TEST(MaskOctreeReader, BrokenFilesLeaveNoBlocksWithAReport) {
  struct Case {
    const char* name;
    // Changes the bytes of a good file.
    std::string (*damage)(std::string);
  };
  const Case cases[] = {
      {"unfinished", [](std::string bytes) { return bytes.substr(0, bytes.size() - 4); }},
      {"shorter than its headers", [](std::string bytes) { return bytes.substr(0, 20); }},
      {"table offset beyond the file",
       [](std::string bytes) {
         const std::uint64_t huge = std::uint64_t{1} << 60;
         bytes.replace(bytes.size() - 12, 8, reinterpret_cast<const char*>(&huge), 8);
         return bytes;
       }},
      {"table count larger than the file",
       [](std::string bytes) {
         std::uint64_t tableOffset = 0;
         std::memcpy(&tableOffset, bytes.data() + bytes.size() - 12, 8);
         const std::int32_t count = 1 << 28;
         bytes.replace(tableOffset, 4, reinterpret_cast<const char*>(&count), 4);
         bytes.replace(tableOffset + 8, 4, reinterpret_cast<const char*>(&count), 4);
         return bytes;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReaderFixture fixture({4, 4, 4}, 1);
    MaskOracle::File file;
    file.out = fixture.dir / "vol.vxk";
    file.records = {{0, 0, k_idsA, ""}};
    MaskOracle::Write(file);
    TestSupport::WriteFileBytes(file.out, c.damage(TestSupport::ReadFileBytes(file.out)));
    TestSupport::LogCapture log;
    MaskOctreeReader reader;
    fixture.Init(reader);
    EXPECT_FALSE(reader.GetHasBlocks());
    EXPECT_TRUE(log.Has("Vxk file is broken.")) << log.Text();
    EXPECT_FALSE(reader.DoesBlockExist(0, 0));
    reader.RefreshIndex();
    EXPECT_FALSE(reader.DoesBlockExist(0, 0));
  }
}

TEST(MaskOctreeReader, RefreshIndexSeesBlocksAppendedAfterInit) {
  ReaderFixture fixture({4, 4, 4}, 1);
  MaskOracle::File file;
  file.out = fixture.dir / "vol.vxk";
  file.records = {{0, 0, k_idsA, ""}};
  MaskOracle::Write(file);
  MaskOctreeReader reader;
  fixture.Init(reader);
  ASSERT_TRUE(reader.GetHasBlocks());
  EXPECT_FALSE(reader.DoesBlockExist(0, 5));

  // The writer appends a block and a new table behind the old records.
  file.records.push_back({0, 5, k_idsB, ""});
  MaskOracle::Write(file);
  reader.RefreshIndex();
  EXPECT_TRUE(reader.DoesBlockExist(0, 5));
  EXPECT_TRUE(MaskOracle::HoldsIds(reader.GetBlock(0, 5, Reserve(fixture, 1024)), {4, 4, 4}, k_idsB));

  // A writer caught between block and table: the old table stays.
  file.records.push_back({0, 6, k_idsC, ""});
  file.extra = "\"tail\": \"none\"";
  MaskOracle::Write(file);
  TestSupport::LogCapture log;
  reader.RefreshIndex();
  EXPECT_TRUE(log.Has("Vxk file is broken."));
  EXPECT_TRUE(reader.DoesBlockExist(0, 5));
  EXPECT_FALSE(reader.DoesBlockExist(0, 6));
  EXPECT_TRUE(reader.GetHasBlocks());
}

TEST(MaskOctreeReader, ReadsAMaskFileWrittenByTheEngine) {
  ReaderFixture fixture({8, 8, 8}, 1);
  MaskOracle::WriteWithEngine(fixture.dir.Path(), "vol.vxk", {8, 8, 8}, 1, {{0, k_idsA}, {3, k_idsB}, {8, k_idsC}});
  // The independent reader finds the records where the table says.
  const auto entries = MaskOracle::ListEntries(fixture.dir / "vol.vxk");
  EXPECT_EQ(entries.size(), 3u);
  EXPECT_TRUE(entries.count(0) && entries.count(3) && entries.count(8));

  MaskOctreeReader reader;
  fixture.Init(reader);
  ASSERT_TRUE(reader.GetHasBlocks());
  EXPECT_TRUE(MaskOracle::HoldsIds(reader.GetBlock(0, 0, Reserve(fixture, 4096)), {8, 8, 8}, k_idsA));
  EXPECT_TRUE(MaskOracle::HoldsIds(reader.GetBlock(0, 3, Reserve(fixture, 4096)), {8, 8, 8}, k_idsB));
  int level = 1;
  const MaskBlock block = reader.GetBlockByPoint(0, level, glm::vec3(9, 9, 9));
  EXPECT_EQ(block.path, 8);
  EXPECT_EQ(block.offset, glm::vec3(8, 8, 8));
  EXPECT_TRUE(MaskOracle::HoldsIds(block.raster, {8, 8, 8}, k_idsC));
}

}  // namespace
