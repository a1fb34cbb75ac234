// Plane reads of one DICOM reader from several threads at once, as the
// conversion's plane tasks read them: every series of the fixtures (raw,
// JPEG lossless and baseline through DCMTK, JPEG 2000 through OpenJPEG,
// multi-frame files whose JPEG decode is shared) delivers on every thread the
// planes pydicom and dcmdjpeg decode. Under ThreadSanitizer this shows any
// state that plane reads share.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "dicomfixtures.h"
#include "foundation/voxels/readers/dicom/dicomreader.h"
#include "foundation/voxels/readers/readeropening.h"
#include "foundation/voxels/readers/readerrefusal.h"

namespace {

TEST(DICOMReaderConcurrency, PlanesReadOnSeveralThreadsAtOnceEqualTheOracle) {
  const auto& fixtures = DICOMFixtures::Shared("series");
  ASSERT_TRUE(fixtures.Ready());
  int multiFrameJPEG = 0;
  for (const Json::Value& series : fixtures.Manifest()) {
    const std::string name = series["name"].asString();
    SCOPED_TRACE(name);
    if (name == "multijpegll") ++multiFrameJPEG;
    std::vector<std::string> files;
    for (const Json::Value& file : series["files"]) files.push_back(fixtures.Path(file.asString()));
    DataProvider provider = OpenDICOMs(files);
    const glm::ivec3 size = provider.GetSize();
    ASSERT_EQ(size.z, static_cast<int>(series["planes"].size()));
    std::vector<std::string> expected;
    for (const Json::Value& plane : series["planes"]) {
      expected.push_back(TestSupport::ReadFileBytes(fixtures.Path(plane.asString())));
    }
    const glm::vec3 voxel = provider.GetVoxelDimensions();

    // Every thread starts on another plane and goes through all of them
    // several times, so that reads of the same file and of different files
    // overlap.
    std::atomic<int> wrong{0};
    std::atomic<int> ready{0};
    constexpr int k_threads = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < k_threads; ++t) {
      threads.emplace_back([&, t] {
        ++ready;
        while (ready.load() < k_threads) std::this_thread::yield();
        for (int i = 0; i < 3 * size.z; ++i) {
          const int z = (t + i) % size.z;
          const Raster plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
          if (!plane.Valid() || DICOMFixtures::PackedRows(plane) != expected[static_cast<std::size_t>(z)]) ++wrong;
        }
      });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
    // Reads leave the open's description as it was.
    EXPECT_EQ(provider.GetVoxelDimensions(), voxel);
  }
  EXPECT_EQ(multiFrameJPEG, 1);
}

// A slice whose pixel data is cut short fails its own reads and notes why on
// their thread (never on another's), while the other threads' reads of sound slices go on.
TEST(DICOMReaderConcurrency, ACutSliceFailsOnlyItsOwnReads) {
  const auto& fixtures = DICOMFixtures::Shared("damaged");
  ASSERT_TRUE(fixtures.Ready());
  std::vector<std::string> files;
  for (int i = 1; i <= 5; ++i) files.push_back(fixtures.Path("pixels_middle/s" + std::to_string(i) + ".dcm"));
  const std::string cut = fixtures.Path("pixels_middle/" + fixtures.Manifest()["pixels_middle"]["cut"].asString());
  DataProvider provider = OpenDICOMs(files);
  auto reader = std::dynamic_pointer_cast<DICOMReader>(provider.GetReader());
  ASSERT_TRUE(reader);
  const glm::ivec3 size = provider.GetSize();
  ASSERT_EQ(size.z, 5);
  int damaged = -1;
  for (int z = 0; z < size.z; ++z) {
    if (reader->GetFileList()[static_cast<std::size_t>(z)] == cut) damaged = z;
  }
  ASSERT_GE(damaged, 0);

  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 6; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 10; ++i) {
        const int z = (t + i) % size.z;
        ReaderRefusal::Clear();
        const Raster plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
        const bool failed = !plane.Valid();
        const std::string reason = ReaderRefusal::Reason();
        const bool saysCut = reason.find("cut short") != std::string::npos;
        if (failed != (z == damaged) || (failed && !saysCut) || (!failed && !reason.empty())) ++wrong;
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
