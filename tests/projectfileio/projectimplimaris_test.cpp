// The Imaris back end against files written by h5py: its geometry against a
// Python model of the choice, every block of every path against numpy, the
// read queue, the cache's eviction order and its budget.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <list>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "imarisbackendfixture.h"
#include "platform/messagebox.h"
#include "projectfileio/readonlyblockcache.h"
#include "support/logcapture.h"

namespace {

namespace fs = std::filesystem;
using ImarisTesting::ImarisBackendTest;
using ImarisTesting::RecordedBoxes;
using ImarisTesting::RecordingReader;
using ImarisTesting::Vec;
using ProjectIO::ReadOnlyBlockCache;


// Looks at the entry's status only, so asking does not count as a use of the block. The eviction
// tests rely on this: a check through GetBlock would change the very order they are testing.
// Absent, loading and failed entries are not use stamps and give false.
bool Cached(ProjectIO::ProjectImplImaris& impl, int frame, int path) {
  return ReadOnlyBlockCache::IsUseStamp(impl.GetBlockStatus(frame, path));
}

TEST_F(ImarisBackendTest, GeometryFollowsTheModelOfItsRules) {
  for (const Json::Value& c : Manifest()["geometry"]) {
    SCOPED_TRACE(c.toStyledString());
    ProjectIO::ImarisGeometry geometry;
    std::string problem;
    // The byte limits for a block and for the quadtree choice come from each case, so small images
    // can reach rules that would otherwise need very large ones.
    ASSERT_TRUE(ProjectIO::ChooseImarisGeometry(Vec(c["size"]), c["levels"].asInt(), c["bytes"].asUInt64(), geometry,
                                                problem, c["blockBytes"].asUInt64(), c["quadtreeBytes"].asUInt64()))
        << problem;
    EXPECT_EQ(geometry.blockSize, Vec(c["block"]));
    EXPECT_EQ(geometry.treeK, c["k"].asInt());
    EXPECT_EQ(geometry.height, c["height"].asInt());
  }
}

// One side of zero or less is enough for a refusal, whichever axis it is on. The reason is
// returned in the problem text, of which only the telling part is compared.
TEST(ImarisGeometry, AnImageWithoutVoxelsOrLevelsIsRefused) {
  const struct {
    glm::ivec3 size;
    int levels;
    const char* problem;
  } cases[] = {
      {{0, 10, 10}, 2, "no voxel"},
      {{10, 10, 0}, 2, "no voxel"},
      {{10, -1, 10}, 2, "no voxel"},
      {{10, 10, 10}, 0, "no resolution level"},
  };
  for (const auto& c : cases) {
    ProjectIO::ImarisGeometry geometry;
    std::string problem;
    EXPECT_FALSE(ProjectIO::ChooseImarisGeometry(c.size, c.levels, 1, geometry, problem));
    EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
  }
}

TEST_F(ImarisBackendTest, EveryBlockOfEveryPathIsTheNumpyBlockOfItsLevel) {
  // The names cover both tree kinds, octree and quadtree, as well as a file with two channels.
  for (const char* name : {"oct1", "oct2", "quad", "twochannels"}) {
    SCOPED_TRACE(name);
    const Json::Value& file = File(name);
    const auto impl = Open(file);
    ASSERT_EQ(impl->GetStatus(), ProjectIO::PS_VALID);
    EXPECT_EQ(impl->GetBlockSize(), Vec(file["block"]));
    EXPECT_EQ(impl->GetTreeK(), file["k"].asInt());
    EXPECT_EQ(impl->GetPyramidHeight(), file["height"].asInt());
    EXPECT_EQ(impl->GetImageDimensions(), Vec(file["size"]));
    EXPECT_EQ(impl->GetFrameCount(), file["frames"].asInt());
    const glm::vec3 voxel = impl->GetVoxelSize();
    for (int a = 0; a < 3; ++a) EXPECT_FLOAT_EQ(voxel[a], file["voxel"][a].asFloat());
    // The root covers 2^height blocks a side (its whole depth in a quadtree).
    const int side = 1 << impl->GetPyramidHeight();
    const glm::ivec3 block = impl->GetBlockSize();
    // For "oct1" with height 2 and block (10, 9, 5) the side is 4 blocks and the extent (40, 36,
    // 20), which a scale of 2 turns into (80, 72, 40). A quadtree does not divide z, so its depth
    // is that of one block.
    const glm::vec3 extent(side * block.x, side * block.y, impl->GetTreeK() == 8 ? side * block.z : block.z);
    EXPECT_EQ(impl->GetProjectDimensions(glm::vec3(2.0f)), extent * 2.0f);

    const std::size_t bytes = impl->GetReader().GetDataSizeForBlock(block);
    for (const Json::Value& expected : file["blocks"]) {
      SCOPED_TRACE(expected.toStyledString());
      // The last argument false keeps these blocks out of the cache. The queue pass below depends
      // on that, because it expects every block to be missing at first.
      const Raster raster = impl->GetBlockSynchronous(expected["frame"].asInt(), expected["path"].asInt(),
                                                      impl->GetReserver().MakeReservation(bytes), false);
      ASSERT_TRUE(raster.Valid());
      EXPECT_EQ(raster.GetSize(), block);
      EXPECT_TRUE(PackedRows(raster) == Expected(expected));
      // Not added: the entry stays absent.
      EXPECT_EQ(impl->GetBlockStatus(expected["frame"].asInt(), expected["path"].asInt()),
                ReadOnlyBlockCache::k_absent);
    }
    // The same through the read queue.
    for (const Json::Value& expected : file["blocks"]) {
      // The first request only queues the read and returns an invalid raster. The data can be
      // fetched after Wait.
      EXPECT_FALSE(impl->GetBlock(expected["frame"].asInt(), expected["path"].asInt(), true).Valid());
    }
    impl->Wait();
    for (const Json::Value& expected : file["blocks"]) {
      SCOPED_TRACE(expected.toStyledString());
      // With the request flag false nothing can be queued, so a valid raster here must come from
      // the cache.
      const Raster raster = impl->GetBlock(expected["frame"].asInt(), expected["path"].asInt(), false);
      ASSERT_TRUE(raster.Valid());
      EXPECT_TRUE(PackedRows(raster) == Expected(expected));
    }
  }
}

TEST_F(ImarisBackendTest, RequestsQueueOneReadPerMissingBlock) {
  const Json::Value& file = File("oct1");
  // The reader counts its reads and can hold them back, which makes the queue's behaviour visible
  // from outside.
  auto reader = std::make_shared<RecordingReader>(file["path"].asString());
  const auto impl = Open(file, reader);
  ASSERT_EQ(impl->GetStatus(), ProjectIO::PS_VALID);

  // Without a request nothing is read and the entry stays absent.
  EXPECT_FALSE(impl->GetBlock(0, 3, false).Valid());
  impl->Wait();
  EXPECT_EQ(reader->reads.load(), 0);
  EXPECT_EQ(impl->GetBlockStatus(0, 3), ReadOnlyBlockCache::k_absent);

  // Two requests while the first read is held: one read.
  reader->Hold(true);
  // Without the hold the first read could finish before the second request, which would then be a
  // plain cache hit and prove nothing about duplicates.
  EXPECT_FALSE(impl->GetBlock(0, 3, true).Valid());
  EXPECT_EQ(impl->GetBlockStatus(0, 3), ReadOnlyBlockCache::k_loading);
  EXPECT_FALSE(impl->GetBlock(0, 3, true).Valid());
  reader->Hold(false);
  impl->Wait();
  EXPECT_EQ(reader->reads.load(), 1);
  // A request for a cached block is answered at once and adds no read.
  EXPECT_TRUE(impl->GetBlock(0, 3, true).Valid());
  EXPECT_EQ(reader->reads.load(), 1);

  // A block no longer needed is not read and can be asked for again.
  EXPECT_FALSE(impl->GetBlock(1, 5, true, [] { return false; }).Valid());
  // The predicate returns false, so the worker drops the job before it reaches the reader. The
  // entry has to go back to absent, because one left at k_loading would block the later request.
  impl->Wait();
  EXPECT_EQ(reader->reads.load(), 1);
  EXPECT_EQ(impl->GetBlockStatus(1, 5), ReadOnlyBlockCache::k_absent);
  EXPECT_FALSE(impl->GetBlock(1, 5, true).Valid());
  impl->Wait();
  EXPECT_EQ(reader->reads.load(), 2);
  EXPECT_TRUE(Cached(*impl, 1, 5));
}

TEST_F(ImarisBackendTest, AFailedReadIsMarkedFailedNotCachedAsData) {
  const Json::Value& file = File("oct1");
  auto reader = std::make_shared<RecordingReader>(file["path"].asString());
  const auto impl = Open(file, reader);
  // The flag is set after Open, so only block reads fail and the project itself is valid.
  reader->fail = true;
  EXPECT_FALSE(impl->GetBlock(0, 2, true).Valid());
  impl->Wait();
  // A failed entry has a state of its own. It is neither absent, which would invite a new request
  // each time, nor a use stamp, which would pass for data.
  EXPECT_EQ(impl->GetBlockStatus(0, 2), ReadOnlyBlockCache::k_failed);
  EXPECT_NE(impl->GetBlockReadFailure(0, 2).find(file["path"].asString()), std::string::npos);
  // GetBlock does not queue it again; the synchronous road tries again.
  EXPECT_FALSE(impl->GetBlock(0, 2, true).Valid());
  impl->Wait();
  // The second GetBlock added no read, so a block that cannot be read does not fill the queue
  // again and again.
  EXPECT_EQ(reader->reads.load(), 1);
  reader->fail = false;
  const std::size_t bytes = impl->GetReader().GetDataSizeForBlock(impl->GetBlockSize());
  // A synchronous read that succeeds replaces the failed state with a use stamp and clears the
  // stored failure text.
  EXPECT_TRUE(impl->GetBlockSynchronous(0, 2, impl->GetReserver().MakeReservation(bytes), true).Valid());
  EXPECT_TRUE(Cached(*impl, 0, 2));
  EXPECT_TRUE(impl->GetBlockReadFailure(0, 2).empty());
}

TEST_F(ImarisBackendTest, PositionsOutsideTheTreeAreReportedAndReadNothing) {
  const Json::Value& file = File("oct1");
  auto reader = std::make_shared<RecordingReader>(file["path"].asString());
  const auto impl = Open(file, reader);
  // An octree of height 2 has 1 + 8 + 64 = 73 blocks, so valid paths run from 0 to 72 and 73 is
  // the first one outside.
  const int perFrame = 73;  // height 2
  const std::size_t bytes = impl->GetReader().GetDataSizeForBlock(impl->GetBlockSize());
  // The file has frames 0 and 1, so frame 2 is the first one past the end. The negative values
  // test the lower bound of both indexes.
  for (const auto& [frame, path] : std::vector<std::pair<int, int>>{{0, perFrame}, {2, 0}, {-1, 0}, {0, -1}}) {
    RecordedBoxes boxes;
    EXPECT_FALSE(impl->GetBlock(frame, path, true).Valid());
    EXPECT_FALSE(impl->GetBlockSynchronous(frame, path, impl->GetReserver().MakeReservation(bytes), true).Valid());
    EXPECT_NE(boxes.Texts().find("Out of index."), std::string::npos) << frame << " " << path;
  }
  impl->Wait();
  // The positions are refused before any job is queued, so even after Wait the reader has not been
  // called.
  EXPECT_EQ(reader->reads.load(), 0);
}

TEST_F(ImarisBackendTest, EvictionTakesTheBlockUsedLongestAgo) {
  const Json::Value& file = File("oct1");
  const auto impl = Open(file);
  // With nothing cached there is no block to give up, and EvictBlock reports this by returning
  // false.
  EXPECT_FALSE(impl->EvictBlock());
  const std::size_t bytes = impl->GetReader().GetDataSizeForBlock(impl->GetBlockSize());
  for (const bool hitOnA : {true, false}) {
    SCOPED_TRACE(hitOnA);
    ASSERT_TRUE(impl->GetBlockSynchronous(0, 1, impl->GetReserver().MakeReservation(bytes), true).Valid());  // A
    ASSERT_TRUE(impl->GetBlockSynchronous(0, 2, impl->GetReserver().MakeReservation(bytes), true).Valid());  // B
    // Only this hit differs between the rounds. With it A is newer than B and B goes first.
    // Without it A is the older one and goes.
    if (hitOnA) EXPECT_TRUE(impl->GetBlock(0, 1, false).Valid());
    EXPECT_TRUE(impl->EvictBlock());
    EXPECT_EQ(Cached(*impl, 0, 1), hitOnA);
    EXPECT_EQ(Cached(*impl, 0, 2), !hitOnA);
    // The second eviction takes the remaining block and the third finds none, so the next round
    // starts with an empty cache.
    EXPECT_TRUE(impl->EvictBlock());
    EXPECT_FALSE(impl->EvictBlock());
  }
}

TEST_F(ImarisBackendTest, UnderAThreeBlockBudgetEvictionsFollowLastUse) {
  const Json::Value& file = File("oct1");
  const auto impl = Open(file);
  const std::size_t bytes = impl->GetReader().GetDataSizeForBlock(impl->GetBlockSize());
  // The budget is exactly three blocks, so storing a fourth needs an eviction.
  impl->SetMaxCacheSize(3 * bytes);
  // A model of least-recently-used order, front = used longest ago.
  std::list<int> model;
  // Applies one use to the back end and to the model, then compares them for all paths. A hit
  // moves the path to the back of the list. A miss on a full list drops the front, which must be
  // the block the back end evicts.
  const auto use = [&](int path) {
    const bool cached = std::find(model.begin(), model.end(), path) != model.end();
    if (cached) {
      EXPECT_TRUE(impl->GetBlock(0, path, false).Valid()) << path;
      model.remove(path);
    } else {
      if (model.size() == 3) model.pop_front();
      EXPECT_TRUE(impl->GetBlockSynchronous(0, path, impl->GetReserver().MakeReservation(bytes), true).Valid());
    }
    model.push_back(path);
    for (int p = 1; p <= 9; ++p) {
      EXPECT_EQ(Cached(*impl, 0, p), std::find(model.begin(), model.end(), p) != model.end())
          << "after using " << path << ", path " << p;
    }
  };
  // After 1, 2, 3, 1 the order is 2, 3, 1, so 4 pushes out 2 and 5 pushes out 3. The next 1 is a
  // hit and saves it when 6 comes, which removes 4. The run ends with 8, 6, 9 cached.
  for (const int path : {1, 2, 3, 1, 4, 5, 1, 6, 2, 7, 7, 8, 6, 9}) use(path);
  EXPECT_LE(impl->GetReserver().GetMemoryInUse(), 3 * bytes);
}

// The budget is 80 percent of the sum of memory held and memory free, for example (2 + 3) GiB *
// 0.8 = 4 GiB. The maximum is applied first and the minimum last, so 8 GiB with a maximum of 6 and
// a minimum of 7 becomes 6 and then 7.
TEST(ImarisCacheSize, EightyPercentOfHeldAndFreeWithinTheLimits) {
  constexpr std::uint64_t GiB = std::uint64_t{1} << 30;
  constexpr std::uint64_t TiB = std::uint64_t{1} << 40;
  const struct {
    std::uint64_t inUse, available, minimum, maximum, expected;
  } cases[] = {
      {0, 10 * GiB, 0, TiB, 8 * GiB},
      {2 * GiB, 3 * GiB, 0, TiB, 4 * GiB},
      {1000, 0, 0, TiB, 800},
      {0, 10 * GiB, 0, 5 * GiB, 5 * GiB},
      {0, 1 * GiB, 2 * GiB, TiB, 2 * GiB},
      // A minimum above the maximum wins.
      {0, 10 * GiB, 7 * GiB, 6 * GiB, 7 * GiB},
      // Sums near 2^64 do not wrap round to a small budget.
      {UINT64_MAX / 2, UINT64_MAX / 2, 0, UINT64_MAX, 14757395258967641291u},
  };
  for (const auto& c : cases) {
    // In the last case the sum is 2^64 - 2, and 80 times that does not fit in 64 bits. Dividing by
    // 100 first would not do either: it gives 14757395258967641280, which is 11 less than the
    // expected value.
    EXPECT_EQ(ReadOnlyBlockCache::ClampedCacheSize(c.inUse, c.available, c.minimum, c.maximum, 80), c.expected)
        << c.inUse << " " << c.available << " " << c.minimum << " " << c.maximum;
  }
}

TEST_F(ImarisBackendTest, AReadOnlyProjectAnswersAsOne) {
  const auto impl = Open(File("quad"));
  EXPECT_FALSE(impl->AddBlock(Raster(), 0, 0, MemoryReservation(), false));
  // The answer does not depend on the path: even 1 << 20 counts as existing.
  EXPECT_TRUE(impl->DoesBlockExist(0));
  EXPECT_TRUE(impl->DoesBlockExist(1 << 20));
  EXPECT_FALSE(impl->IsSigned());
  EXPECT_TRUE(impl->GetProjectHash().empty());
  EXPECT_EQ(impl->GetSWCTransform(), glm::mat4(1.0f));
  EXPECT_EQ(impl->GetStatus(), ProjectIO::PS_VALID);
  EXPECT_EQ(impl->GetMaxCacheSize(), std::uint64_t{1} << 40);
  // There is no separate project file, so the image file itself is given as the project path.
  EXPECT_EQ(impl->GetPathToVxgFile(), VF::Path(File("quad")["path"].asString()));
}

// The three names stand for a file that is not HDF5, one that does not exist and one cut to half
// its length. Each must end in PS_INVALID with a log entry, without an exception leaving Open or
// CreateIndex.
TEST_F(ImarisBackendTest, AFileTheReaderCannotUseLeavesTheProjectInvalid) {
  const fs::path folder = m_home.Path() / "broken";
  fs::create_directories(folder);
  TestSupport::WriteFileBytes(folder / "b.ims", "not an hdf5 file");
  // Cut short, its structure is refused before the library reads it here.
  const std::string whole = TestSupport::ReadFileBytes(File("quad")["path"].asString());
  TestSupport::WriteFileBytes(folder / "c.ims", whole.substr(0, whole.size() / 2));
  for (const char* name : {"b", "absent", "c"}) {
    TestSupport::LogCapture log;
    auto impl = std::make_shared<ProjectIO::ProjectImplImaris>();
    impl->SetPointer(impl);
    impl->InitMemoryReservation();
    impl->Open(folder, name);
    impl->CreateIndex();
    EXPECT_EQ(impl->GetStatus(), ProjectIO::PS_INVALID);
    EXPECT_TRUE(log.Has("cannot be opened as a project")) << log.Text();
    if (std::string(name) == "c") {
      EXPECT_TRUE(log.Has("its HDF5 structure is damaged")) << log.Text();
    }
    // Even a requested block on an invalid project must return an empty raster instead of reaching
    // for a reader.
    EXPECT_FALSE(impl->GetBlock(0, 0, true).Valid());
  }
}

// The last handle of a back end dropped while a read of it is queued: the
// job then holds the last share and the back end is destroyed on its own
// read worker.
TEST_F(ImarisBackendTest, ABackEndWhoseLastHandleIsAQueuedReadGoesOnItsWorker) {
  const Json::Value& file = File("oct1");
  for (int round = 0; round < 20; ++round) {
    auto reader = std::make_shared<RecordingReader>(file["path"].asString());
    auto impl = Open(file, reader);
    // The weak pointer watches the back end without keeping it alive. The test still owns the
    // reader, so releasing the hold after impl.reset() is valid.
    std::weak_ptr<ProjectIO::ProjectImplInterface> weak = impl;
    reader->Hold(true);
    // The two paths lie in 1 to 8 and 10 to 17, so they always differ and give two separate jobs.
    // While the first is held in the reader, the second waits in the queue.
    impl->GetBlock(0, 1 + round % 8, true);
    impl->GetBlock(0, 10 + round % 8, true);
    impl.reset();
    reader->Hold(false);
    // Destruction happens on another thread, so the test polls for it, at most 400 * 5 ms = 2
    // seconds. A worker that waited for itself to finish would show up here as a pointer that
    // never expires.
    for (int i = 0; i < 400 && !weak.expired(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(weak.expired());
  }
}

}  // namespace
