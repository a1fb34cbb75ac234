// The mask side of the Imaris back end against mask files written by the
// independent Python writer (scripts/mask_oracle.py): file names, records
// read at their offsets, refused records, the mask cache and the id list.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "imarisbackendfixture.h"
#include "maskfiles.h"
#include "platform/messagebox.h"
#include "projectfileio/readonlyblockcache.h"

namespace {

namespace fs = std::filesystem;
using ImarisTesting::ImarisBackendTest;
using ImarisTesting::RecordedBoxes;
using ImarisTesting::RecordingReader;
using ProjectIO::ReadOnlyBlockCache;


// The fixture "oct1" (block (10, 9, 5), masks (12, 12, 8), two frames,
// height 2) as D/brain.ims in a folder of the test's own.
class ImarisMaskTest : public ImarisBackendTest {
 protected:
  // Each test gets its own copy of the image, because mask files are looked up beside it and the
  // tests write and remove them there. The folder and name entries of m_file lead to the copy,
  // while its path entry still names the shared fixture, which is what a RecordingReader is built
  // from.
  void SetUp() override {
    ImarisBackendTest::SetUp();
    m_folder = m_home.Path() / "D";
    fs::create_directories(m_folder);
    fs::copy_file(File("oct1")["path"].asString(), m_folder / "brain.ims");
    m_file = File("oct1");
    m_file["folder"] = m_folder.string();
    m_file["name"] = "brain";
  }

  // Selecting "default" makes brain.vxk the current mask file, whether or not it exists yet.
  std::shared_ptr<ProjectIO::ProjectImplImaris> OpenBrain(std::shared_ptr<IReader> reader = nullptr) {
    auto impl = Open(m_file, reader);
    impl->SetPathToVxkFile("default");
    return impl;
  }

  // A mask file of the brain's mask block size with `records`.
  std::map<std::pair<int, int>, std::uint64_t> WriteMasks(const std::string& file,
                                                          const std::vector<MaskOracle::Record>& records,
                                                          const std::string& extra = std::string()) {
    // The returned map goes from (frame, path) to the byte offset of that record, which the read
    // calls need because they take offsets from the caller. The extra text overrides parts of the
    // file, for damaged or incomplete ones.
    MaskOracle::File spec;
    spec.out = m_folder / file;
    spec.block = k_mask;
    spec.frames = 2;
    spec.levels = 2;
    spec.records = records;
    spec.extra = extra;
    return MaskOracle::Write(spec);
  }

  // Gives each call a fresh reservation of 4 * 2304 = 9216 bytes, more than the single mask block
  // it has to cover.
  static MemoryReservation Room(ProjectIO::ProjectImplImaris& impl) {
    return impl.GetReserver().MakeReservation(4 * k_maskBytes);
  }

  // Every voxel of a mask block against the writer's pattern.
  static void ExpectIds(const Raster& mask, const std::vector<std::uint16_t>& ids) {
    // A failed ASSERT leaves only this helper, so the calling test goes on with its next
    // statement.
    ASSERT_TRUE(mask.Valid());
    ASSERT_EQ(mask.GetSize(), k_mask);
    ASSERT_EQ(mask.GetDataSize(), k_maskBytes);
    for (int z = 0; z < k_mask.z; ++z) {
      for (int y = 0; y < k_mask.y; ++y) {
        for (int x = 0; x < k_mask.x; ++x) {
          std::uint16_t id = 0;
          // An id takes two bytes, so voxel x starts 2 * x bytes into its row. Copying the bytes
          // avoids reading them through a pointer of another type.
          std::memcpy(&id, mask.GetScanLinePtr(y, z) + 2 * x, 2);
          ASSERT_EQ(id, MaskOracle::IdAt(ids, k_mask, x, y, z)) << x << " " << y << " " << z;
        }
      }
    }
  }

  // The image block (10, 9, 5) with each side rounded up to a multiple of four: 10 and 9 become
  // 12, 5 becomes 8.
  static constexpr glm::ivec3 k_mask{12, 12, 8};
  // Two bytes for each of the 1152 voxels, 2304 in all.
  static constexpr std::size_t k_maskBytes = 2 * 12 * 12 * 8;
  fs::path m_folder;
  Json::Value m_file;
};

// 250 is not a multiple of four and grows to 252, while 40 stays. With two bytes a voxel the block
// takes 252 * 252 * 40 * 2 = 5080320 bytes.
TEST_F(ImarisBackendTest, MaskBlocksAreTheBlockSizeRoundedUpToFour) {
  const auto impl = Open(File("mask250"));
  ASSERT_EQ(impl->GetBlockSize(), glm::ivec3(250, 250, 40));
  EXPECT_EQ(impl->GetMaskBlockSize(), glm::ivec3(252, 252, 40));
  const Raster zero =
      impl->GetMaskBlockSynchronous(0, 0, impl->GetReserver().MakeReservation(2 * 5080320), false);
  ASSERT_TRUE(zero.Valid());
  EXPECT_EQ(zero.GetDataSize(), 5080320u);
}

TEST_F(ImarisMaskTest, MaskFilesAreNamedAfterTheImageAndTheExperiment) {
  const auto impl = OpenBrain();
  EXPECT_EQ(impl->GetPathToVxkFile(), m_folder / "brain.vxk");
  // Asking for the path of another experiment only computes it. The current mask file stays
  // brain.vxk until SetPathToVxkFile is called.
  EXPECT_EQ(impl->GetVxkFilePathStr("tracing"), (m_folder / "brain_tracing.vxk").string());
  EXPECT_EQ(impl->GetPathToVxkFile(), m_folder / "brain.vxk");
  impl->SetPathToVxkFile("tracing");
  EXPECT_EQ(impl->GetPathToVxkFile(), m_folder / "brain_tracing.vxk");
  EXPECT_EQ(impl->GetVxkFilePathStr("default"), (m_folder / "brain.vxk").string());
}

TEST_F(ImarisMaskTest, ReadsStayOnTheOpenFileUntilItIsClosed) {
  const auto offsets = WriteMasks("brain.vxk", {{0, 1, {5}}});
  const auto other = WriteMasks("brain_tracing.vxk", {{0, 1, {9}}});
  // Both files hold one record of the same shape, so one offset is good in either of them and the
  // id alone, 5 or 9, tells which file was read.
  ASSERT_EQ(offsets.at({0, 1}), other.at({0, 1}));
  const std::uint64_t offset = offsets.at({0, 1});
  const auto impl = OpenBrain();
  ExpectIds(impl->GetMaskBlockSynchronous(1, offset, Room(*impl), false), {5});
  // Changing the path does not touch the file already open, so the next read still finds id 5.
  // Closing it makes the following read open the path now set.
  impl->SetPathToVxkFile("tracing");
  ExpectIds(impl->GetMaskBlockSynchronous(1, offset, Room(*impl), false), {5});
  impl->CloseVxkFile();
  ExpectIds(impl->GetMaskBlockSynchronous(1, offset, Room(*impl), false), {9});
}

// No mask file is written here, so the zeros cannot come from a record.
TEST_F(ImarisMaskTest, OffsetsZeroAndOneAreEmptyMaskBlocksAndHitsDoNotReadAgain) {
  const auto impl = OpenBrain();
  for (const std::uint64_t offset : {0u, 1u}) {
    // The last argument false returns the block without storing it, which leaves the entry absent.
    ExpectIds(impl->GetMaskBlockSynchronous(2, offset, Room(*impl), false), {0});
    EXPECT_EQ(impl->GetMaskStatus(0, 2), ReadOnlyBlockCache::k_absent);
  }
  const Raster first = impl->GetMaskBlockSynchronous(3, 0, Room(*impl), true);
  ExpectIds(first, {0});
  EXPECT_TRUE(ReadOnlyBlockCache::IsUseStamp(impl->GetMaskStatus(0, 3)));
  // The offset 12345 leads to no record, as there is no file. A valid result with the same data
  // pointer shows that a cached block is returned before the offset is looked at.
  const Raster second = impl->GetMaskBlockSynchronous(3, 12345, Room(*impl), true);
  EXPECT_EQ(second.GetData(), first.GetData());  // the cached block, not a read
}

TEST_F(ImarisMaskTest, RecordsThatAreNotTheRequestedMaskBlockAreRefused) {
  // Each of the records 1 to 5 breaks one thing: the block size, the path or frame in the header,
  // the body length or the end marker. Record 4 declares 2304 bytes but carries 12 * 12 * 4 * 2 =
  // 1152. Record 6 is intact and serves as the control.
  const auto offsets = WriteMasks(
      "brain.vxk", {{0, 1, {4}, "\"block\": [4, 4, 4]"},  // a short body
                    {0, 2, {4}, "\"header_path\": 7"},
                    {0, 3, {4}, "\"header_frame\": 1"},
                    {0, 4, {4}, "\"declared_size\": 2304, \"block\": [12, 12, 4]"},  // cut
                    {0, 5, {4}, "\"end_marker\": 0"},
                    {0, 6, {4}}});
  const auto impl = OpenBrain();
  for (const int path : {1, 2, 3, 4, 5}) {
    SCOPED_TRACE(path);
    RecordedBoxes boxes;
    EXPECT_FALSE(impl->GetMaskBlockSynchronous(path, offsets.at({0, path}), Room(*impl), true).Valid());
    EXPECT_NE(boxes.Texts().find("Failed to read block"), std::string::npos) << boxes.Texts();
    // A refused record leaves the entry at k_loading although storing was asked for, so it never
    // looks like a cached block.
    EXPECT_EQ(impl->GetMaskStatus(0, path), ReadOnlyBlockCache::k_loading);
  }
  // An offset that points at another block's record, and one past the end.
  for (const std::uint64_t offset : {offsets.at({0, 6}), std::uint64_t{1} << 40}) {
    RecordedBoxes boxes;
    EXPECT_FALSE(impl->GetMaskBlockSynchronous(7, offset, Room(*impl), true).Valid());
  }
  // The same offset failed for path 7 just above and works for path 6, so the refusal came from
  // the path in the header and not from the record's contents.
  ExpectIds(impl->GetMaskBlockSynchronous(6, offsets.at({0, 6}), Room(*impl), true), {4});
  // Queued reads of refused records are not stored either.
  impl->RequestMaskBlock(0, 2, offsets.at({0, 2}), true, [] { return true; });
  impl->Wait();
  EXPECT_EQ(impl->GetMaskStatus(0, 2), ReadOnlyBlockCache::k_loading);
  EXPECT_FALSE(impl->GetMaskBlockRaster(0, 2).Valid());
}

TEST_F(ImarisMaskTest, RequestsAndTheCombinedRoad) {
  const auto offsets = WriteMasks("brain.vxk", {{0, 1, {11, 12}}, {1, 1, {13}}, {0, 2, {14}}});
  // This reader counts reads of image blocks. Mask records come from the mask file and do not add
  // to its count.
  auto reader = std::make_shared<RecordingReader>(m_file["path"].asString());
  const auto impl = OpenBrain(reader);

  // Request false queues nothing.
  impl->RequestMaskBlock(0, 1, offsets.at({0, 1}), false, [] { return true; });
  impl->Wait();
  EXPECT_EQ(impl->GetMaskStatus(0, 1), ReadOnlyBlockCache::k_absent);

  // Offset 1 with neither block cached reads the image block alone.
  EXPECT_FALSE(impl->GetBlockWithMask(0, 5, 1, true, [] { return true; }).Valid());
  impl->Wait();
  EXPECT_TRUE(ReadOnlyBlockCache::IsUseStamp(impl->GetBlockStatus(0, 5)));
  EXPECT_EQ(impl->GetMaskStatus(0, 5), ReadOnlyBlockCache::k_absent);

  // Neither cached: one combined job brings both.
  EXPECT_FALSE(impl->GetBlockWithMask(1, 1, offsets.at({1, 1}) | 1, true, [] { return true; }).Valid());
  impl->Wait();
  // The two reads are image blocks (0, 5) and (1, 1).
  EXPECT_EQ(reader->reads.load(), 2);
  const Raster image = impl->GetBlockWithMask(1, 1, offsets.at({1, 1}), true, [] { return true; });
  EXPECT_TRUE(image.Valid());
  // The request passed the offset with its lowest bit set and still led to the record with id 13.
  ExpectIds(impl->GetMaskBlockRaster(1, 1), {13});
  // Image and mask carry the same use stamp, so neither counts as older than the other.
  EXPECT_EQ(impl->GetBlockStatus(1, 1), impl->GetMaskStatus(1, 1));

  // Image cached, mask not: only the mask is requested, once while loading.
  ASSERT_TRUE(impl->GetBlockSynchronous(0, 1, impl->GetReserver().MakeReservation(4096), true).Valid());
  // Holding the reader keeps the worker on image block 9, so the mask read waits behind it and its
  // k_loading state can be observed without a race.
  reader->Hold(true);
  EXPECT_FALSE(impl->GetBlock(0, 9, true).Valid());  // keeps the worker busy
  // The image is cached, yet the combined call returns nothing until its mask has arrived too.
  EXPECT_FALSE(impl->GetBlockWithMask(0, 1, offsets.at({0, 1}), true, [] { return true; }).Valid());
  EXPECT_EQ(impl->GetMaskStatus(0, 1), ReadOnlyBlockCache::k_loading);
  impl->RequestMaskBlock(0, 1, offsets.at({0, 1}), true, [] { return true; });
  reader->Hold(false);
  impl->Wait();
  ExpectIds(impl->GetMaskBlockRaster(0, 1), {11, 12});
  EXPECT_TRUE(impl->GetBlockWithMask(0, 1, offsets.at({0, 1}), true, [] { return true; }).Valid());

  // A mask read no longer needed leaves the entry absent.
  impl->RequestMaskBlock(0, 2, offsets.at({0, 2}), true, [] { return false; });
  // The predicate answers false, so the entry goes back from k_loading to absent and could be
  // requested again.
  impl->Wait();
  EXPECT_EQ(impl->GetMaskStatus(0, 2), ReadOnlyBlockCache::k_absent);
}

TEST_F(ImarisMaskTest, DeletingAndEvictingEmptyOnlyTheirEntries) {
  const auto impl = OpenBrain();
  // Offset 0 fills the cache with empty mask blocks without needing a mask file.
  for (const int path : {1, 2, 3}) ASSERT_TRUE(impl->GetMaskBlockSynchronous(path, 0, Room(*impl), true).Valid());
  const auto before = fs::last_write_time(m_folder / "brain.ims");
  // Deletion works on the cache alone: path 3 stays, no brain.vxk appears and the image file keeps
  // its write time.
  impl->DeleteMaskBlocks({1, 2}, 0);
  EXPECT_FALSE(impl->GetMaskBlockRaster(0, 1).Valid());
  EXPECT_FALSE(impl->GetMaskBlockRaster(0, 2).Valid());
  EXPECT_TRUE(impl->GetMaskBlockRaster(0, 3).Valid());
  EXPECT_FALSE(fs::exists(m_folder / "brain.vxk"));
  EXPECT_EQ(fs::last_write_time(m_folder / "brain.ims"), before);
  impl->DeleteAllMaskBlocks();
  EXPECT_FALSE(impl->GetMaskBlockRaster(0, 3).Valid());

  // Evicting an image block drops its mask block.
  ASSERT_TRUE(impl->GetBlockSynchronous(0, 4, impl->GetReserver().MakeReservation(4096), true).Valid());
  ASSERT_TRUE(impl->GetMaskBlockSynchronous(4, 0, Room(*impl), true).Valid());
  // Image block 4 is the only one cached, so the eviction has a single candidate.
  EXPECT_TRUE(impl->EvictBlock());
  EXPECT_FALSE(impl->GetMaskBlockRaster(0, 4).Valid());
  EXPECT_EQ(impl->GetMaskStatus(0, 4), ReadOnlyBlockCache::k_absent);
}

TEST_F(ImarisMaskTest, MaskIdsAreTheDistinctIdsOfTheRootBlock) {
  {
    // The ids 7, 3, 7, 0 come back as 3, 7: sorted, without the duplicate and without 0, which
    // means no mask. The 99 belongs to path 1 and must not show up, since only the root block is
    // read. The braces end this back end before the file is written again.
    WriteMasks("brain.vxk", {{0, 0, {7, 3, 7, 0}}, {0, 1, {99}}});
    const auto impl = OpenBrain();
    EXPECT_EQ(impl->GetAllMaskIDs(""), (std::vector<std::uint16_t>{3, 7}));
  }
  // Each case leaves the root block out of reach in another way, and the expected answer is an
  // empty list, not an error.
  const struct {
    const char* label;
    std::vector<MaskOracle::Record> records;
    const char* extra;
  } empty[] = {
      {"no table", {{0, 0, {7}}}, "\"tail\": \"none\""},
      {"root offset 0", {{0, 1, {7}}}, ""},
      {"root offset 1", {{0, 1, {7}}}, "\"entries\": {\"0\": 1}"},
      {"table larger than the file", {{0, 0, {7}}}, "\"entries\": {\"0\": 99999999}"},
  };
  for (const auto& c : empty) {
    SCOPED_TRACE(c.label);
    WriteMasks("brain.vxk", c.records, c.extra);
    const auto impl = OpenBrain();
    RecordedBoxes boxes;
    EXPECT_TRUE(impl->GetAllMaskIDs("").empty());
  }
  fs::remove(m_folder / "brain.vxk");
  // This back end opens while no mask file exists, and it still finds the tracing file written
  // afterwards.
  const auto impl = OpenBrain();
  EXPECT_TRUE(impl->GetAllMaskIDs("").empty());
  WriteMasks("brain_tracing.vxk", {{0, 0, {2, 0, 5}}});
  // The suffix also selects the file: after the call the current mask path has changed, as the
  // next check shows.
  EXPECT_EQ(impl->GetAllMaskIDs("_tracing"), (std::vector<std::uint16_t>{2, 5}));
  EXPECT_EQ(impl->GetPathToVxkFile(), m_folder / "brain_tracing.vxk");
  // The empty suffix goes back to the default file.
  EXPECT_TRUE(impl->GetAllMaskIDs("").empty());
  EXPECT_EQ(impl->GetPathToVxkFile(), m_folder / "brain.vxk");
}

}  // namespace
