// Eight threads reading every plane of one CZI or LIF reader at once must
// see what one thread sees: the readers share one open file, whose seek and
// read must not interleave between threads.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/voxels/readers/czi/czireader.h"
#include "foundation/voxels/readers/lif/lifreader.h"
#include "packedrows.h"
#include "scriptfixturefolder.h"

namespace {

// One thread reads first, and its packed rows are the reference that the threads' results are
// compared with. All the ASSERT lines stand before the first thread starts, since a failed ASSERT
// returns from this function at once.
template <typename Reader>
void EightThreadsSeeWhatOneSees(const std::string& path) {
  Reader reader;
  ASSERT_TRUE(reader.OpenFile(path));
  const glm::ivec3 size = reader.GetSize();
  const int frames = reader.GetFrameCount();
  std::vector<std::string> alone;
  for (int frame = 0; frame < frames; ++frame) {
    for (int z = 0; z < size.z; ++z) {
      const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), frame);
      ASSERT_TRUE(plane.Valid());
      alone.push_back(PackedRows(plane));
    }
  }
  // Atomic, as all eight threads may add to it.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    // The reader, size and reference rows are shared by reference and only t is copied, because
    // the loop changes t while earlier threads still run.
    threads.emplace_back([&, t] {
      for (int round = 0; round < 6; ++round) {
        for (std::size_t i = 0; i < alone.size(); ++i) {
          // Each thread starts three planes after the one before, so that different planes are
          // asked for at the same time: of 10 planes, thread 3 starts at 9 and thread 4 at 2.
          const std::size_t index = (i + static_cast<std::size_t>(t) * 3) % alone.size();
          // Undoes the order of the reference pass: with 4 planes per frame, index 6 is frame 1, z
          // 2.
          const int frame = static_cast<int>(index) / size.z;
          const int z = static_cast<int>(index) % size.z;
          const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), frame);
          if (!plane.Valid() || PackedRows(plane) != alone[index]) ++mismatches;
        }
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(CZIReaderConcurrency, EightThreadsReadingEveryPlaneSeeWhatOneThreadSees) {
  ScriptFixtureFolder fixtures("czi_fixtures.py");
  ASSERT_TRUE(fixtures.Ready());
  for (const char* name : {"gray16.czi", "mosaic.czi", "two_channels.czi", "deep_subblock.czi"}) {
    SCOPED_TRACE(name);
    EightThreadsSeeWhatOneSees<CZIReader>(fixtures.Path(name));
  }
}

TEST(LIFReaderConcurrency, EightThreadsReadingEveryPlaneSeeWhatOneThreadSees) {
  ScriptFixtureFolder fixtures("lif_fixtures.py");
  ASSERT_TRUE(fixtures.Ready());
  for (const char* name : {"v2_uint8.lif", "two_channels_by_plane.lif", "width511.lif"}) {
    SCOPED_TRACE(name);
    EightThreadsSeeWhatOneSees<LIFReader>(fixtures.Path(name));
  }
}

}  // namespace
