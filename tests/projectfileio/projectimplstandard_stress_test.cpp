// Many threads reading one native project through both roads, with the
// budget now and then cut so that blocks are evicted under them, while
// another thread grows the reopened project by whole frames. Built for
// ThreadSanitizer: a data race anywhere in the cache, the heap, the block
// table or the shared file position is what this is meant to show. Every
// block's content follows from its (frame, path), so each reader checks
// what it is given.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/watchdog.h"
#include "foundation/memorymanagement/memoryreserver.h"
#include "foundation/voxels/raster/raster.h"
#include "projectfileio/projectimplstandard.h"
#include "projectfileio/projectiotypes.h"
#include "support/testfiles.h"

namespace {

using ProjectIO::ProjectImplStandard;
using ImplPtr = std::shared_ptr<ProjectImplStandard>;

const glm::ivec3 k_blockSize{16, 16, 16};
constexpr std::size_t k_blockBytes = 16 * 2 * 16 * 16;
constexpr int k_levels = 1;
constexpr int k_blocksPerFrame = 9;
constexpr int k_initialFrames = 2;
constexpr int k_addedFrames = 6;
constexpr int k_totalFrames = k_initialFrames + k_addedFrames;
constexpr int k_readers = 8;
constexpr int k_readsPerReader = 1250;
const char* const k_name = "stress";

// A read of a stored record holds the block and the record twice over.
constexpr std::size_t k_readReservation = k_blockBytes + 2 * (k_blockBytes + 8);
constexpr std::size_t k_syncReservation = 2 * k_blockBytes + 8;
// Small enough to evict most of the 72 blocks.
constexpr std::size_t k_smallBudget = 16 * k_readReservation;
constexpr std::size_t k_largeBudget = std::size_t{256} << 20;

Raster::DataType BlockType() {
  return ProjectIO::DataTypeAndChannelToRasterType(ProjectIO::UINT16, ProjectIO::SingleChannel);
}

// Odd paths random (stored raw), even paths a ramp (compressed).
std::string Content(int frame, int path) {
  if (path % 2 == 1) {
    return TestSupport::PseudoRandomBytes(k_blockBytes, 7919 * static_cast<std::uint64_t>(frame) + path + 1);
  }
  std::string out(k_blockBytes, '\0');
  for (std::size_t i = 0; i < k_blockBytes / 2; ++i) {
    const auto v = static_cast<std::uint16_t>(i / 32 + 11 * path + 257 * frame);
    std::memcpy(&out[2 * i], &v, 2);
  }
  return out;
}

Raster MakeBlock(const std::string& bytes) {
  Raster raster = Raster::ConstructEmpty(BlockType(), k_blockSize);
  std::memcpy(raster.GetData(), bytes.data(), bytes.size());
  return raster;
}

bool Matches(const Raster& raster, const std::string& expected) {
  return raster.GetDataSize() == expected.size() && raster.GetSize() == k_blockSize &&
         std::memcmp(raster.GetData(), expected.data(), expected.size()) == 0;
}

ImplPtr MakeImpl() {
  auto impl = std::make_shared<ProjectImplStandard>();
  impl->SetPointer(impl);
  impl->InitMemoryReservation();
  return impl;
}

ImplPtr OpenProject(const std::filesystem::path& folder) {
  ImplPtr impl = MakeImpl();
  impl->SetPaths(folder, k_name);
  EXPECT_TRUE(impl->OpenVolumeFile(VF::IFile::FILE_READ_UPDATE));
  impl->CreateIndex();
  EXPECT_EQ(impl->GetStatus(), ProjectIO::PS_VALID);
  return impl;
}

TEST(ProjectImplStandardStress, ReadersEvictionsAndAGrowingProjectShareTheStoreSafely) {
  std::vector<std::string> expected;
  for (int frame = 0; frame < k_totalFrames; ++frame) {
    for (int path = 0; path < k_blocksPerFrame; ++path) expected.push_back(Content(frame, path));
  }
  const auto content = [&](int frame, int path) -> const std::string& {
    return expected[static_cast<std::size_t>(frame * k_blocksPerFrame + path)];
  };

  TestSupport::TempDir dir;
  {
    ImplPtr impl = MakeImpl();
    impl->SetPaths(dir.Path(), k_name);
    ASSERT_TRUE(impl->OpenVolumeFile(VF::IFile::FILE_APPEND_PLUS));
    impl->Init(ProjectIO::UINT16, ProjectIO::SingleChannel, k_blockSize, k_initialFrames, k_levels);
    for (int frame = 0; frame < k_initialFrames; ++frame) {
      for (int path = 0; path < k_blocksPerFrame; ++path) {
        ASSERT_TRUE(impl->AddBlock(MakeBlock(content(frame, path)), frame, path,
                                   impl->GetReserver().MakeReservation(k_blockBytes), false));
      }
    }
    impl->FinalizeConversion();
    ASSERT_EQ(impl->GetStatus(), ProjectIO::PS_CONVERSION_DONE);
  }

  ImplPtr impl = OpenProject(dir.Path());
  // The frames whose table entries exist: a reader never asks outside them.
  std::atomic<int> tableFrames{k_initialFrames};
  std::atomic<int> mismatches{0};
  std::atomic<int> failedSynchronousReads{0};
  std::atomic<int> blocksServed{0};
  std::atomic<int> readsDone{0};

  // The writer's blocks are accounted to a budget of their own, as a
  // conversion's are.
  MemoryReserver writerBudget([] {}, [] {});
  writerBudget.SetCacheSize(k_largeBudget);
  std::thread writer([&] {
    for (int frame = k_initialFrames; frame < k_totalFrames; ++frame) {
      // Spread over the readers' run rather than done before it starts.
      const int due = (frame - k_initialFrames + 1) * k_readers * k_readsPerReader / (k_addedFrames + 2);
      while (readsDone.load() < due) std::this_thread::yield();
      // The root last: it is the block that raises the header's frame count.
      for (int path = k_blocksPerFrame - 1; path >= 0; --path) {
        if (!impl->AddBlock(MakeBlock(content(frame, path)), frame, path,
                            writerBudget.MakeReservation(k_blockBytes), false)) {
          ++mismatches;
        }
        if (path == k_blocksPerFrame - 1) tableFrames.store(frame + 1);
      }
    }
  });

  std::vector<std::thread> readers;
  for (int r = 0; r < k_readers; ++r) {
    readers.emplace_back([&, r] {
      std::mt19937 random(1234 + r);
      for (int i = 0; i < k_readsPerReader; ++i) {
        const int op = static_cast<int>(random() % 100);
        const int path = static_cast<int>(random() % k_blocksPerFrame);
        ++readsDone;
        if (op < 2) {
          impl->SetCacheSize(k_smallBudget);
        } else if (op < 4) {
          impl->SetCacheSize(k_largeBudget);
        } else if (op < 60) {
          const int frame = static_cast<int>(random() % static_cast<unsigned>(tableFrames.load()));
          const Raster block = impl->GetBlock(frame, path, op % 5 != 0);
          if (block.Valid()) {
            ++blocksServed;
            if (!Matches(block, content(frame, path))) ++mismatches;
          }
        } else {
          // Only the frames of the finished file are sure to be written.
          const int frame = static_cast<int>(random() % k_initialFrames);
          const Raster block = impl->GetBlockSynchronous(
              frame, path, impl->GetReserver().MakeReservation(k_syncReservation), random() % 2 == 0);
          if (!block.Valid()) {
            ++failedSynchronousReads;
          } else if (!Matches(block, content(frame, path))) {
            ++mismatches;
          }
        }
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  writer.join();
  impl->Wait();
  impl->Wait();

  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(failedSynchronousReads.load(), 0);
  EXPECT_GT(blocksServed.load(), 0);
  EXPECT_EQ(impl->GetFrameCount(), k_totalFrames);

  // Once the writing is over, every block is served by both roads: no block
  // asked for before it was written stays unavailable.
  impl->SetCacheSize(k_largeBudget);
  for (int frame = 0; frame < k_totalFrames; ++frame) {
    for (int path = 0; path < k_blocksPerFrame; ++path) impl->GetBlock(frame, path, true);
  }
  impl->Wait();
  impl->Wait();
  for (int frame = 0; frame < k_totalFrames; ++frame) {
    for (int path = 0; path < k_blocksPerFrame; ++path) {
      SCOPED_TRACE("frame " + std::to_string(frame) + " path " + std::to_string(path));
      EXPECT_TRUE(Matches(impl->GetBlock(frame, path, false), content(frame, path)));
      EXPECT_TRUE(Matches(
          impl->GetBlockSynchronous(frame, path, impl->GetReserver().MakeReservation(k_syncReservation), false),
          content(frame, path)));
    }
  }

  // Closing writes the grown table; the file reopens with every block.
  impl.reset();
  ImplPtr reopened = OpenProject(dir.Path());
  EXPECT_EQ(reopened->GetFrameCount(), k_totalFrames);
  for (int frame = 0; frame < k_totalFrames; ++frame) {
    for (int path = 0; path < k_blocksPerFrame; ++path) {
      SCOPED_TRACE("reopened frame " + std::to_string(frame) + " path " + std::to_string(path));
      EXPECT_TRUE(Matches(reopened->GetBlockSynchronous(
                              frame, path, reopened->GetReserver().MakeReservation(k_syncReservation), false),
                          content(frame, path)));
    }
  }
}

// A budget of a few blocks shared by a conversion's writer and by readers
// on both roads: queued writes hold the budget until the reader queue
// writes them, so a read on that queue that waited for memory would wait
// for ever. Every read must finish and give the right bytes.
TEST(ProjectImplStandardStress, ATightBudgetSharedByTheWriterAndReadersNeverStallsTheQueue) {
  constexpr int k_frames = 5;
  constexpr int k_readsEach = 150;
  // A queued read, a synchronous read and a block on its way to the file.
  constexpr std::size_t k_writeReservation = 2 * k_blockBytes + 64;
  constexpr std::size_t k_tightBudget = k_readReservation + k_syncReservation + k_writeReservation;
  TestSupport::Watchdog watchdog(std::chrono::seconds(300),
                    "8 readers and a writer on a budget of a few blocks (a read waiting for memory on the reader queue "
                    "behind the writes that would free it?)");

  const auto content = [](int frame, int path) { return Content(frame, path); };
  TestSupport::TempDir dir;
  ImplPtr impl = MakeImpl();
  impl->SetPaths(dir.Path(), k_name);
  ASSERT_TRUE(impl->OpenVolumeFile(VF::IFile::FILE_APPEND_PLUS));
  impl->Init(ProjectIO::UINT16, ProjectIO::SingleChannel, k_blockSize, k_frames, k_levels);
  impl->SetCacheSize(k_tightBudget);
  MemoryReserver reserver = impl->GetReserver();
  // Frame 0 is on disk before the readers start: the synchronous reads ask
  // only for it, the asynchronous ones for any frame.
  for (int path = 0; path < k_blocksPerFrame; ++path) {
    ASSERT_TRUE(
        impl->AddBlock(MakeBlock(content(0, path)), 0, path, reserver.MakeReservation(k_writeReservation), false));
  }
  impl->Wait();

  std::atomic<int> mismatches{0};
  std::atomic<int> failedSynchronousReads{0};
  std::atomic<int> refusedBlocks{0};
  std::atomic<int> asyncServed{0};
  std::thread writer([&] {
    for (int frame = 1; frame < k_frames; ++frame) {
      for (int path = 0; path < k_blocksPerFrame; ++path) {
        if (!impl->AddBlock(MakeBlock(content(frame, path)), frame, path,
                            reserver.MakeReservation(k_writeReservation), path % 3 == 0)) {
          ++refusedBlocks;
        }
      }
    }
  });
  std::vector<std::thread> readers;
  for (int r = 0; r < k_readers; ++r) {
    readers.emplace_back([&, r] {
      std::mt19937 random(99 + r);
      for (int i = 0; i < k_readsEach; ++i) {
        const int path = static_cast<int>(random() % k_blocksPerFrame);
        if (random() % 2 == 0) {
          const int frame = static_cast<int>(random() % k_frames);
          const Raster block = impl->GetBlock(frame, path, true);
          if (block.Valid()) {
            ++asyncServed;
            if (!Matches(block, content(frame, path))) ++mismatches;
          }
        } else {
          const Raster block =
              impl->GetBlockSynchronous(0, path, reserver.MakeReservation(k_syncReservation), random() % 2 == 0);
          if (!block.Valid()) {
            ++failedSynchronousReads;
          } else if (!Matches(block, content(0, path))) {
            ++mismatches;
          }
        }
      }
    });
  }
  for (std::thread& reader : readers) reader.join();
  writer.join();
  impl->Wait();

  EXPECT_EQ(mismatches.load(), 0);
  EXPECT_EQ(failedSynchronousReads.load(), 0);
  EXPECT_EQ(refusedBlocks.load(), 0);

  // A read that found no room was given up, not lost: asking again brings
  // every block.
  for (int frame = 0; frame < k_frames; ++frame) {
    for (int path = 0; path < k_blocksPerFrame; ++path) {
      SCOPED_TRACE("frame " + std::to_string(frame) + " path " + std::to_string(path));
      Raster block;
      for (int attempt = 0; attempt < 1000 && !block.Valid(); ++attempt) {
        block = impl->GetBlock(frame, path, true);
        if (!block.Valid()) impl->Wait();
      }
      EXPECT_TRUE(Matches(block, content(frame, path)));
    }
  }
  impl->FinalizeConversion();
  EXPECT_EQ(impl->GetStatus(), ProjectIO::PS_CONVERSION_DONE);
}

}  // namespace
