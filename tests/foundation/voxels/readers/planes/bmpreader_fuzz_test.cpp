// Truncated BMP files: every fixture cut at up to 300 evenly spaced lengths
// must either fail to open (0 channels, "Failed to Read BMP") or read as a
// valid plane of the size it reported, and as a later file of a series it
// must give a valid or an empty plane. Under AddressSanitizer this is where
// a size believed from a cut header or a row read past the data shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/voxels/readers/planes/bmpreader.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

constexpr std::size_t k_maxCuts = 300;

TEST(BMPReaderFuzz, TruncatedFilesFailCleanlyOrReadAsWholePlanes) {
  ScriptFixtureFolder fixtures("bmp_fixtures.py");
  ASSERT_TRUE(fixtures.Ready());
  TestSupport::LogCapture log;
  TestSupport::TempDir dir;
  const std::string cutPath = (dir / "cut.bmp").string();

  int totalValid = 0;
  const auto& cases = fixtures.Manifest()["cases"];
  ASSERT_GE(cases.size(), 20u);
  for (const auto& entry : cases) {
    const std::string name = entry["name"].asString();
    SCOPED_TRACE(name);
    const std::string original = fixtures.Path(name);
    const std::string bytes = TestSupport::ReadFileBytes(original);
    const std::size_t cuts = std::min(bytes.size(), k_maxCuts);
    int refused = 0;
    int valid = 0;
    int emptyLater = 0;
    TestSupport::WriteFileBytes(cutPath, bytes);
    for (std::size_t i = cuts; i-- > 0;) {
      std::filesystem::resize_file(cutPath, i * bytes.size() / cuts);
      BMPReader alone;
      alone.OpenFiles({cutPath});
      if (alone.GetChannelsCount() == 0) {
        ++refused;
        EXPECT_EQ(alone.GetSize(), glm::ivec3(0, 0, 0));
        EXPECT_TRUE(log.Has("Failed to Read BMP"));
      } else {
        ASSERT_EQ(alone.GetChannelsCount(), 1);
        const glm::ivec3 size = alone.GetSize();
        const Raster plane = alone.ReadBlock(glm::ivec3(0), glm::ivec3(size.x, size.y, 1), 0);
        ASSERT_TRUE(plane.Valid());
        EXPECT_EQ(plane.GetSize(), glm::ivec3(size.x, size.y, 1));
        ++valid;
      }
      BMPReader series;
      series.OpenFiles({original, cutPath});
      ASSERT_EQ(series.GetChannelsCount(), 1);
      const glm::ivec3 size = series.GetSize();
      const Raster later = series.ReadBlock(glm::ivec3(0, 0, 1), glm::ivec3(size.x, size.y, 1), 0);
      if (!later.Valid()) ++emptyLater;
      log.Clear();
    }
    // The shortest cuts hold no header at all; the longest lack little.
    EXPECT_GT(refused, 0);
    EXPECT_EQ(emptyLater, refused);
    totalValid += valid;
    std::printf("%s: %d refused, %d read\n", name.c_str(), refused, valid);
  }
  // Files whose last row lacks only its padding, and run-length files cut
  // after their last code, still read.
  EXPECT_GT(totalValid, 0);
}

}  // namespace
