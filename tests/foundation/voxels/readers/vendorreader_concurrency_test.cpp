// Reads of one SlideBook and one Olympus reader from eight threads at once:
// each reader serialises its library calls (the fakes flag calls of one
// reader that overlap; the SlideBook fake's plain call list makes an overlap
// a race that ThreadSanitizer reports too), and every thread gets its own
// planes. The last provider is dropped on a
// worker thread, as a conversion worker may drop it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "foundation/voxels/readers/olympus/olympusreader.h"
#include "foundation/voxels/readers/slidebook/iiireader.h"
#include "platform/fakevendorcontrol.h"
#include "platform/fakevendorpattern.h"
#include "support/testfiles.h"

namespace {

constexpr int k_threads = 8;

TEST(VendorReaderConcurrency, EightThreadsReadingSlideBookPlanesEachGetTheirOwn) {
  FakeVendor::UseSlideBook(FAKE_SLIDEBOOK_LIBRARY);
  const FakeVendor::SlideBookFake fake(FAKE_SLIDEBOOK_LIBRARY);
  TestSupport::TempDir folder;
  const auto path = folder / "threads.sld";
  FakeVendor::WriteScript(path, R"({"planeDelayMicros":50,"captures":[
    {"width":8,"height":4,"planes":12,"timePoints":3,"channels":2,"indices":1}]})");
  DataProvider provider = Open3i(path.string());
  ASSERT_EQ(provider.GetSize(), glm::ivec3(8, 4, 12));
  const int releases = fake.Releases();

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < k_threads; ++t) {
    threads.emplace_back([&, t, provider]() mutable {
      for (int i = 0; i < 12; ++i) {
        const int z = (i * 5 + t) % 12;
        const int frame = (i + t) % 3;
        const Raster plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(8, 4, 1), frame);
        if (!plane.Valid()) {
          ++wrong;
          continue;
        }
        for (int y = 0; y < 4; ++y) {
          const auto* row = reinterpret_cast<const std::uint16_t*>(plane.GetScanLinePtr(y, 0));
          for (int x = 0; x < 8; ++x) {
            for (int c = 0; c < 2; ++c) {
              if (row[x * 2 + c] != FakeVendor::SlideBookSample(0, 0, frame, z, c, x, y)) ++wrong;
            }
          }
        }
      }
    });
  }
  provider = DataProvider();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(fake.Overlapped());
  EXPECT_EQ(fake.Releases() - releases, 1);
}

TEST(VendorReaderConcurrency, EightThreadsReadingOlympusBoxesEachGetTheirOwn) {
  FakeVendor::UseOlympus(FAKE_OLYMPUS_LIBRARY);
  const FakeVendor::OlympusFake fake(FAKE_OLYMPUS_LIBRARY);
  fake.Reset();
  TestSupport::TempDir folder;
  const auto path = folder / "threads.oir";
  FakeVendor::WriteScript(path, R"({"bodyDelayMicros":50,"area":{"ImageSize":[8,6],
    "axes":[{"name":"ZSTACK","maxSize":6},{"name":"TIMELAPSE","maxSize":2}],
    "enabled":["A","B"],"channelInfo":{"A":{"depth":2},"B":{"depth":2}}}})");
  DataProvider provider = OpenOlympus(path.string());
  provider.SetIncludedChannels({0, 1});
  ASSERT_EQ(provider.GetSize(), glm::ivec3(8, 6, 6));

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < k_threads; ++t) {
    threads.emplace_back([&, t, provider]() mutable {
      for (int i = 0; i < 6; ++i) {
        const int z = (i + t) % 6;
        const int frame = (i * 3 + t) % 2;
        const Raster box = provider.ReadBlock(glm::ivec3(t % 4, 1, z), glm::ivec3(4, 3, 1), frame);
        if (!box.Valid()) {
          ++wrong;
          continue;
        }
        for (int y = 0; y < 3; ++y) {
          const auto* row = reinterpret_cast<const std::uint16_t*>(box.GetScanLinePtr(y, 0));
          for (int x = 0; x < 4; ++x) {
            const int c = 0;
            const std::uint32_t a = FakeVendor::OlympusSample('A', 0, z, frame, t % 4 + x, 1 + y) & 0xFFFF;
            const std::uint32_t b = FakeVendor::OlympusSample('B', 0, z, frame, t % 4 + x, 1 + y) & 0xFFFF;
            if (row[x * 2 + c] != a || row[x * 2 + 1] != b) ++wrong;
          }
        }
      }
    });
  }
  provider = DataProvider();
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_FALSE(fake.Overlapped());
  EXPECT_EQ(OlympusReader::GetInstanceCount(), 0);
  EXPECT_EQ(fake.LiveHandles(), 0);
}

// Readers made, opened and dropped on eight threads at once: the count of
// live readers and the library's start and end stay consistent, so the
// library ends once, after the last.
TEST(VendorReaderConcurrency, OlympusReadersComeAndGoOnEightThreads) {
  FakeVendor::UseOlympus(FAKE_OLYMPUS_LIBRARY);
  const FakeVendor::OlympusFake fake(FAKE_OLYMPUS_LIBRARY);
  fake.Reset();
  TestSupport::TempDir folder;
  const auto path = folder / "many.oir";
  FakeVendor::WriteScript(path, R"({"area":{"ImageSize":[4,4],"enabled":["A"],"channelInfo":{"A":{"depth":1}}}})");
  std::atomic<int> failed{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < k_threads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 20; ++i) {
        OlympusReader reader;
        if (!reader.OpenFile(path.string())) ++failed;
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(failed.load(), 0);
  EXPECT_EQ(OlympusReader::GetInstanceCount(), 0);
  EXPECT_EQ(fake.LiveHandles(), 0);
  const std::size_t starts = fake.CallsStarting("Initialize").size();
  EXPECT_GE(starts, 1u);
  EXPECT_EQ(fake.CallsStarting("Terminate").size(), starts);
}

}  // namespace
