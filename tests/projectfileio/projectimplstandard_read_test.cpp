// Reading blocks from the native back end: the asynchronous road through the
// block cache, the synchronous road, eviction under a small budget, the
// memory accounting of both, and what a missing or damaged record does.
// Fixtures are small projects of 16^3 UINT16 blocks written through the
// engine; the Python container reader confirms how their records are
// encoded and damages them where a test needs a broken one.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/voxels/raster/raster.h"
#include "platform/memorystatus.h"
#include "misc/base64.h"
#include "profileroverlay.h"
#include "projectfileio/projecthash.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectiotypes.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "countingpredicate.h"

namespace {

using ProjectIO::ProjectImplStandard;
using TestSupport::TempDir;
using ImplPtr = std::shared_ptr<ProjectImplStandard>;

const glm::ivec3 k_blockSize{16, 16, 16};
// Rows of 32 bytes are already a multiple of four.
constexpr std::size_t k_blockBytes = 16 * 2 * 16 * 16;
constexpr int k_levels = 1;
constexpr int k_blocksPerFrame = 9;
constexpr int k_frames = 2;
const char* const k_name = "vol";
// A random block does not shrink under LZ4: its body is the size prefix and
// the raster.
constexpr std::size_t k_storedRecordSize = k_blockBytes + 8;
// What an asynchronous read of such a block reserves while it runs: the
// block plus its record twice over.
constexpr std::size_t k_readReservation = k_blockBytes + 2 * k_storedRecordSize;
// Enough for the synchronous road: the record plus the decoded block.
constexpr std::size_t k_syncReservation = k_blockBytes + k_storedRecordSize;

const char* const k_stateMessage = "Project is not in correct state for getting block";

Raster::DataType BlockType() {
  return ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT16, ProjectIO::SingleChannel);
}

// Odd paths hold random voxels (stored raw), even paths a slow ramp that LZ4
// shrinks; both depend on frame and path.
std::string Content(int frame, int path) {
  if (path % 2 == 1) {
    return TestSupport::PseudoRandomBytes(k_blockBytes, 1000 * static_cast<std::uint64_t>(frame) + path + 1);
  }
  std::string out(k_blockBytes, '\0');
  for (std::size_t i = 0; i < k_blockBytes / 2; ++i) {
    const auto v = static_cast<std::uint16_t>(i / 64 + 7 * path + 131 * frame);
    std::memcpy(&out[2 * i], &v, 2);
  }
  return out;
}

Raster MakeBlock(int frame, int path) {
  Raster raster = Raster::ConstructEmpty(BlockType(), k_blockSize);
  const std::string bytes = Content(frame, path);
  std::memcpy(raster.GetData(), bytes.data(), bytes.size());
  return raster;
}

std::string Bytes(const Raster& raster) {
  if (!raster.Valid()) return std::string();
  return std::string(reinterpret_cast<const char*>(raster.GetData()), raster.GetDataSize());
}

ImplPtr MakeImpl() {
  auto impl = std::make_shared<ProjectImplStandard>();
  impl->SetPointer(impl);
  impl->InitMemoryReservation();
  return impl;
}

void AddBlock(const ImplPtr& impl, int frame, int path) {
  MemoryReservation reservation = impl->GetReserver().MakeReservation(k_blockBytes);
  EXPECT_TRUE(impl->AddBlock(MakeBlock(frame, path), frame, path, std::move(reservation), false));
}

// A new volume "<folder>/vol.vxg" in conversion, holding the blocks `which`
// names (all by default).
ImplPtr StartConversion(const std::filesystem::path& folder, int frames,
                        const std::function<bool(int, int)>& which = [](int, int) { return true; }) {
  ImplPtr impl = MakeImpl();
  impl->SetPaths(folder, k_name);
  EXPECT_TRUE(impl->OpenVolumeFile(VF::IFile::FILE_APPEND_PLUS));
  impl->Init(ProjectIO::UINT16, ProjectIO::SingleChannel, k_blockSize, frames, k_levels);
  for (int frame = 0; frame < frames; ++frame) {
    for (int path = 0; path < k_blocksPerFrame; ++path) {
      if (which(frame, path)) AddBlock(impl, frame, path);
    }
  }
  return impl;
}

void WriteFinishedProject(const std::filesystem::path& folder, int frames = k_frames) {
  ImplPtr impl = StartConversion(folder, frames);
  impl->FinalizeConversion();
  EXPECT_EQ(impl->GetStatus(), ProjectIO::PS_CONVERSION_DONE);
}

ImplPtr OpenProject(const std::filesystem::path& folder, const std::string& name = k_name) {
  ImplPtr impl = MakeImpl();
  impl->SetPaths(folder, name);
  EXPECT_TRUE(impl->OpenVolumeFile(VF::IFile::FILE_READ_UPDATE));
  impl->CreateIndex();
  EXPECT_EQ(impl->GetStatus(), ProjectIO::PS_VALID);
  return impl;
}

std::string Oracle(const std::string& arguments) {
  std::string output;
  const int status = TestSupport::RunCommand(std::string(VOXMIRA_PYTHON) + " " +
                                                 TestSupport::ShellQuote(std::string(VOXMIRA_TEST_SCRIPTS_DIR) +
                                                                         "/volume_oracle.py") +
                                                 " " + arguments,
                                             &output);
  EXPECT_EQ(status, 0) << output;
  return output;
}

struct RecordInfo {
  std::uint64_t offset = 0;
  int compressedSize = 0;  // -1: stored raw
  int rasterSize = 0;
};

// The records of a finished file by (frame, path), as the Python reader
// finds them through the table.
std::map<std::pair<int, int>, RecordInfo> ListRecords(const std::filesystem::path& file) {
  std::map<std::pair<int, int>, RecordInfo> records;
  std::istringstream lines(Oracle("records " + TestSupport::ShellQuote(file.string())));
  long long entry = 0;
  int frame = 0;
  int path = 0;
  RecordInfo info;
  while (lines >> entry >> frame >> path >> info.offset >> info.compressedSize >> info.rasterSize) {
    records[{frame, path}] = info;
  }
  return records;
}

// Stages a machine's /proc/meminfo for as long as it lives.
class StagedMemory {
 public:
  StagedMemory(std::uint64_t totalKb, std::uint64_t availableKb) {
    const std::string text = "MemTotal:       " + std::to_string(totalKb) +
                             " kB\nMemFree:          123456 kB\nMemAvailable:   " + std::to_string(availableKb) +
                             " kB\nBuffers:           1000 kB\nCached:            2000 kB\n";
    Platform::SetMemoryInfoSource([text] { return text; });
  }
  ~StagedMemory() { Platform::SetMemoryInfoSource(nullptr); }
  StagedMemory(const StagedMemory&) = delete;
  StagedMemory& operator=(const StagedMemory&) = delete;
};

TEST(ProjectImplStandardRead, BlockNeverRequestedIsMissedWithoutQueueingARead) {
  TempDir dir;
  WriteFinishedProject(dir.Path());
  ImplPtr impl = OpenProject(dir.Path());

  CountingPredicate predicate;
  EXPECT_FALSE(impl->GetBlock(0, 1, false, predicate.Get()).Valid());
  EXPECT_FALSE(impl->GetBlock(1, 4, false).Valid());
  impl->Wait();
  impl->Wait();
  EXPECT_EQ(predicate.Calls(), 0);
  EXPECT_FALSE(impl->GetBlock(0, 1, false).Valid());
  EXPECT_FALSE(impl->GetBlock(1, 4, false).Valid());
  EXPECT_EQ(impl->GetReserver().GetMemoryInUse(), 0u);
}

TEST(ProjectImplStandardRead, RequestedBlockIsServedAfterWaitAsWrittenAndAsTheSynchronousRoadReadsIt) {
  TempDir dir;
  WriteFinishedProject(dir.Path());
  // The fixture holds both body encodings.
  const auto records = ListRecords(dir / "vol.vxg");
  ASSERT_EQ(records.size(), static_cast<std::size_t>(k_frames * k_blocksPerFrame));
  EXPECT_EQ(records.at({0, 1}).compressedSize, -1);
  EXPECT_EQ(records.at({1, 3}).compressedSize, -1);
  EXPECT_GT(records.at({0, 2}).compressedSize, 0);
  EXPECT_LT(records.at({0, 2}).compressedSize, static_cast<int>(k_blockBytes) / 4);

  ImplPtr impl = OpenProject(dir.Path());
  for (int frame = 0; frame < k_frames; ++frame) {
    for (int path = 0; path < k_blocksPerFrame; ++path) {
      SCOPED_TRACE("frame " + std::to_string(frame) + " path " + std::to_string(path));
      // Read from the file without entering the cache, so that the
      // asynchronous road below reads the record again on its own.
      const Raster direct =
          impl->GetBlockSynchronous(frame, path, impl->GetReserver().MakeReservation(k_syncReservation), false);
      ASSERT_TRUE(direct.Valid());
      EXPECT_EQ(direct.GetSize(), k_blockSize);
      EXPECT_EQ(direct.GetDataType(), BlockType());
      EXPECT_TRUE(Bytes(direct) == Content(frame, path));

      EXPECT_FALSE(impl->GetBlock(frame, path, true).Valid());
      // One Wait must be enough: a caller that waited expects the block to
      // be there, although the read queues its decoding only after the
      // decoder may already have been found idle.
      impl->Wait();
      const Raster cached = impl->GetBlock(frame, path, false);
      ASSERT_TRUE(cached.Valid());
      EXPECT_NE(cached.GetData(), direct.GetData());
      EXPECT_EQ(cached.GetSize(), k_blockSize);
      EXPECT_EQ(cached.GetDataType(), BlockType());
      EXPECT_TRUE(Bytes(cached) == Bytes(direct));
    }
  }
}

TEST(ProjectImplStandardRead, SecondRequestWhileTheBlockIsLoadingQueuesNoSecondRead) {
  TempDir dir;
  WriteFinishedProject(dir.Path());
  ImplPtr impl = OpenProject(dir.Path());

  // The first read is held at its predicate, so the block stays loading
  // while the second request comes in.
  std::mutex mutex;
  std::condition_variable released;
  bool go = false;
  std::atomic<int> firstCalls{0};
  auto holdingPredicate = [&] {
    ++firstCalls;
    std::unique_lock<std::mutex> lock(mutex);
    released.wait(lock, [&] { return go; });
    return true;
  };
  CountingPredicate second;

  EXPECT_FALSE(impl->GetBlock(0, 3, true, holdingPredicate).Valid());
  EXPECT_FALSE(impl->GetBlock(0, 3, true, second.Get()).Valid());
  EXPECT_FALSE(impl->GetBlock(0, 3, true, second.Get()).Valid());
  {
    std::lock_guard<std::mutex> lock(mutex);
    go = true;
  }
  released.notify_all();
  impl->Wait();
  impl->Wait();
  EXPECT_EQ(firstCalls.load(), 1);
  EXPECT_EQ(second.Calls(), 0);
  const Raster block = impl->GetBlock(0, 3, true, second.Get());
  EXPECT_TRUE(Bytes(block) == Content(0, 3));
  impl->Wait();
  EXPECT_EQ(second.Calls(), 0);
}

TEST(ProjectImplStandardRead, ReadNoLongerNeededLeavesTheBlockAbsentForALaterRequest) {
  TempDir dir;
  WriteFinishedProject(dir.Path());
  ImplPtr impl = OpenProject(dir.Path());

  CountingPredicate unwanted;
  unwanted.answer = false;
  EXPECT_FALSE(impl->GetBlock(1, 2, true, unwanted.Get()).Valid());
  impl->Wait();
  impl->Wait();
  EXPECT_EQ(unwanted.Calls(), 1);
  EXPECT_FALSE(impl->GetBlock(1, 2, false).Valid());
  EXPECT_EQ(impl->GetReserver().GetMemoryInUse(), 0u);

  CountingPredicate wanted;
  EXPECT_FALSE(impl->GetBlock(1, 2, true, wanted.Get()).Valid());
  impl->Wait();
  impl->Wait();
  EXPECT_EQ(wanted.Calls(), 1);
  EXPECT_TRUE(Bytes(impl->GetBlock(1, 2, false)) == Content(1, 2));
}

// The bytes the Python writer gives the blocks of its small volume file
// (8 x 4 x 2 voxels of one 16-bit channel).
std::string OracleContent(int frame, int path) {
  constexpr std::size_t size = 128;
  std::string out(size, '\0');
  if (path % 2 == 0) {
    for (std::size_t j = 0; j < size; ++j) out[j] = static_cast<char>((j / 8 + path + 3 * frame) & 0xFF);
    return out;
  }
  std::uint64_t x = 12345 + 977 * static_cast<std::uint64_t>(path) + 31 * static_cast<std::uint64_t>(frame);
  for (std::size_t j = 0; j < size; ++j) {
    x = (x * 1103515245 + 12345) % (std::uint64_t{1} << 31);
    out[j] = static_cast<char>((x >> 16) & 0xFF);
  }
  return out;
}

TEST(ProjectImplStandardRead, ReadsTheStoredAndCompressedRecordsOfAnIndependentlyWrittenFile) {
  TempDir dir;
  Oracle("write volume " + TestSupport::ShellQuote((dir / "oracle.vxg").string()));
  const auto records = ListRecords(dir / "oracle.vxg");
  ASSERT_EQ(records.at({0, 1}).compressedSize, -1);
  ASSERT_GT(records.at({0, 2}).compressedSize, 0);

  ImplPtr impl = OpenProject(dir.Path(), "oracle");
  ASSERT_EQ(impl->GetBlockSize(), glm::ivec3(8, 4, 2));
  for (int path = 0; path < k_blocksPerFrame; ++path) {
    SCOPED_TRACE("path " + std::to_string(path));
    const Raster direct = impl->GetBlockSynchronous(0, path, impl->GetReserver().MakeReservation(1024), false);
    EXPECT_TRUE(Bytes(direct) == OracleContent(0, path));
    EXPECT_FALSE(impl->GetBlock(0, path, true).Valid());
  }
  impl->Wait();
  impl->Wait();
  for (int path = 0; path < k_blocksPerFrame; ++path) {
    SCOPED_TRACE("path " + std::to_string(path));
    EXPECT_TRUE(Bytes(impl->GetBlock(0, path, false)) == OracleContent(0, path));
  }
  // Frame 1 repeats frame 0's records.
  for (int path = 0; path < k_blocksPerFrame; ++path) {
    SCOPED_TRACE("frame 1 path " + std::to_string(path));
    EXPECT_TRUE(Bytes(impl->GetBlockSynchronous(1, path, impl->GetReserver().MakeReservation(1024), false)) ==
                OracleContent(0, path));
    EXPECT_FALSE(impl->GetBlock(1, path, true).Valid());
  }
  impl->Wait();
  impl->Wait();
  for (int path = 0; path < k_blocksPerFrame; ++path) {
    SCOPED_TRACE("frame 1 path " + std::to_string(path));
    EXPECT_TRUE(Bytes(impl->GetBlock(1, path, false)) == OracleContent(0, path));
  }
}

// Opening reads the root record's framing only; its body enters the hash
// when the hash is first asked for, and the hash stays the one of the file
// as it was opened after blocks were written over the old table.
TEST(ProjectImplStandardRead, ProjectHashIsTheOneOfTheFileAsOpened) {
  TempDir dir;
  WriteFinishedProject(dir.Path());
  const std::string file = (dir / "vol.vxg").string();
  std::istringstream values(Oracle("hash " + TestSupport::ShellQuote(file) + " " +
                                   std::to_string(ProjectIO::k_hashSeedFirstHeader) + " " +
                                   std::to_string(ProjectIO::k_hashSeedMainHeader) + " " +
                                   std::to_string(ProjectIO::k_hashSeedIndexTable) + " " +
                                   std::to_string(ProjectIO::k_hashSeedFirstBlock)));
  ProjectIO::ProjectHash expected{};
  for (std::uint64_t& value : expected) ASSERT_TRUE(values >> value);
  const std::string bytes = ProjectIO::ProjectHashBytes(expected);
  const std::string expectedText = Base64Encode(bytes.data(), static_cast<unsigned int>(bytes.size()));

  {
    ImplPtr impl = OpenProject(dir.Path());
    EXPECT_EQ(impl->GetProjectHashBase64(), expectedText);
  }
  ImplPtr impl = OpenProject(dir.Path());
  AddBlock(impl, 0, 3);
  impl->Wait();
  // The new record went over the old table: the file no longer ends in one.
  const std::string after = TestSupport::ReadFileBytes(file);
  ASSERT_GE(after.size(), 4u);
  EXPECT_NE(after.substr(after.size() - 4), "INDX");
  EXPECT_EQ(impl->GetProjectHashBase64(), expectedText);
  EXPECT_EQ(impl->GetProjectHashBase64(), expectedText);
}

TEST(ProjectImplStandardRead, SynchronousReadEntersTheCacheOnlyWhenAsked) {
  TempDir dir;
  WriteFinishedProject(dir.Path());
  ImplPtr impl = OpenProject(dir.Path());

  const Raster uncached =
      impl->GetBlockSynchronous(0, 5, impl->GetReserver().MakeReservation(k_syncReservation), false);
  EXPECT_TRUE(Bytes(uncached) == Content(0, 5));
  EXPECT_FALSE(impl->GetBlock(0, 5, false).Valid());

  const Raster cached = impl->GetBlockSynchronous(0, 6, impl->GetReserver().MakeReservation(k_syncReservation), true);
  EXPECT_TRUE(Bytes(cached) == Content(0, 6));
  const Raster hit = impl->GetBlock(0, 6, false);
  ASSERT_TRUE(hit.Valid());
  EXPECT_EQ(hit.GetData(), cached.GetData());

  // A cached block is answered from the cache: the caller's reservation
  // comes straight back.
  const Raster again =
      impl->GetBlockSynchronous(0, 6, impl->GetReserver().MakeReservation(k_syncReservation), false);
  EXPECT_EQ(again.GetData(), cached.GetData());
  EXPECT_TRUE(impl->GetBlock(0, 6, false).Valid());
}

TEST(ProjectImplStandardRead, SynchronousReadKeepsOnlyTheRasterOfTheCallersReservation) {
  TempDir dir;
  WriteFinishedProject(dir.Path());
  ImplPtr impl = OpenProject(dir.Path());
  MemoryReserver reserver = impl->GetReserver();

  for (int path : {1, 2}) {  // a stored and a compressed record
    SCOPED_TRACE("path " + std::to_string(path));
    MemoryReservation reservation = reserver.MakeReservation(k_syncReservation);
    EXPECT_EQ(reserver.GetMemoryInUse(), k_syncReservation);
    Raster block = impl->GetBlockSynchronous(1, path, std::move(reservation), false);
    ASSERT_TRUE(block.Valid());
    // The record's share came back with the call; the raster holds its own.
    EXPECT_EQ(reserver.GetMemoryInUse(), k_blockBytes);
    Raster copy = block;
    block = Raster();
    EXPECT_EQ(reserver.GetMemoryInUse(), k_blockBytes);
    copy = Raster();
    EXPECT_EQ(reserver.GetMemoryInUse(), 0u);
  }

  // Cached, the raster stays accounted until it is evicted.
  {
    Raster block = impl->GetBlockSynchronous(0, 7, reserver.MakeReservation(k_syncReservation), true);
    ASSERT_TRUE(block.Valid());
  }
  EXPECT_EQ(reserver.GetMemoryInUse(), k_blockBytes);
  impl->SetCacheSize(k_blockBytes / 2);
  EXPECT_EQ(reserver.GetMemoryInUse(), 0u);
  EXPECT_FALSE(impl->GetBlock(0, 7, false).Valid());
}

// Reads a block on the asynchronous road and drops the answer.
void ReadIntoCache(const ImplPtr& impl, int frame, int path) {
  EXPECT_FALSE(impl->GetBlock(frame, path, true).Valid());
  impl->Wait();
  impl->Wait();
}

bool IsCached(const ImplPtr& impl, int frame, int path) { return impl->GetBlock(frame, path, false).Valid(); }

// Room for two cached blocks and a read, but not for three and a read: the
// cache settles at three blocks.
constexpr std::size_t k_threeBlockBudget = 2 * k_blockBytes + k_readReservation + k_blockBytes / 2;

TEST(ProjectImplStandardRead, EvictsTheLeastRecentlyUsedBlockFirst) {
  TempDir dir;
  WriteFinishedProject(dir.Path());
  ImplPtr impl = OpenProject(dir.Path());
  impl->SetCacheSize(k_threeBlockBudget);
  ASSERT_EQ(impl->GetCacheSize(), k_threeBlockBudget);
  MemoryReserver reserver = impl->GetReserver();

  // Random blocks only: every record is the same size.
  ReadIntoCache(impl, 0, 1);
  ReadIntoCache(impl, 0, 3);
  ReadIntoCache(impl, 0, 5);
  EXPECT_EQ(reserver.GetMemoryInUse(), 3 * k_blockBytes);
  EXPECT_TRUE(IsCached(impl, 0, 1));  // now the most recently used

  ReadIntoCache(impl, 0, 7);
  EXPECT_EQ(reserver.GetMemoryInUse(), 3 * k_blockBytes);
  EXPECT_FALSE(IsCached(impl, 0, 3));
  // Checked in this order, (0, 1) becomes the oldest of the three.
  EXPECT_TRUE(IsCached(impl, 0, 1));
  EXPECT_TRUE(IsCached(impl, 0, 5));
  EXPECT_TRUE(IsCached(impl, 0, 7));

  ReadIntoCache(impl, 1, 1);
  EXPECT_EQ(reserver.GetMemoryInUse(), 3 * k_blockBytes);
  EXPECT_FALSE(IsCached(impl, 0, 1));
  EXPECT_TRUE(IsCached(impl, 0, 5));
  EXPECT_TRUE(IsCached(impl, 0, 7));
  EXPECT_TRUE(Bytes(impl->GetBlock(1, 1, false)) == Content(1, 1));

  // An evicted block is read again on request.
  ReadIntoCache(impl, 0, 3);
  EXPECT_TRUE(Bytes(impl->GetBlock(0, 3, false)) == Content(0, 3));
  EXPECT_EQ(reserver.GetMemoryInUse(), 3 * k_blockBytes);

  // A block a caller still holds is evicted from the cache, but its bytes
  // stay accounted until the caller lets go.
  Raster held = impl->GetBlock(0, 3, false);
  impl->SetCacheSize(k_blockBytes / 2);
  EXPECT_FALSE(IsCached(impl, 0, 3));
  EXPECT_EQ(reserver.GetMemoryInUse(), k_blockBytes);
  held = Raster();
  EXPECT_EQ(reserver.GetMemoryInUse(), 0u);
}

std::size_t CountOf(const std::string& text, const std::string& what) {
  std::size_t count = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++count;
  return count;
}

TEST(ProjectImplStandardRead, EvictionsAreLoggedToTheStoreLogAndFreeingAnEmptyCacheLogsNothing) {
  TempDir dir;
  // Reading during conversion: Init opened the store's log.
  ImplPtr impl = StartConversion(dir.Path(), 1);
  impl->Wait();
  ASSERT_EQ(impl->GetStatus(), ProjectIO::PS_CONVERTING);
  MemoryReserver reserver = impl->GetReserver();
  EXPECT_EQ(reserver.GetMemoryInUse(), 0u);
  const auto logPath = dir / "log.txt";
  ASSERT_TRUE(std::filesystem::exists(logPath));

  {
    TestSupport::LogCapture log;
    const std::string before = TestSupport::ReadFileBytes(logPath);
    impl->FreeBlock();
    EXPECT_EQ(TestSupport::ReadFileBytes(logPath), before);
    EXPECT_EQ(log.Text(), "");
  }

  impl->SetCacheSize(k_threeBlockBudget);
  for (int path : {1, 3, 5}) ReadIntoCache(impl, 0, path);
  EXPECT_EQ(CountOf(TestSupport::ReadFileBytes(logPath), " A block was deleted. MemoryInUse: "), 0u);
  ReadIntoCache(impl, 0, 7);
  ReadIntoCache(impl, 0, 1);
  const std::string text = TestSupport::ReadFileBytes(logPath);
  EXPECT_EQ(CountOf(text, " A block was deleted. MemoryInUse: "), 2u) << text;
  // Logged once the evicted block's bytes were back: two blocks remain.
  EXPECT_EQ(CountOf(text, " A block was deleted. MemoryInUse: " + std::to_string(2 * k_blockBytes) + "\n"), 2u)
      << text;
}

TEST(ProjectImplStandardRead, FirstBudgetIsHalfTheAvailableMemoryAndTheMaximumFollowsTheTotal) {
  struct Case {
    std::uint64_t totalKb;
    std::uint64_t availableKb;
    std::uint64_t maxCacheSize;
  };
  const Case cases[] = {
      {64ull << 20, 10000000, 52ull << 30},               // 64 GiB: all but 12 GiB
      {16ull << 20, 3000001, 13743895347ull},             // 16 GiB: 80 per cent, rounded down
      {60ull << 20, 1, 48ull << 30},                      // 60 GiB counts as large
      {(60ull << 20) - 1, 777, 51539606732ull},           // just below: 80 per cent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("total " + std::to_string(c.totalKb) + " kB");
    StagedMemory staged(c.totalKb, c.availableKb);
    auto impl = std::make_shared<ProjectImplStandard>();
    impl->SetPointer(impl);
    EXPECT_EQ(impl->GetMaxCacheSize(), c.maxCacheSize);
    impl->InitMemoryReservation();
    EXPECT_EQ(impl->GetCacheSize(), c.availableKb * 1024 / 2);
    EXPECT_EQ(impl->GetReserver().GetCacheSize(), c.availableKb * 1024 / 2);
    EXPECT_EQ(impl->GetMaxCacheSize(), c.maxCacheSize);
  }
}

TEST(ProjectImplStandardRead, ReadsAreRefusedBeforeOpeningAndAfterFinalizing) {
  TempDir dir;
  ImplPtr never = MakeImpl();
  ImplPtr finished = StartConversion(dir.Path(), 1);
  finished->FinalizeConversion();
  ASSERT_EQ(finished->GetStatus(), ProjectIO::PS_CONVERSION_DONE);

  for (const ImplPtr& impl : {never, finished}) {
    SCOPED_TRACE(impl == never ? "never opened" : "finalized");
    TestSupport::LogCapture log;
    CountingPredicate predicate;
    EXPECT_FALSE(impl->GetBlock(0, 1, true, predicate.Get()).Valid());
    const std::size_t perReport = log.Count(k_stateMessage);
    EXPECT_GT(perReport, 0u);
    EXPECT_FALSE(impl->GetBlock(0, 2, false).Valid());
    EXPECT_EQ(log.Count(k_stateMessage), 2 * perReport);

    MemoryReserver reserver = impl->GetReserver();
    EXPECT_FALSE(impl->GetBlockSynchronous(0, 1, reserver.MakeReservation(k_syncReservation), true).Valid());
    EXPECT_EQ(log.Count(k_stateMessage), 3 * perReport);
    // The caller's reservation was not kept.
    EXPECT_EQ(reserver.GetMemoryInUse(), 0u);
    impl->Wait();
    impl->Wait();
    EXPECT_EQ(predicate.Calls(), 0);
  }
}

TEST(ProjectImplStandardRead, AddressOutsideTheBlockTableIsReportedAndReadsNothing) {
  TempDir dir;
  WriteFinishedProject(dir.Path());
  ImplPtr impl = OpenProject(dir.Path());
  // Two frames of 9 blocks: a table of 32 entries.
  const std::pair<int, int> addresses[] = {{0, -1}, {-1, 0}, {4, 0}, {3, 5}, {1000000, 3}};
  for (const auto& [frame, path] : addresses) {
    SCOPED_TRACE("frame " + std::to_string(frame) + " path " + std::to_string(path));
    TestSupport::LogCapture log;
    CountingPredicate predicate;
    EXPECT_FALSE(impl->GetBlock(frame, path, true, predicate.Get()).Valid());
    EXPECT_TRUE(log.Has("Out of index.")) << log.Text();
    log.Clear();
    EXPECT_FALSE(
        impl->GetBlockSynchronous(frame, path, impl->GetReserver().MakeReservation(k_syncReservation), true).Valid());
    EXPECT_TRUE(log.Has("Out of index.")) << log.Text();
    impl->Wait();
    impl->Wait();
    EXPECT_EQ(predicate.Calls(), 0);
    EXPECT_EQ(impl->GetReserver().GetMemoryInUse(), 0u);
  }
  // The table is still whole.
  EXPECT_TRUE(Bytes(impl->GetBlockSynchronous(1, 8, impl->GetReserver().MakeReservation(k_syncReservation), false)) ==
              Content(1, 8));
}

TEST(ProjectImplStandardRead, BlockNotYetWrittenDuringConversionIsReportedAndServedOnceWritten) {
  TempDir dir;
  ImplPtr impl = StartConversion(dir.Path(), 1, [](int, int path) { return path != 5; });
  impl->Wait();
  TestSupport::LogCapture log;
  const std::string outOfOrder =
      "Out of order block processing: tried to get offset of block at path 5, but it was zero.";

  CountingPredicate first;
  EXPECT_FALSE(impl->GetBlock(0, 5, true, first.Get()).Valid());
  EXPECT_TRUE(log.Has(outOfOrder)) << log.Text();
  impl->Wait();
  impl->Wait();
  EXPECT_FALSE(impl->GetBlock(0, 5, false).Valid());

  // No caller spins on it: further requests queue nothing.
  CountingPredicate later;
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(impl->GetBlock(0, 5, true, later.Get()).Valid());
  impl->Wait();
  impl->Wait();
  EXPECT_EQ(later.Calls(), 0);

  // The synchronous road tries again and fails cleanly.
  const std::size_t reportsBefore = log.Count(outOfOrder);
  EXPECT_FALSE(impl->GetBlockSynchronous(0, 5, impl->GetReserver().MakeReservation(k_syncReservation), true).Valid());
  EXPECT_GT(log.Count(outOfOrder), reportsBefore);
  EXPECT_EQ(impl->GetReserver().GetMemoryInUse(), 0u);

  // Blocks already written are read while the conversion goes on.
  ReadIntoCache(impl, 0, 4);
  EXPECT_TRUE(Bytes(impl->GetBlock(0, 4, false)) == Content(0, 4));

  // Written now, the block becomes readable.
  AddBlock(impl, 0, 5);
  impl->Wait();
  ReadIntoCache(impl, 0, 5);
  EXPECT_TRUE(Bytes(impl->GetBlock(0, 5, false)) == Content(0, 5));
  EXPECT_TRUE(
      Bytes(impl->GetBlockSynchronous(0, 5, impl->GetReserver().MakeReservation(k_syncReservation), false)) ==
      Content(0, 5));
  impl->FinalizeConversion();
}

TEST(ProjectImplStandardRead, DamagedRecordIsReportedAndNotReadAgainByTheAsynchronousRoad) {
  struct Case {
    const char* damage;
    int path;
    const char* report;
    const char* reason;
  };
  const Case cases[] = {
      // BlockStart marker of a stored record
      {"start", 3, "Failed to read block", "BlockStart marker not found"},
      // the LZ4 block of a compressed one
      {"lz4", 2, "decompress", "did not decompress"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.damage);
    TempDir dir;
    WriteFinishedProject(dir.Path());
    const auto records = ListRecords(dir / "vol.vxg");
    const RecordInfo record = records.at({1, c.path});
    Oracle("corrupt " + TestSupport::ShellQuote((dir / "vol.vxg").string()) + " " + std::to_string(record.offset) +
           " " + c.damage);

    ImplPtr impl = OpenProject(dir.Path());
    TestSupport::LogCapture log;
    EXPECT_FALSE(impl->GetBlock(1, c.path, true).Valid());
    impl->Wait();
    impl->Wait();
    EXPECT_TRUE(log.Has(c.report)) << log.Text();
    if (std::string(c.damage) == "start") EXPECT_TRUE(log.Has("Failed to read block " + std::to_string(record.offset)));
    EXPECT_FALSE(impl->GetBlock(1, c.path, false).Valid());
    // Its line names the file, the frame, the path and the reason.
    const std::string failure = impl->GetBlockReadFailure(1, c.path);
    EXPECT_NE(failure.find("path " + std::to_string(c.path) + " of frame 1 in " + (dir / "vol.vxg").string()),
              std::string::npos)
        << failure;
    EXPECT_NE(failure.find(c.reason), std::string::npos) << failure;
    EXPECT_EQ(impl->GetBlockReadFailure(0, c.path), "");
    EXPECT_EQ(impl->GetBlockReadFailure(1, c.path + 1), "");

    CountingPredicate later;
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(impl->GetBlock(1, c.path, true, later.Get()).Valid());
    impl->Wait();
    impl->Wait();
    EXPECT_EQ(later.Calls(), 0);
    EXPECT_EQ(impl->GetReserver().GetMemoryInUse(), 0u);

    log.Clear();
    EXPECT_FALSE(
        impl->GetBlockSynchronous(1, c.path, impl->GetReserver().MakeReservation(k_syncReservation), true).Valid());
    EXPECT_TRUE(log.Has(c.report)) << log.Text();
    EXPECT_EQ(impl->GetReserver().GetMemoryInUse(), 0u);
    EXPECT_FALSE(impl->GetBlock(1, c.path, false).Valid());

    // The neighbours are untouched.
    for (int path : {c.path - 1, c.path + 1}) {
      EXPECT_TRUE(
          Bytes(impl->GetBlockSynchronous(1, path, impl->GetReserver().MakeReservation(k_syncReservation), false)) ==
          Content(1, path));
      ReadIntoCache(impl, 1, path);
      EXPECT_TRUE(Bytes(impl->GetBlock(1, path, false)) == Content(1, path));
    }
  }
}

bool IsThreadOfThisProcess(std::uint32_t id) {
  return std::filesystem::exists("/proc/self/task/" + std::to_string(id));
}

TEST(ProjectImplStandardRead, ProfilerOverlayListsTheDecoderAndReaderWorkers) {
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  ImplPtr impl = MakeImpl();
  auto decoder = ProfilerOverlay::Instance().GetThreadPool("LZ4 Compression");
  auto reader = ProfilerOverlay::Instance().GetThreadPool("Project IO");
  EXPECT_EQ(decoder.size(), std::max(1u, hardware - 1));
  ASSERT_EQ(reader.size(), 1u);
  for (std::uint32_t id : decoder) EXPECT_TRUE(IsThreadOfThisProcess(id)) << id;
  EXPECT_TRUE(IsThreadOfThisProcess(reader[0]));
  for (std::uint32_t id : decoder) EXPECT_NE(id, reader[0]);

  // Init restarts the decoder with one worker per hardware thread.
  TempDir dir;
  impl->SetPaths(dir.Path(), k_name);
  ASSERT_TRUE(impl->OpenVolumeFile(VF::IFile::FILE_APPEND_PLUS));
  impl->Init(ProjectIO::UINT16, ProjectIO::SingleChannel, k_blockSize, 1, k_levels);
  decoder = ProfilerOverlay::Instance().GetThreadPool("LZ4 Compression");
  EXPECT_EQ(decoder.size(), hardware);
  for (std::uint32_t id : decoder) EXPECT_TRUE(IsThreadOfThisProcess(id)) << id;
  EXPECT_EQ(ProfilerOverlay::Instance().GetThreadPool("Project IO"), reader);
  impl->FinalizeConversion();
}

}  // namespace

// Rasters pad each row to 4 bytes and records hold them that way: a block
// whose rows are not a multiple of 4 bytes long must read back whole on
// both roads.
TEST(ProjectImplStandardRead, BlocksWithPaddedRowsReadBackOnBothRoads) {
  struct Case {
    ProjectIO::DataType dataType;
    ProjectIO::Channels channels;
    glm::ivec3 blockSize;
  };
  const Case cases[] = {
      {ProjectIO::UINT8, ProjectIO::SingleChannel, {5, 3, 2}},
      {ProjectIO::UINT8, ProjectIO::ThreeChannels, {3, 2, 2}},
      {ProjectIO::UINT16, ProjectIO::SingleChannel, {7, 4, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "block " << c.blockSize.x << "x" << c.blockSize.y << "x" << c.blockSize.z);
    TempDir dir;
    const Raster::DataType type = ProjectIO::DataTypeAndChannelToRasterType(c.dataType, c.channels);
    std::vector<Raster> written;
    {
      ImplPtr impl = MakeImpl();
      impl->SetPaths(dir.Path(), k_name);
      ASSERT_TRUE(impl->OpenVolumeFile(VF::IFile::FILE_APPEND_PLUS));
      impl->Init(c.dataType, c.channels, c.blockSize, 1, 0);
      Raster block = Raster::ConstructEmpty(type, c.blockSize);
      const std::string content = TestSupport::PseudoRandomBytes(block.GetDataSize(), 41);
      std::memcpy(block.GetData(), content.data(), content.size());
      written.push_back(block);
      ASSERT_TRUE(impl->AddBlock(block, 0, 0, impl->GetReserver().MakeReservation(block.GetDataSize()), false));
      impl->FinalizeConversion();
    }
    ImplPtr impl = OpenProject(dir.Path());
    const Raster synchronous =
        impl->GetBlockSynchronous(0, 0, impl->GetReserver().MakeReservation(k_syncReservation), false);
    ASSERT_TRUE(synchronous.Valid());
    EXPECT_TRUE(Bytes(synchronous) == Bytes(written[0]));
    EXPECT_FALSE(impl->GetBlock(0, 0, true).Valid());
    impl->Wait();
    const Raster asynchronous = impl->GetBlock(0, 0, false);
    ASSERT_TRUE(asynchronous.Valid());
    EXPECT_TRUE(Bytes(asynchronous) == Bytes(written[0]));
  }
}
