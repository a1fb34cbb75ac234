// Reads of one ND2 reader from several threads: the reader serialises its
// library calls (the fake library's plain counters make any overlap a race
// that ThreadSanitizer reports), and every thread gets its own planes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/voxels/readers/nd2/nd2reader.h"
#include "platform/fakend2control.h"
#include "platform/fakend2pattern.h"
#include "support/testfiles.h"

namespace {

TEST(Nd2ReaderConcurrency, ThreadsReadingPlanesAtOnceEachGetTheirOwnPlane) {
  FakeNd2::UseLibrary(FAKE_ND2_LIBRARY);
  TestSupport::TempDir folder;
  const auto path = folder / "threads.nd2";
  constexpr int k_width = 16;
  constexpr int k_height = 8;
  constexpr int k_planes = 12;
  constexpr int k_frames = 4;
  FakeNd2::WriteFile(path, FakeNd2::Attributes(k_width, k_height, 8, 1), {},
                     {{"TimeLoop", k_frames}, {"ZStackLoop", k_planes}});
  Nd2Reader reader;
  reader.OpenFile(path.string());
  ASSERT_TRUE(reader.LastOpenFileSucceeded());

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 60; ++i) {
        const int z = (i * 5 + t) % k_planes;
        const int frame = (i + t) % k_frames;
        const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(k_width, k_height, 1), frame);
        const auto sequence = static_cast<unsigned>(frame * k_planes + z);
        if (!plane.Valid()) {
          ++wrong;
          continue;
        }
        for (int y = 0; y < k_height; ++y) {
          for (int x = 0; x < k_width; ++x) {
            if (plane.GetScanLinePtr(y, 0)[x] != FakeNd2::PatternByte(sequence, y, static_cast<std::size_t>(x))) {
              ++wrong;
            }
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
