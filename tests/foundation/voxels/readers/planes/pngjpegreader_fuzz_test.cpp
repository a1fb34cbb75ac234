// Truncated PNG and JPEG files: every fixture of the two readers cut at up
// to k_maxCuts evenly spaced lengths, read as the first file of a series
// (opening decodes it) and as a later file behind an intact one (the plane
// read decodes it). Each read must give a valid plane of the series' size
// and type or an empty raster. Run under AddressSanitizer, this is where a
// read past a buffer, a leak on libpng's or libjpeg's error jump or a size
// believed from a cut header shows.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <fcntl.h>

#include "foundation/voxels/readers/readeropening.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

constexpr std::size_t k_maxCuts = 300;

struct Outcome {
  int refused = 0;  // opening found no readable first file
  int validPlanes = 0;
  int emptyPlanes = 0;
};

using Opener = std::function<DataProvider(std::vector<std::string>)>;

void ReadPlane(DataProvider& provider, int z, const DataProvider& reference, Outcome& outcome) {
  const glm::ivec3 size = provider.GetSize();
  const Raster plane = provider.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), 0);
  if (!plane.Valid()) {
    ++outcome.emptyPlanes;
    return;
  }
  ++outcome.validPlanes;
  EXPECT_EQ(plane.GetSize(), glm::ivec3(size.x, size.y, 1));
  EXPECT_EQ(plane.GetDataType(),
            ProjectIO::DataTypeAndChannelToRasterType(reference.GetDataType(), reference.GetChannelsCount()));
}

// libpng and libjpeg print every complaint on stderr, thousands here.
class QuietStderr {
 public:
  QuietStderr() : m_saved(dup(2)) {
    std::fflush(stderr);
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 2);
    close(null);
  }
  ~QuietStderr() {
    std::fflush(stderr);
    dup2(m_saved, 2);
    close(m_saved);
  }

 private:
  int m_saved;
};

void FuzzFixtures(const char* script, const char* extension, const Opener& open) {
  ScriptFixtureFolder fixtures(script);
  ASSERT_TRUE(fixtures.Ready());
  TestSupport::TempDir dir;
  const std::string cutPath = (dir / (std::string("cut.") + extension)).string();
  std::vector<std::string> names;
  for (const auto& entry : fixtures.Manifest()["cases"]) names.push_back(entry["file"].asString());
  for (const auto& name : fixtures.Manifest()["series"]) names.push_back(name.asString());
  ASSERT_GT(names.size(), 10u);

  TestSupport::LogCapture log;
  Outcome total;
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    const std::string path = fixtures.Path(name);
    const std::string bytes = TestSupport::ReadFileBytes(path);
    const DataProvider reference = open({path});
    ASSERT_GT(static_cast<int>(reference.GetChannelsCount()), 0);
    const std::size_t cuts = std::min(bytes.size(), k_maxCuts);
    Outcome outcome;
    QuietStderr quiet;
    // Longest cut first: each shorter one only shrinks the same file.
    TestSupport::WriteFileBytes(cutPath, bytes);
    for (std::size_t i = cuts; i-- > 0;) {
      std::filesystem::resize_file(cutPath, i * bytes.size() / cuts);
      DataProvider first = open({cutPath});
      if (static_cast<int>(first.GetChannelsCount()) == 0) {
        ++outcome.refused;
        EXPECT_EQ(first.GetSize(), glm::ivec3(0, 0, 1));
        EXPECT_FALSE(first.ReadBlock(glm::ivec3(0), glm::ivec3(0, 0, 1), 0).Valid());
      } else {
        ReadPlane(first, 0, reference, outcome);
      }
      DataProvider later = open({path, cutPath});
      ReadPlane(later, 1, reference, outcome);
      log.Clear();
    }
    // Too short for any header.
    EXPECT_GT(outcome.refused, 0);
    EXPECT_GT(outcome.emptyPlanes, 0);
    total.refused += outcome.refused;
    total.validPlanes += outcome.validPlanes;
    total.emptyPlanes += outcome.emptyPlanes;
  }
  std::printf("%s: %d refused, %d valid planes, %d empty planes\n", extension, total.refused, total.validPlanes,
              total.emptyPlanes);
}

TEST(PNGReaderFuzz, TruncatedFilesGiveValidPlanesOrEmptyRasters) {
  FuzzFixtures("png_fixtures.py", "png", [](std::vector<std::string> paths) { return OpenPNGs(paths); });
}

TEST(JPEGReaderFuzz, TruncatedFilesGiveValidPlanesOrEmptyRasters) {
  FuzzFixtures("jpeg_fixtures.py", "jpg", [](std::vector<std::string> paths) { return OpenJPEGs(paths); });
}

}  // namespace
