// Blocks of one Imaris reader from eight threads at once, relying on the
// HDF5 library's global lock and the reader's counted handles, and decoding
// gzip chunks on each thread: 1,000 random boxes of random levels and
// frames, each compared with what one thread read before.
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

#include "foundation/voxels/readers/hdf5/hdf5reader.h"
#include "packedrows.h"
#include "scriptfixturefolder.h"

namespace {

TEST(HDF5ReaderConcurrency, EightThreadsReadingAThousandBlocksSeeWhatOneThreadReads) {
  ScriptFixtureFolder fixtures("ims_fixtures.py");
  ASSERT_TRUE(fixtures.Ready());
  for (const char* name : {"type_UINT16", "channels_3", "form_gzip_smooth_16", "form_shuffle_smooth_32",
                           "form_unwritten"}) {
    SCOPED_TRACE(name);
    HDF5Reader reader;
    reader.OpenFile(fixtures.Manifest()["files"][name]["path"].asString());
    const glm::ivec3 image = reader.GetSize();
    ASSERT_GT(image.x, 0);
    struct Request {
      glm::ivec3 pos, size;
      int frame, level;
      std::string expected;
    };
    std::mt19937 random(47);
    std::vector<Request> requests(1000);
    for (Request& r : requests) {
      r.level = static_cast<int>(random() % static_cast<unsigned>(reader.GetResolutionLayersCount()));
      r.frame = static_cast<int>(random() % static_cast<unsigned>(reader.GetFrameCount()));
      r.size = glm::ivec3(1 + random() % 20, 1 + random() % 20, 1 + random() % 8);
      r.pos = glm::ivec3(random() % image.x, random() % image.y, random() % image.z) >> r.level;
      const Raster raster = reader.ReadBlock(r.pos, r.size, r.frame, r.level);
      ASSERT_TRUE(raster.Valid());
      r.expected = PackedRows(raster);
    }
    std::atomic<int> mismatches{0};
    std::atomic<std::size_t> next{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
      threads.emplace_back([&] {
        for (std::size_t i = next++; i < requests.size(); i = next++) {
          const Request& r = requests[i];
          const Raster raster = reader.ReadBlock(r.pos, r.size, r.frame, r.level);
          if (!raster.Valid() || PackedRows(raster) != r.expected) ++mismatches;
        }
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(mismatches.load(), 0);
  }
}

}  // namespace
