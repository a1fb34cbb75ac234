// Four workers read the combined reader at once, as the conversion's
// workers do: every plane each of them reads equals the plane read alone.
#include <cstdint>
#include <thread>
#include <vector>

#include "combinedreadersupport.h"

namespace DriverTest {
namespace {

TEST_F(CombinedReaderTest, FourWorkersReadingAtOnceReadWhatOneReadsAlone) {
  const Volume main = MakeVolume("a", Spec(12, 10, 6, 1, 2, "uint16", 1));
  const Volume attached = MakeVolume("b", Spec(10, 8, 4, 3, 1, "uint16", 2));
  ASSERT_TRUE(OpenPair(main, attached));
  Place(false, Placement{});
  Place(true, Placement{glm::vec3(0.2f, 0.1f, 0.0f), 30.0f});
  DataProvider reader = GetCombinedDataProvider(m_core);
  const glm::ivec3 size = reader.GetSize();
  const int frames = reader.GetFrameCount();
  ASSERT_EQ(frames, 2);
  ASSERT_GT(size.z, 0);
  const std::vector<std::uint8_t> alone = Planes(reader);

  constexpr int k_workers = 4;
  std::vector<std::vector<std::uint8_t>> read(k_workers);
  std::vector<std::thread> workers;
  for (int w = 0; w < k_workers; ++w) {
    workers.emplace_back([&, w] {
      // Each worker takes every plane, starting at its own.
      const int planes = frames * size.z;
      std::vector<std::vector<std::uint8_t>> byPlane(static_cast<std::size_t>(planes));
      for (int n = 0; n < planes; ++n) {
        const int index = (n + w * 3) % planes;
        const Raster plane =
            reader.ReadBlock(glm::ivec3(0, 0, index % size.z), glm::ivec3(size.x, size.y, 1), index / size.z);
        if (plane.Valid()) Append(plane, byPlane[static_cast<std::size_t>(index)]);
      }
      for (const std::vector<std::uint8_t>& bytes : byPlane) read[w].insert(read[w].end(), bytes.begin(), bytes.end());
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (int w = 0; w < k_workers; ++w) EXPECT_TRUE(read[w] == alone) << "worker " << w;
}

}  // namespace
}  // namespace DriverTest
