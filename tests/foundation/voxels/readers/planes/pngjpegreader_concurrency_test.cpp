// Plane reads of the PNG and JPEG readers from several threads at once on
// one reader, as conversion workers do: every plane equals the plane read
// alone. Under ThreadSanitizer this shows any state shared between reads.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "foundation/voxels/readers/readeropening.h"
#include "packedrows.h"
#include "scriptfixturefolder.h"

namespace {

void ReadConcurrently(const char* script, const std::function<DataProvider(std::vector<std::string>)>& open) {
  ScriptFixtureFolder fixtures(script);
  ASSERT_TRUE(fixtures.Ready());
  std::vector<std::string> files;
  for (const auto& name : fixtures.Manifest()["series"]) files.push_back(fixtures.Path(name.asString()));
  DataProvider provider = open(files);
  const glm::ivec3 size = provider.GetSize();
  ASSERT_EQ(size.z, 3);
  std::vector<std::string> alone;
  for (int z = 0; z < size.z; ++z) {
    alone.push_back(PackedRows(provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0)));
  }

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 30; ++i) {
        const int z = (t + i) % 7;
        const Raster plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
        if (!plane.Valid() || PackedRows(plane) != alone[z % 3]) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST(PNGReaderConcurrency, PlanesReadFromSeveralThreadsEqualPlanesReadAlone) {
  ReadConcurrently("png_fixtures.py", [](std::vector<std::string> paths) { return OpenPNGs(paths); });
}

TEST(JPEGReaderConcurrency, PlanesReadFromSeveralThreadsEqualPlanesReadAlone) {
  ReadConcurrently("jpeg_fixtures.py", [](std::vector<std::string> paths) { return OpenJPEGs(paths); });
}

}  // namespace
