// Mask blocks of the native back end: the experiment's mask file, the mask
// ids of its root block, and the three mask reads (asynchronous, combined
// with the image block, synchronous) through the mask half of the block
// cache. Volumes are written by the engine; mask files by the independent
// Python writer, or by the engine in mask mode with the Python lister
// giving their offsets.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "maskfiles.h"
#include "projectfileio/project.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectiotypes.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "countingpredicate.h"

namespace {

using ProjectIO::ProjectImplStandard;
using TestSupport::TempDir;
using ImplPtr = std::shared_ptr<ProjectImplStandard>;

// A 16 x 16 x 16 block of 16-bit voxels takes 16 * 2 * 16 * 16 = 8192 bytes. A mask holds one
// 16-bit id per voxel, so it has the same size as long as each side is a multiple of four. Tests
// with another block size must work out their own sizes.
const glm::ivec3 k_blockSize{16, 16, 16};
constexpr std::size_t k_blockBytes = 16 * 2 * 16 * 16;
constexpr std::size_t k_maskBytes = k_blockBytes;
constexpr int k_frames = 2;
constexpr int k_blocksPerFrame = 9;
const char* const k_name = "vol";

// The id lists cover the cases the root listing must handle: a repeated id (7), ids out of order,
// the background value 0 and the largest 16-bit value 65535. k_idsC has a single nonzero id, and
// k_blank describes a mask of zeros.
const std::vector<std::uint16_t> k_idsA{7, 3, 7, 0, 65535};
const std::vector<std::uint16_t> k_idsB{11, 12, 13};
const std::vector<std::uint16_t> k_idsC{0, 0, 40000};
const std::vector<std::uint16_t> k_blank{0};

// The seed differs for each block of the test volume: frame 0 path 0 gives 1, frame 1 path 4 gives
// 1005. A block served for the wrong frame or path therefore fails the comparison. Seeds would
// start to repeat if a frame had more than 1000 paths.
std::string Content(int frame, int path, std::size_t bytes) {
  return TestSupport::PseudoRandomBytes(bytes, 1000 * static_cast<std::uint64_t>(frame) + path + 1);
}

// An invalid raster becomes an empty string, so comparing a missing block with its expected
// content fails the check instead of reading through a raster without data.
std::string Bytes(const Raster& raster) {
  if (!raster.Valid()) return std::string();
  return std::string(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize());
}

// The store is handed a shared pointer to itself, so it has to be created as a shared object. The
// reservation set-up follows at once, because every caller goes on to take reservations from its
// reserver.
ImplPtr MakeImpl() {
  auto impl = std::make_shared<ProjectImplStandard>();
  impl->SetPointer(impl);
  impl->InitMemoryReservation();
  return impl;
}

// "<folder>/vol.vxg" with every block of every frame.
void WriteVolume(const std::filesystem::path& folder, glm::ivec3 blockSize = k_blockSize, int frames = k_frames) {
  // A separate store object does the writing; OpenStore later builds a fresh one. What the tests
  // read therefore comes from the files and not from blocks left in the writer's cache.
  ImplPtr impl = MakeImpl();
  impl->SetPaths(folder, k_name);
  // A failed ASSERT leaves only this helper, which is why it returns void. The calling test
  // carries on, with the failure recorded.
  ASSERT_TRUE(impl->OpenVolumeFile(VF::IFile::FILE_APPEND_PLUS));
  impl->Init(ProjectIO::UINT16, ProjectIO::SingleChannel, blockSize, frames, 1);
  for (int frame = 0; frame < frames; ++frame) {
    for (int path = 0; path < k_blocksPerFrame; ++path) {
      Raster raster = Raster::ConstructEmpty(Raster::R16, blockSize);
      // The byte count comes from the raster, so the copy fits any block size: 6 x 5 x 7 voxels
      // give 420 bytes instead of 8192.
      const std::string bytes = Content(frame, path, raster.GetDataSize());
      std::memcpy(raster.GetData(), bytes.data(), bytes.size());
      EXPECT_TRUE(
          impl->AddBlock(raster, frame, path, impl->GetReserver().MakeReservation(raster.GetDataSize()), false));
    }
  }
  // The status reaches PS_CONVERSION_DONE only once the conversion is finalized, so this has to
  // come after the last AddBlock.
  impl->FinalizeConversion();
  ASSERT_EQ(impl->GetStatus(), ProjectIO::PS_CONVERSION_DONE);
}

// The volume opened for reading, its mask file that of "default".
ImplPtr OpenStore(const std::filesystem::path& folder) {
  ImplPtr impl = MakeImpl();
  impl->SetPaths(folder, k_name);
  // This function returns a value, so it cannot use the ASSERT macros. A failed open is recorded
  // and the remaining steps still run.
  EXPECT_TRUE(impl->OpenVolumeFile(VF::IFile::FILE_READ_UPDATE));
  impl->CreateIndex();
  EXPECT_EQ(impl->GetStatus(), ProjectIO::PS_VALID);
  // "default" stands for the mask file without a suffix, here vol.vxk, which is the name the
  // fixture writes.
  impl->SetPathToVxkFile("default");
  return impl;
}

// A project folder with a volume and the default mask file of `records`.
struct Fixture {
  // The volume and the mask file are both on disk before the store is opened. The `extra` given
  // here applies to the mask file as a whole, such as its entry table or its tail, while the one
  // inside a record alters that record alone.
  explicit Fixture(std::vector<MaskOracle::Record> records, std::string extra = std::string()) {
    WriteVolume(dir.Path());
    MaskOracle::File file;
    file.out = dir / "vol.vxk";
    file.block = k_blockSize;
    file.frames = k_frames;
    file.records = std::move(records);
    file.extra = std::move(extra);
    offsets = MaskOracle::Write(file);
    impl = OpenStore(dir.Path());
  }
  // Asking for a frame and path that have no record throws std::out_of_range, so a mistake in a
  // test shows up here and is not taken for a blank mask with offset 0.
  std::uint64_t Offset(int frame, int path) const { return offsets.at({frame, path}); }
  MemoryReservation Reserve(std::size_t bytes) { return impl->GetReserver().MakeReservation(bytes); }
  void Wait() {
    impl->Wait();
    impl->Wait();
  }

  // Members are destroyed in reverse order, so the store declared last lets go of its files before
  // the directory is removed. Keep `dir` first; the constructor body also needs it to exist
  // already.
  TempDir dir;
  std::map<std::pair<int, int>, std::uint64_t> offsets;
  ImplPtr impl;
};

// Only the exact word "default" gives the bare volume name. Any other text is appended after an
// underscore as it stands, so a capital letter or a trailing space already names a different file.
TEST(ProjectImplStandardMask, MaskFileIsNamedAfterTheVolumeAndTheExperiment) {
  TempDir dir;
  ImplPtr impl = MakeImpl();
  impl->SetPaths(dir.Path(), "brain");
  // The expected folder is taken from the store's own volume path, so the comparison does not
  // depend on how the temporary directory is spelled.
  const std::filesystem::path folder = impl->GetPathToVxgFile().parent_path();
  struct Case {
    const char* experiment;
    const char* file;
  };
  for (const Case& c : {Case{"default", "brain.vxk"}, Case{"exp2", "brain_exp2.vxk"},
                        Case{"Default", "brain_Default.vxk"}, Case{"default ", "brain_default .vxk"}}) {
    SCOPED_TRACE(c.experiment);
    impl->SetPathToVxkFile(c.experiment);
    EXPECT_EQ(impl->GetPathToVxkFile(), folder / c.file);
    EXPECT_EQ(ProjectIO::Project(impl).GetPathToVxkFile(), folder / c.file);
  }
}

TEST(ProjectImplStandardMask, MaskIdsOfTheRootBlockAreListedOnceInAscendingOrder) {
  // The root is path 0 of frame 0. The ids of path 3 (11, 12, 13) and of frame 1 (40000) must not
  // turn up in the list, which shows that neither other blocks nor other time points are searched.
  Fixture project({{0, 0, k_idsA, ""}, {0, 3, k_idsB, ""}, {1, 0, k_idsC, ""}});
  MaskOracle::File other;
  other.out = project.dir / "vol_exp2.vxk";
  other.block = k_blockSize;
  other.records = {{0, 0, {9, 0, 2, 9}, ""}};
  MaskOracle::Write(other);
  const std::filesystem::path folder = project.impl->GetPathToVxgFile().parent_path();

  // The stored ids 7, 3, 7, 0, 65535 become 3, 7, 65535: sorted, without the repeat and without 0,
  // which marks voxels that belong to no mask.
  EXPECT_EQ(project.impl->GetAllMaskIDs(""), (std::vector<std::uint16_t>{3, 7, 65535}));
  EXPECT_EQ(project.impl->GetPathToVxkFile(), folder / "vol.vxk");
  // The suffix chooses the file, and the store's mask reads follow it.
  EXPECT_EQ(ProjectIO::Project(project.impl).GetAllMaskIDs("_exp2"), (std::vector<std::uint16_t>{2, 9}));
  EXPECT_EQ(project.impl->GetPathToVxkFile(), folder / "vol_exp2.vxk");
  EXPECT_EQ(project.impl->GetAllMaskIDs(""), (std::vector<std::uint16_t>{3, 7, 65535}));
  EXPECT_EQ(project.impl->GetPathToVxkFile(), folder / "vol.vxk");
  // A suffix whose file does not exist gives an empty list, yet the store's mask path still moves
  // to that name. A caller that wants the earlier file back has to set it again, as is done below.
  EXPECT_TRUE(project.impl->GetAllMaskIDs("_none").empty());
  EXPECT_EQ(project.impl->GetPathToVxkFile(), folder / "vol_none.vxk");

  // A root cached from one experiment's file is not taken for another's.
  project.impl->SetPathToVxkFile("default");
  // Passing true puts the root of vol.vxk in the cache. If the listing took its ids from there,
  // the last check would see 3, 7, 65535 instead of the 2 and 9 of the other file.
  const Raster cachedRoot =
      project.impl->GetMaskBlockSynchronous(0, project.Offset(0, 0), project.Reserve(2 * k_maskBytes), true);
  ASSERT_TRUE(MaskOracle::HoldsIds(cachedRoot, k_blockSize, k_idsA));
  EXPECT_EQ(project.impl->GetAllMaskIDs("_exp2"), (std::vector<std::uint16_t>{2, 9}));
}

TEST(ProjectImplStandardMask, MaskFilesWithoutAReadableRootListNoIds) {
  struct Case {
    const char* name;
    std::vector<MaskOracle::Record> records;
    std::string extra;
    std::vector<std::uint16_t> ids;
  };
  // Only the first case has a root that can be listed; its mark does not get in the way. Entry 1
  // is an offset with nothing but the lowest bit set, which means blank just as 0 does. The
  // shortened block holds a quarter of the voxels a root needs and is refused as a whole, not
  // listed in part.
  const Case cases[] = {
      {"marked root with a record", {{0, 0, k_idsB, "\"mark\": true"}}, "", {11, 12, 13}},
      {"blank root", {{0, 0, k_blank, ""}}, "", {}},
      {"no root record", {{0, 3, k_idsB, ""}}, "", {}},
      {"root entry 1", {{0, 0, k_idsB, ""}}, "\"entries\": {\"0\": 1}", {}},
      {"root entry not at a record", {{0, 0, k_idsB, ""}}, "\"entries\": {\"0\": 40}", {}},
      {"root size beyond the file", {{0, 0, k_idsB, "\"declared_size\": 1073741824"}}, "", {}},
      {"root shorter than a block", {{0, 0, k_idsB, "\"block\": [16, 16, 4]"}}, "", {}},
      {"unfinished file", {{0, 0, k_idsB, ""}}, "\"tail\": \"none\"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture project(c.records, c.extra);
    EXPECT_EQ(project.impl->GetAllMaskIDs(""), c.ids);
    // Listing leaves nothing reserved, whether the root was read, was blank or was refused.
    EXPECT_EQ(project.impl->GetReserver().GetMemoryInUse(), 0u);
  }
}

TEST(ProjectImplStandardMask, PaddedMaskBlocksOfABlockSizeNotMadeOfFours) {
  // A block of 6 x 5 x 7 voxels has masks of 8 x 8 x 8.
  TempDir dir;
  const glm::ivec3 blockSize{6, 5, 7};
  // Each side is rounded up to the next multiple of four, so 6, 5 and 7 all become 8. A mask then
  // takes 8 * 8 * 8 * 2 = 1024 bytes against 420 for the image block, and the 4096 bytes reserved
  // below are ample.
  const glm::ivec3 maskSize{8, 8, 8};
  WriteVolume(dir.Path(), blockSize, 1);
  MaskOracle::File file;
  file.out = dir / "vol.vxk";
  file.block = maskSize;
  file.records = {{0, 0, k_idsC, ""}, {0, 5, k_idsB, ""}};
  const auto offsets = MaskOracle::Write(file);
  ImplPtr impl = OpenStore(dir.Path());

  EXPECT_EQ(impl->GetAllMaskIDs(""), (std::vector<std::uint16_t>{40000}));
  EXPECT_TRUE(MaskOracle::HoldsIds(
      impl->GetMaskBlockSynchronous(5, offsets.at({0, 5}), impl->GetReserver().MakeReservation(4096), false), maskSize,
      k_idsB));
  // Offset 0 means that no record is stored. The zero mask made in its place must have the padded
  // size too, not that of the image block.
  const Raster blank = impl->GetMaskBlockSynchronous(4, 0, impl->GetReserver().MakeReservation(4096), false);
  EXPECT_TRUE(MaskOracle::HoldsIds(blank, maskSize, k_blank));

  // The first call finds nothing cached, queues the read and returns an invalid raster. The later
  // call passes false, so it can only be answered from the cache.
  EXPECT_FALSE(impl->GetBlockWithMask(0, 5, offsets.at({0, 5}), true, [] { return true; }).Valid());
  impl->Wait();
  impl->Wait();
  const Raster block = impl->GetBlockWithMask(0, 5, offsets.at({0, 5}), false, [] { return true; });
  // The padding concerns the mask alone; the image block from the same combined read keeps its 6 x
  // 5 x 7 voxels.
  EXPECT_EQ(block.GetSize(), blockSize);
  EXPECT_TRUE(Bytes(block) == Content(0, 5, block.GetDataSize()));
  EXPECT_TRUE(MaskOracle::HoldsIds(impl->GetMaskBlockRaster(0, 5), maskSize, k_idsB));
}

TEST(ProjectImplStandardMask, SynchronousReadServesStoredAndBlankMasksAndCachesThemOnRequest) {
  Fixture project({{0, 0, k_idsA, ""}, {0, 3, k_idsB, ""}});
  const auto& impl = project.impl;
  MemoryReserver reserver = impl->GetReserver();

  {
    // With false as the last argument the mask is not entered in the cache, so the caller's raster
    // is its sole holder. Its memory counts as in use until the raster goes out of scope, which
    // the inner braces bring about.
    const Raster uncached = impl->GetMaskBlockSynchronous(3, project.Offset(0, 3), project.Reserve(k_maskBytes), false);
    EXPECT_TRUE(MaskOracle::HoldsIds(uncached, k_blockSize, k_idsB));
    EXPECT_FALSE(impl->GetMaskBlockRaster(0, 3).Valid());
    EXPECT_EQ(reserver.GetMemoryInUse(), k_maskBytes);
  }
  EXPECT_EQ(reserver.GetMemoryInUse(), 0u);

  // The lowest bit of an offset is the mask editor's and not part of it.
  const Raster cached =
      impl->GetMaskBlockSynchronous(3, project.Offset(0, 3) | 1, project.Reserve(2 * k_maskBytes), true);
  EXPECT_TRUE(MaskOracle::HoldsIds(cached, k_blockSize, k_idsB));
  // Comparing data pointers and not contents proves that both calls hand out the same raster and
  // that nothing was read twice.
  EXPECT_EQ(impl->GetMaskBlockRaster(0, 3).GetData(), cached.GetData());
  // A hit gives the cached raster back, whatever the offset says now.
  EXPECT_EQ(impl->GetMaskBlockSynchronous(3, 0, project.Reserve(k_maskBytes), false).GetData(), cached.GetData());

  // Offsets 0 and 1 both mean a blank mask, since the lowest bit does not count. They go to paths
  // 6 and 7 so that the second round does not simply hit the entry cached by the first.
  for (std::uint64_t blankOffset : {0u, 1u}) {
    SCOPED_TRACE("offset " + std::to_string(blankOffset));
    const int path = 6 + static_cast<int>(blankOffset);
    const Raster blank = impl->GetMaskBlockSynchronous(path, blankOffset, project.Reserve(k_maskBytes), true);
    EXPECT_TRUE(MaskOracle::HoldsIds(blank, k_blockSize, k_blank));
    // Blank masks are cached on request like stored ones: the second call returns the same data
    // pointer instead of building another zero mask.
    EXPECT_EQ(impl->GetMaskBlockSynchronous(path, blankOffset, project.Reserve(k_maskBytes), true).GetData(),
              blank.GetData());
  }
  impl->DeleteAllMaskBlocks();
  EXPECT_FALSE(impl->GetMaskBlockRaster(0, 3).Valid());
  EXPECT_FALSE(impl->GetMaskBlockRaster(0, 6).Valid());
}

TEST(ProjectImplStandardMask, SynchronousReadOfADamagedRecordIsReportedAndTriedAgain) {
  struct Case {
    const char* name;
    std::string extra;
    bool returned;
    const char* report;
  };
  // `returned` separates two kinds of damage. A header that names another path or time point is
  // reported, but the mask is still handed out. A record whose body cannot be read in full gives
  // an invalid raster.
  const Case cases[] = {
      {"header names another path", "\"header_path\": 5", true, "Block path 3 is not valid"},
      {"header names another time point", "\"header_frame\": 1", true, "Time point 0 is not valid"},
      {"body shorter than a block", "\"block\": [16, 16, 15]", false, "Got invalid mask raster block"},
      {"size beyond the file", "\"declared_size\": 1073741824", false, "more than the file holds"},
      {"end marker missing", "\"end_marker\": 7", false, "Failed to read block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture project({{0, 0, k_idsA, ""}, {0, 3, k_idsB, c.extra}});
    // The capture starts after the fixture is built, so messages from writing and opening the
    // files do not enter the counts.
    TestSupport::LogCapture log;
    const Raster first =
        project.impl->GetMaskBlockSynchronous(3, project.Offset(0, 3), project.Reserve(k_maskBytes), true);
    EXPECT_EQ(first.Valid(), c.returned);
    // One failing read may log the same text more than once, so the count is kept as a base. The
    // second attempt has to double it exactly, which proves that the record was read again and not
    // answered from a remembered failure.
    const std::size_t reports = log.Count(c.report);
    EXPECT_GT(reports, 0u) << log.Text();
    if (c.returned) continue;
    EXPECT_FALSE(project.impl->GetMaskBlockRaster(0, 3).Valid());
    // A failed entry is read again by the synchronous road.
    EXPECT_FALSE(
        project.impl->GetMaskBlockSynchronous(3, project.Offset(0, 3), project.Reserve(k_maskBytes), true).Valid());
    EXPECT_EQ(log.Count(c.report), 2 * reports);
    EXPECT_EQ(project.impl->GetReserver().GetMemoryInUse(), 0u);
    // The mask file's position was put back for the next read.
    EXPECT_TRUE(MaskOracle::HoldsIds(
        project.impl->GetMaskBlockSynchronous(0, project.Offset(0, 0), project.Reserve(k_maskBytes), false),
        k_blockSize, k_idsA));
  }
}

// The paths are set but no volume was opened, so the state check refuses the call before the
// offset matters. Even a blank mask, which needs no file access, is not handed out.
TEST(ProjectImplStandardMask, SynchronousReadNeedsAnOpenProject) {
  TempDir dir;
  ImplPtr impl = MakeImpl();
  impl->SetPaths(dir.Path(), k_name);
  TestSupport::LogCapture log;
  EXPECT_FALSE(impl->GetMaskBlockSynchronous(0, 0, impl->GetReserver().MakeReservation(64), true).Valid());
  EXPECT_TRUE(log.Has("Project is not in correct state for getting block"));
}

TEST(ProjectImplStandardMask, RequestedMaskArrivesAfterWait) {
  Fixture project({{0, 0, k_idsA, ""}, {0, 3, k_idsB, ""}, {1, 4, k_idsC, ""}});
  const auto& impl = project.impl;

  CountingPredicate unrequested;
  // With the request flag false nothing is queued, so the predicate is not called even after
  // waiting.
  impl->RequestMaskBlock(0, 3, project.Offset(0, 3), false, unrequested.Get());
  project.Wait();
  EXPECT_EQ(unrequested.Calls(), 0);
  EXPECT_FALSE(impl->GetMaskBlockRaster(0, 3).Valid());

  struct Case {
    int frame;
    int path;
    std::uint64_t offset;
    const std::vector<std::uint16_t>* ids;
  };
  // The cases pair a plain offset with one that has its lowest bit set, and the two blank offsets
  // 0 and 1, spread over both frames. Unlike the synchronous read, a request names its frame.
  const Case cases[] = {
      {0, 3, project.Offset(0, 3), &k_idsB},
      {1, 4, project.Offset(1, 4) | 1, &k_idsC},
      {0, 5, 0, &k_blank},
      {1, 5, 1, &k_blank},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("frame " + std::to_string(c.frame) + " path " + std::to_string(c.path));
    CountingPredicate predicate;
    impl->RequestMaskBlock(c.frame, c.path, c.offset, true, predicate.Get());
    project.Wait();
    // The predicate is asked once, when the queued read is about to run. A blank mask goes through
    // the same queue and asks it too.
    EXPECT_EQ(predicate.Calls(), 1);
    EXPECT_TRUE(MaskOracle::HoldsIds(impl->GetMaskBlockRaster(c.frame, c.path), k_blockSize, *c.ids));
    // The image block was not read along.
    EXPECT_FALSE(impl->GetBlock(c.frame, c.path, false).Valid());
  }
}

TEST(ProjectImplStandardMask, MaskReadNoLongerNeededIsDroppedAndCanBeRequestedAgain) {
  Fixture project({{0, 3, k_idsB, ""}});
  const auto& impl = project.impl;
  CountingPredicate unwanted;
  // A predicate that answers false makes the queued read give up. Its reservation is returned and
  // the entry is left as if never requested, unlike a failed read, which blocks further requests.
  unwanted.answer = false;
  impl->RequestMaskBlock(0, 3, project.Offset(0, 3), true, unwanted.Get());
  project.Wait();
  EXPECT_EQ(unwanted.Calls(), 1);
  EXPECT_FALSE(impl->GetMaskBlockRaster(0, 3).Valid());
  EXPECT_EQ(impl->GetReserver().GetMemoryInUse(), 0u);

  CountingPredicate wanted;
  impl->RequestMaskBlock(0, 3, project.Offset(0, 3), true, wanted.Get());
  project.Wait();
  EXPECT_EQ(wanted.Calls(), 1);
  EXPECT_TRUE(MaskOracle::HoldsIds(impl->GetMaskBlockRaster(0, 3), k_blockSize, k_idsB));
}

TEST(ProjectImplStandardMask, FailedMaskReadIsNotQueuedAgainUntilTheMaskIsDropped) {
  // The wrong end marker spoils the body while the header stays readable, so the message must be
  // the one about the body and must name the path and the offset.
  Fixture project({{0, 0, k_idsA, ""}, {0, 3, k_idsB, "\"end_marker\": 0"}});
  const auto& impl = project.impl;
  TestSupport::LogCapture log;
  CountingPredicate first;
  impl->RequestMaskBlock(0, 3, project.Offset(0, 3), true, first.Get());
  project.Wait();
  EXPECT_EQ(first.Calls(), 1);
  EXPECT_TRUE(log.Has("Failed to read mask block body 3 at " + std::to_string(project.Offset(0, 3)))) << log.Text();
  EXPECT_FALSE(impl->GetMaskBlockRaster(0, 3).Valid());
  EXPECT_EQ(impl->GetReserver().GetMemoryInUse(), 0u);

  // The renderer asks again every frame: nothing more is queued.
  CountingPredicate again;
  // The failure is remembered in the cache entry. Without that, a damaged record would be read and
  // reported anew for every frame drawn.
  for (int i = 0; i < 3; ++i) impl->RequestMaskBlock(0, 3, project.Offset(0, 3), true, again.Get());
  project.Wait();
  EXPECT_EQ(again.Calls(), 0);

  // An offset that names no record at all.
  CountingPredicate nowhere;
  impl->RequestMaskBlock(0, 4, 40, true, nowhere.Get());
  project.Wait();
  EXPECT_TRUE(log.Has("Failed to read mask block header")) << log.Text();
  // The count below covers both requests: the first runs and fails at the header, the second is
  // ignored.
  impl->RequestMaskBlock(0, 4, 40, true, nowhere.Get());
  project.Wait();
  EXPECT_EQ(nowhere.Calls(), 1);

  // Dropping the entry lets the next request read it (here the record that
  // the mask editor rewrote elsewhere).
  impl->DeleteMaskBlocks({4}, 0);
  CountingPredicate rewritten;
  // The offset is that of the record stored for path 0, yet the mask is delivered for path 4. The
  // offset passed in decides what is read.
  impl->RequestMaskBlock(0, 4, project.Offset(0, 0), true, rewritten.Get());
  project.Wait();
  EXPECT_EQ(rewritten.Calls(), 1);
  EXPECT_TRUE(MaskOracle::HoldsIds(impl->GetMaskBlockRaster(0, 4), k_blockSize, k_idsA));
}

TEST(ProjectImplStandardMask, BlockWithMaskQueuesOneReadForBothAndServesThemTogether) {
  Fixture project({{0, 2, k_idsA, ""}, {1, 7, k_idsB, ""}});
  const auto& impl = project.impl;
  struct Case {
    int frame;
    int path;
    const std::vector<std::uint16_t>* ids;
  };
  for (const Case& c : {Case{0, 2, &k_idsA}, Case{1, 7, &k_idsB}}) {
    SCOPED_TRACE("frame " + std::to_string(c.frame) + " path " + std::to_string(c.path));
    const std::uint64_t offset = project.Offset(c.frame, c.path);
    CountingPredicate predicate;
    // Nothing is cached yet, so this call queues one task for the block and its mask and returns
    // an invalid raster.
    EXPECT_FALSE(impl->GetBlockWithMask(c.frame, c.path, offset, true, predicate.Get()).Valid());
    // Loading or already served (the read may have finished): either way no
    // second read is queued.
    impl->GetBlockWithMask(c.frame, c.path, offset, true, predicate.Get());
    project.Wait();
    EXPECT_EQ(predicate.Calls(), 1);
    const Raster block = impl->GetBlockWithMask(c.frame, c.path, offset, false, predicate.Get());
    EXPECT_TRUE(Bytes(block) == Content(c.frame, c.path, k_blockBytes));
    // The combined call hands out the cached image block itself, not a copy; the mask has to be
    // fetched separately through GetMaskBlockRaster.
    EXPECT_EQ(impl->GetBlock(c.frame, c.path, false).GetData(), block.GetData());
    EXPECT_TRUE(MaskOracle::HoldsIds(impl->GetMaskBlockRaster(c.frame, c.path), k_blockSize, *c.ids));
    project.Wait();
    EXPECT_EQ(predicate.Calls(), 1);
  }
  // Both are accounted: the block, its mask, nothing of the records.
  EXPECT_EQ(impl->GetReserver().GetMemoryInUse(), 2 * (k_blockBytes + k_maskBytes));
}

TEST(ProjectImplStandardMask, BlockWithABlankMaskIsReadLikeABlockAndGetsAZeroMask) {
  // The mask file has no records at all, so both offsets below stand for blank masks.
  Fixture project({});
  const auto& impl = project.impl;
  for (std::uint64_t blankOffset : {0u, 1u}) {
    const int path = 4 + static_cast<int>(blankOffset);
    SCOPED_TRACE("offset " + std::to_string(blankOffset));
    EXPECT_FALSE(impl->GetBlockWithMask(0, path, blankOffset, true, [] { return true; }).Valid());
    project.Wait();
    // Only the block came: the next call asks for the blank mask.
    EXPECT_TRUE(impl->GetBlock(0, path, false).Valid());
    EXPECT_FALSE(impl->GetMaskBlockRaster(0, path).Valid());
    // The block is cached by now but is still held back, because a block is only served here once
    // its mask is present too. This call queues the blank mask, and the third one gets the block.
    EXPECT_FALSE(impl->GetBlockWithMask(0, path, blankOffset, true, [] { return true; }).Valid());
    project.Wait();
    const Raster block = impl->GetBlockWithMask(0, path, blankOffset, true, [] { return true; });
    EXPECT_TRUE(Bytes(block) == Content(0, path, k_blockBytes));
    EXPECT_TRUE(MaskOracle::HoldsIds(impl->GetMaskBlockRaster(0, path), k_blockSize, k_blank));
  }
}

TEST(ProjectImplStandardMask, BlockWithMaskCompletesWhicheverHalfIsMissing) {
  Fixture project({{0, 1, k_idsA, ""}, {0, 8, k_idsC, ""}});
  const auto& impl = project.impl;

  // Block cached, mask missing: the mask is asked for and the block waits.
  EXPECT_FALSE(impl->GetBlock(0, 1, true).Valid());
  project.Wait();
  CountingPredicate maskOnly;
  EXPECT_FALSE(impl->GetBlockWithMask(0, 1, project.Offset(0, 1), true, maskOnly.Get()).Valid());
  project.Wait();
  // One call of the predicate means one queued task: the mask read alone, as the block was already
  // cached.
  EXPECT_EQ(maskOnly.Calls(), 1);
  EXPECT_TRUE(Bytes(impl->GetBlockWithMask(0, 1, project.Offset(0, 1), true, maskOnly.Get())) ==
              Content(0, 1, k_blockBytes));
  EXPECT_TRUE(MaskOracle::HoldsIds(impl->GetMaskBlockRaster(0, 1), k_blockSize, k_idsA));

  // Mask cached, block missing: the block is read on its own.
  impl->RequestMaskBlock(0, 8, project.Offset(0, 8), true, [] { return true; });
  project.Wait();
  CountingPredicate blockOnly;
  EXPECT_FALSE(impl->GetBlockWithMask(0, 8, project.Offset(0, 8), true, blockOnly.Get()).Valid());
  project.Wait();
  // The cached mask is kept and only the block is read, this time under the predicate passed to
  // the combined call.
  EXPECT_EQ(blockOnly.Calls(), 1);
  EXPECT_TRUE(Bytes(impl->GetBlockWithMask(0, 8, project.Offset(0, 8), true, blockOnly.Get())) ==
              Content(0, 8, k_blockBytes));
}

TEST(ProjectImplStandardMask, DroppedMasksAreReadAgainWhileTheirBlocksStay) {
  Fixture project({{0, 2, k_idsA, ""}, {0, 3, k_idsB, ""}});
  const auto& impl = project.impl;
  // Both reads are queued before the wait, so two combined reads are pending together.
  for (int path : {2, 3})
    EXPECT_FALSE(impl->GetBlockWithMask(0, path, project.Offset(0, path), true, [] { return true; }).Valid());
  project.Wait();

  // The arguments are a list of paths and one frame. Only the mask half of the entry is dropped;
  // the image block stays cached and does not have to be read again.
  impl->DeleteMaskBlocks({2}, 0);
  EXPECT_FALSE(impl->GetMaskBlockRaster(0, 2).Valid());
  EXPECT_TRUE(impl->GetBlock(0, 2, false).Valid());
  EXPECT_TRUE(MaskOracle::HoldsIds(impl->GetMaskBlockRaster(0, 3), k_blockSize, k_idsB));
  // The combined read now waits for the mask, which is read again.
  EXPECT_FALSE(impl->GetBlockWithMask(0, 2, project.Offset(0, 2), true, [] { return true; }).Valid());
  project.Wait();
  EXPECT_TRUE(impl->GetBlockWithMask(0, 2, project.Offset(0, 2), true, [] { return true; }).Valid());
  EXPECT_TRUE(MaskOracle::HoldsIds(impl->GetMaskBlockRaster(0, 2), k_blockSize, k_idsA));

  impl->DeleteAllMaskBlocks();
  EXPECT_FALSE(impl->GetMaskBlockRaster(0, 2).Valid());
  EXPECT_FALSE(impl->GetMaskBlockRaster(0, 3).Valid());
  EXPECT_TRUE(impl->GetBlock(0, 3, false).Valid());
  // Only the blocks are still accounted.
  EXPECT_EQ(impl->GetReserver().GetMemoryInUse(), 2 * k_blockBytes);

  TestSupport::LogCapture log;
  // Path 100000 lies outside the index. It is reported and skipped, and looking up its mask gives
  // an invalid raster.
  impl->DeleteMaskBlocks({3, 100000}, 0);
  EXPECT_TRUE(log.Has("Out of index."));
  EXPECT_FALSE(impl->GetMaskBlockRaster(0, 100000).Valid());
}

TEST(ProjectImplStandardMask, FailedCombinedReadIsNotQueuedAgain) {
  struct Case {
    const char* name;
    std::string extra;
    const char* report;
  };
  const Case cases[] = {
      {"mask header unreadable", "\"declared_size\": 1073741824", "Failed to read mask block header 3 at "},
      {"mask body unreadable", "\"end_marker\": 0", "Failed to read mask block body 3 at "},
      {"mask shorter than a block", "\"block\": [16, 16, 1]", "Got invalid mask raster block"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture project({{0, 3, k_idsB, c.extra}});
    const auto& impl = project.impl;
    TestSupport::LogCapture log;
    CountingPredicate predicate;
    // This is the one call that queues a read. The three rounds below must leave both the
    // predicate count and the number of reports as they are.
    EXPECT_FALSE(impl->GetBlockWithMask(0, 3, project.Offset(0, 3), true, predicate.Get()).Valid());
    project.Wait();
    const std::size_t reports = log.Count(c.report);
    EXPECT_GT(reports, 0u) << log.Text();
    // The renderer asks again every frame: nothing more is read.
    for (int frame = 0; frame < 3; ++frame) {
      EXPECT_FALSE(impl->GetBlockWithMask(0, 3, project.Offset(0, 3), true, predicate.Get()).Valid());
      project.Wait();
    }
    EXPECT_EQ(predicate.Calls(), 1);
    EXPECT_EQ(log.Count(c.report), reports);
    // The failure covers the image half as well: asking for the block on its own, with the request
    // flag set, does not bring it back even though the volume is intact.
    EXPECT_FALSE(impl->GetBlock(0, 3, true).Valid());
    project.Wait();
    EXPECT_EQ(impl->GetReserver().GetMemoryInUse(), 0u);
  }
}

TEST(ProjectImplStandardMask, EvictedBlockTakesItsMaskAlong) {
  Fixture project({{0, 2, k_idsA, ""}});
  const auto& impl = project.impl;
  EXPECT_FALSE(impl->GetBlockWithMask(0, 2, project.Offset(0, 2), true, [] { return true; }).Valid());
  project.Wait();
  ASSERT_TRUE(impl->GetMaskBlockRaster(0, 2).Valid());
  // FreeBlock evicts a cached block, and here there is only one to choose. Its mask goes with it,
  // so the 8192 bytes of each are given back and the memory in use drops to zero.
  impl->FreeBlock();
  EXPECT_FALSE(impl->GetBlock(0, 2, false).Valid());
  EXPECT_FALSE(impl->GetMaskBlockRaster(0, 2).Valid());
  EXPECT_EQ(impl->GetReserver().GetMemoryInUse(), 0u);
}

TEST(ProjectImplStandardMask, ChangingTheExperimentTakesEffectWhenTheMaskFileIsReopened) {
  Fixture project({{0, 3, k_idsA, ""}});
  MaskOracle::File other;
  other.out = project.dir / "vol_exp2.vxk";
  other.block = k_blockSize;
  other.records = {{0, 3, k_idsB, ""}};
  // `read` uses the same offset for both files, so the test makes sense only if both place the
  // record at the same position. Each file holds a single record with three or more ids in a block
  // of equal size, and this check confirms it.
  ASSERT_EQ(MaskOracle::Write(other).at({0, 3}), project.Offset(0, 3));
  const auto& impl = project.impl;
  // The last argument is false, so no read leaves a cached mask behind and each one shows which
  // file is open.
  const auto read = [&] {
    return impl->GetMaskBlockSynchronous(3, project.Offset(0, 3), project.Reserve(k_maskBytes), false);
  };
  EXPECT_TRUE(MaskOracle::HoldsIds(read(), k_blockSize, k_idsA));
  // This changes the path only. The file already open stays in use until CloseVxkFile, after which
  // the next read opens vol_exp2.vxk. GetAllMaskIDs differs in that it switches files by itself.
  impl->SetPathToVxkFile("exp2");
  EXPECT_TRUE(MaskOracle::HoldsIds(read(), k_blockSize, k_idsA));
  impl->CloseVxkFile();
  EXPECT_TRUE(MaskOracle::HoldsIds(read(), k_blockSize, k_idsB));
}

TEST(ProjectImplStandardMask, ReadsAMaskFileWrittenByTheEngineInMaskMode) {
  TempDir dir;
  WriteVolume(dir.Path());
  // Masks are written for paths 0, 2 and 6 of a single frame, although the volume has two. The
  // expected contents are the same id lists as for the Python writer, so both writers are held to
  // one format.
  MaskOracle::WriteWithEngine(dir.Path(), "vol.vxk", k_blockSize, 1, {{0, k_idsA}, {2, k_idsB}, {6, k_idsC}});
  // The independent lister finds the offsets that the octree streaming
  // would hand in.
  const auto entries = MaskOracle::ListEntries(dir / "vol.vxk");
  ASSERT_EQ(entries.size(), 3u);
  ImplPtr impl = OpenStore(dir.Path());

  EXPECT_EQ(impl->GetAllMaskIDs(""), (std::vector<std::uint16_t>{3, 7, 65535}));
  EXPECT_TRUE(MaskOracle::HoldsIds(
      impl->GetMaskBlockSynchronous(0, entries.at(0), impl->GetReserver().MakeReservation(2 * k_maskBytes), false),
      k_blockSize, k_idsA));
  // A combined read and a plain mask request are queued together, so both asynchronous routes are
  // tried on the engine's own file within one wait.
  EXPECT_FALSE(impl->GetBlockWithMask(0, 2, entries.at(2), true, [] { return true; }).Valid());
  impl->RequestMaskBlock(0, 6, entries.at(6), true, [] { return true; });
  impl->Wait();
  impl->Wait();
  EXPECT_TRUE(Bytes(impl->GetBlockWithMask(0, 2, entries.at(2), true, [] { return true; })) ==
              Content(0, 2, k_blockBytes));
  EXPECT_TRUE(MaskOracle::HoldsIds(impl->GetMaskBlockRaster(0, 2), k_blockSize, k_idsB));
  EXPECT_TRUE(MaskOracle::HoldsIds(impl->GetMaskBlockRaster(0, 6), k_blockSize, k_idsC));
}

}  // namespace
