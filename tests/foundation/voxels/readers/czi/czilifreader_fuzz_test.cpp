// Truncated and corrupted CZI and LIF files: every fixture cut at up to
// 1,000 lengths, and each of its counts, sizes, positions and dimension
// counts overwritten with values a damaged or hostile file might hold. Each
// open must answer false or succeed, and each plane read then give a valid
// plane or an empty raster. Under AddressSanitizer this is where a count
// believed from the file, or a read past a sub-block or memory block, shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>

#include "foundation/voxels/readers/czi/czireader.h"
#include "foundation/voxels/readers/lif/lifreader.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

constexpr std::size_t k_maxCuts = 1000;
// Planes larger than this are not read: a corrupted start may widen the
// volume legitimately (a sub-block far away), and a plane of gigabytes is
// then the caller's choice, not a fault of the reader.
constexpr std::int64_t k_maxPlaneBytes = 64 << 20;

struct Outcome {
  int refused = 0;
  int opened = 0;
  int planes = 0;
  int emptyPlanes = 0;
};

template <typename Reader>
void OpenAndReadEverything(const std::string& path, Outcome& outcome) {
  Reader reader;
  if (!reader.OpenFile(path)) {
    ++outcome.refused;
    EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
    EXPECT_FALSE(reader.ReadBlock(glm::ivec3(0), glm::ivec3(1, 1, 1), 0).Valid());
    return;
  }
  ++outcome.opened;
  const glm::ivec3 size = reader.GetSize();
  const std::int64_t planeBytes = static_cast<std::int64_t>(size.x) * size.y * 16;
  if (size.x <= 0 || size.y <= 0 || planeBytes > k_maxPlaneBytes) return;
  const int frames = std::min(reader.GetFrameCount(), 4);
  for (int frame = 0; frame < frames; ++frame) {
    for (int z = 0; z < std::min(size.z, 8); ++z) {
      const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), frame);
      ++outcome.planes;
      if (!plane.Valid()) ++outcome.emptyPlanes;
    }
  }
}

// Standard output takes the readers' segment warnings; the test's own
// lines stay readable.
template <typename Reader>
void OpenQuietly(const std::string& path, Outcome& outcome, TestSupport::LogCapture& log) {
  testing::internal::CaptureStdout();
  OpenAndReadEverything<Reader>(path, outcome);
  testing::internal::GetCapturedStdout();
  log.Clear();
}

template <typename Reader>
void Cut(const ScriptFixtureFolder& fixtures, const std::string& extension) {
  TestSupport::LogCapture log;
  TestSupport::TempDir dir;
  const std::string cutPath = (dir / ("cut" + extension)).string();
  for (const auto& entry : fixtures.Manifest()["cases"]) {
    const std::string file = entry["file"].asString();
    SCOPED_TRACE(file);
    const std::string bytes = TestSupport::ReadFileBytes(fixtures.Path(file));
    const std::size_t cuts = std::min(bytes.size(), k_maxCuts);
    Outcome outcome;
    TestSupport::WriteFileBytes(cutPath, bytes);
    for (std::size_t i = cuts; i-- > 0;) {
      std::filesystem::resize_file(cutPath, i * bytes.size() / cuts);
      OpenQuietly<Reader>(cutPath, outcome, log);
    }
    EXPECT_GT(outcome.refused, 0);
    std::printf("%s: %d refused, %d opened, %d of %d planes empty\n", file.c_str(), outcome.refused, outcome.opened,
                outcome.emptyPlanes, outcome.planes);
  }
}

template <typename Reader>
void Corrupt(const ScriptFixtureFolder& fixtures, const std::string& extension) {
  const std::int64_t values[] = {0,     1,         -1,        2,         -2048,     4096,
                                 65536, INT32_MAX, INT32_MIN, INT64_MAX, INT64_MIN, static_cast<std::int64_t>(1) << 40};
  TestSupport::LogCapture log;
  TestSupport::TempDir dir;
  const std::string path = (dir / ("corrupt" + extension)).string();
  ASSERT_FALSE(fixtures.Manifest()["fuzz"].empty());
  for (const auto& entry : fixtures.Manifest()["fuzz"]) {
    const std::string file = entry["file"].asString();
    SCOPED_TRACE(file);
    const std::string bytes = TestSupport::ReadFileBytes(fixtures.Path(file));
    Outcome outcome;
    for (const auto& field : entry["fields"]) {
      const std::size_t offset = field[0].asUInt64();
      const std::size_t width = field[1].asUInt();
      ASSERT_LE(offset + width, bytes.size());
      // The values above, then the file's own size: a position or size just
      // past the end.
      for (std::size_t v = 0; v <= std::size(values); ++v) {
        const std::uint64_t raw =
            v < std::size(values) ? static_cast<std::uint64_t>(values[v]) : static_cast<std::uint64_t>(bytes.size());
        std::string damaged = bytes;
        for (std::size_t b = 0; b < width; ++b) damaged[offset + b] = static_cast<char>(raw >> (8 * b));
        TestSupport::WriteFileBytes(path, damaged);
        OpenQuietly<Reader>(path, outcome, log);
      }
    }
    EXPECT_GT(outcome.refused, 0);
    std::printf("%s corrupted: %d refused, %d opened, %d of %d planes empty\n", file.c_str(), outcome.refused,
                outcome.opened, outcome.emptyPlanes, outcome.planes);
  }
}

TEST(CZIReaderFuzz, TruncatedFilesAreRefusedOrReadInsideTheirBytes) {
  ScriptFixtureFolder fixtures("czi_fixtures.py");
  ASSERT_TRUE(fixtures.Ready());
  Cut<CZIReader>(fixtures, ".czi");
}

TEST(CZIReaderFuzz, CorruptedCountsSizesAndPositionsAreRefusedOrReadInsideTheirBytes) {
  ScriptFixtureFolder fixtures("czi_fixtures.py");
  ASSERT_TRUE(fixtures.Ready());
  Corrupt<CZIReader>(fixtures, ".czi");
}

TEST(LIFReaderFuzz, TruncatedFilesAreRefusedOrReadInsideTheirBytes) {
  ScriptFixtureFolder fixtures("lif_fixtures.py");
  ASSERT_TRUE(fixtures.Ready());
  Cut<LIFReader>(fixtures, ".lif");
}

TEST(LIFReaderFuzz, CorruptedLengthsCountsAndSizesAreRefusedOrReadInsideTheirBytes) {
  ScriptFixtureFolder fixtures("lif_fixtures.py");
  ASSERT_TRUE(fixtures.Ready());
  Corrupt<LIFReader>(fixtures, ".lif");
}

}  // namespace
