// Several threads reading planes of one reader at once get exactly the bytes
// one thread gets: each read owns its libtiff handle, and the pool and the
// descriptor are shared under the reader's lock. Also run under
// ThreadSanitizer.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "foundation/voxels/readers/readeropening.h"
#include "support/testfiles.h"
#include "tifffixtures.h"

namespace {

using TIFFFixtures::PackedRows;

constexpr int k_threads = 8;

std::vector<std::string> ReadAllPlanes(DataProvider& provider, int firstPlane) {
  const glm::ivec3 size = provider.GetSize();
  std::vector<std::string> planes(static_cast<std::size_t>(size.z));
  for (int i = 0; i < size.z; ++i) {
    const int z = (firstPlane + i) % size.z;
    const Raster plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
    planes[static_cast<std::size_t>(z)] = plane.Valid() ? PackedRows(plane) : std::string("invalid");
  }
  return planes;
}

void ExpectThreadsReadLikeOne(DataProvider provider, const std::string& rawPath) {
  const std::vector<std::string> alone = ReadAllPlanes(provider, 0);
  const std::string raw = TestSupport::ReadFileBytes(rawPath);
  ASSERT_FALSE(alone.empty());
  const std::size_t planeBytes = raw.size() / alone.size();
  for (std::size_t z = 0; z < alone.size(); ++z) {
    ASSERT_TRUE(alone[z] == raw.substr(z * planeBytes, planeBytes)) << "plane " << z;
  }

  std::vector<std::vector<std::string>> results(k_threads);
  std::vector<std::thread> threads;
  const int depth = provider.GetSize().z;
  for (int t = 0; t < k_threads; ++t) {
    // Each thread starts elsewhere, so that they meet on the same pages and
    // the pool is taken from and given back to in every order.
    threads.emplace_back([&, t] { results[static_cast<std::size_t>(t)] = ReadAllPlanes(provider, t * depth / k_threads); });
  }
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < k_threads; ++t) {
    for (std::size_t z = 0; z < alone.size(); ++z) {
      ASSERT_TRUE(results[static_cast<std::size_t>(t)][z] == alone[z]) << "thread " << t << " plane " << z;
    }
  }
}

class TIFFReaderConcurrencyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { s_folder = new TIFFFixtures::Folder("concurrency"); }
  static void TearDownTestSuite() {
    delete s_folder;
    s_folder = nullptr;
  }
  void SetUp() override { ASSERT_TRUE(s_folder->Ready()); }
  static TIFFFixtures::Folder* s_folder;
};

TIFFFixtures::Folder* TIFFReaderConcurrencyTest::s_folder = nullptr;

TEST_F(TIFFReaderConcurrencyTest, EightThreadsReadingAStackGetTheBytesOfOne) {
  DataProvider provider = OpenTIFF(s_folder->Path("pages500.tif"));
  ASSERT_EQ(provider.GetSize(), glm::ivec3(36, 40, 500));
  ExpectThreadsReadLikeOne(provider, s_folder->Path("pages500.raw"));
}

TEST_F(TIFFReaderConcurrencyTest, EightThreadsReadingAPlanePerFileSeriesGetTheBytesOfOne) {
  std::vector<std::string> files;
  for (int i = 0; i < 40; ++i) files.push_back(s_folder->Path((i < 10 ? "series_0" : "series_") + std::to_string(i) + ".tif"));
  DataProvider provider = OpenTIFFs(files, false);
  ASSERT_EQ(provider.GetSize(), glm::ivec3(26, 30, 40));
  ExpectThreadsReadLikeOne(provider, s_folder->Path("series40.raw"));
}

}  // namespace
