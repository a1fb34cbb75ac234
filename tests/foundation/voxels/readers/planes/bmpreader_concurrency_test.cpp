// Plane reads of one BMP reader from several threads at once: each read
// decodes into its own image, so every thread must see Pillow's planes.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "foundation/voxels/readers/planes/bmpreader.h"
#include "packedrows.h"
#include "scriptfixturefolder.h"
#include "support/testfiles.h"

namespace {

TEST(BMPReaderConcurrency, ThreadsReadingPlanesAtOnceSeeTheSamePlanes) {
  ScriptFixtureFolder fixtures("bmp_fixtures.py");
  ASSERT_TRUE(fixtures.Ready());
  const std::string first = TestSupport::ReadFileBytes(fixtures.Path("series0.grey"));
  const std::string second = TestSupport::ReadFileBytes(fixtures.Path("series1.grey"));
  BMPReader reader;
  reader.OpenFiles({fixtures.Path("series0.bmp"), fixtures.Path("series1.bmp")});
  ASSERT_EQ(reader.GetSize(), glm::ivec3(13, 7, 2));

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 50; ++i) {
        const int z = (i + t) % 2;
        const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(13, 7, 1), 0);
        if (!plane.Valid() || PackedRows(plane) != (z == 0 ? first : second)) ++mismatches;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
