// Truncated TIFF files: every fixture cut at up to a thousand evenly spaced
// lengths must open with the reader's exception or read every plane as a
// valid plane or an empty raster. Run under AddressSanitizer, this is where
// a read past a buffer or a size believed from a cut header shows.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/voxels/readers/tiff/tiffreader.h"
#include "platform/messagebox.h"
#include "support/logcapture.h"
#include "support/testfiles.h"
#include "tifffixtures.h"

namespace {

constexpr std::size_t k_maxCuts = 1000;

struct Outcome {
  int refused = 0;  // the open raised the reader's exception
  int validPlanes = 0;
  int emptyPlanes = 0;
};

void ReadEverything(const std::string& path, Outcome& outcome) {
  TIFFReader reader;
  try {
    reader.OpenFile(path);
  } catch (const TIFFReader::TIFFException<0>&) {
    ++outcome.refused;
    return;
  } catch (const TIFFReader::TIFFException<4>&) {
    ++outcome.refused;
    return;
  }
  const int channels = reader.GetChannelsCount();
  if (channels >= 1) {
    std::vector<int> included(static_cast<std::size_t>(channels));
    for (int c = 0; c < channels; ++c) included[static_cast<std::size_t>(c)] = c;
    reader.SetIncludedChannels(included);
  }
  const glm::ivec3 size = reader.GetSize();
  for (int frame = 0; frame < reader.GetFrameCount(); ++frame) {
    for (int z = 0; z < size.z; ++z) {
      const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), frame);
      if (!plane.Valid()) {
        ++outcome.emptyPlanes;
        continue;
      }
      ++outcome.validPlanes;
      EXPECT_EQ(plane.GetSize(), glm::ivec3(size.x, size.y, 1));
      EXPECT_EQ(plane.GetDataType(),
                ProjectIO::DataTypeAndChannelToRasterType(reader.GetDataType(), reader.GetChannelsCount()));
    }
  }
}

TEST(TIFFReaderFuzz, TruncatedFilesAreRefusedOrReadAsValidOrEmptyPlanes) {
  TIFFFixtures::Folder fixtures("fixtures");
  ASSERT_TRUE(fixtures.Ready());
  // libtiff reports every damaged directory and strip on stderr; the reader's
  // own reports go through the log, and answering "Ignore" silences each
  // assertion site after its first report.
  const TIFFErrorHandler savedError = TIFFSetErrorHandler(nullptr);
  const TIFFErrorHandler savedWarning = TIFFSetWarningHandler(nullptr);
  const auto savedBoxes = Platform::SetMessageBoxHandler([](const Platform::MessageBoxRequest& request) {
    return request.buttons.size() > 1 ? request.buttons[1].id : request.buttons.back().id;
  });
  TestSupport::LogCapture log;
  TestSupport::TempDir dir;
  const std::string cutPath = (dir / "cut.tif").string();

  Outcome total;
  const auto& files = fixtures.Manifest()["tiffs"];
  ASSERT_GT(files.size(), 50u);
  for (const auto& file : files) {
    const std::string name = file.asString();
    SCOPED_TRACE(name);
    const std::string bytes = TestSupport::ReadFileBytes(fixtures.Path(name));
    const std::size_t cuts = std::min(bytes.size(), k_maxCuts);
    Outcome outcome;
    // Longest cut first: each shorter one only shrinks the same file.
    TestSupport::WriteFileBytes(cutPath, bytes);
    for (std::size_t i = cuts; i-- > 0;) {
      std::filesystem::resize_file(cutPath, i * bytes.size() / cuts);
      ReadEverything(cutPath, outcome);
      log.Clear();
    }
    // The header alone is too short for any directory.
    EXPECT_GT(outcome.refused, 0);
    total.refused += outcome.refused;
    total.validPlanes += outcome.validPlanes;
    total.emptyPlanes += outcome.emptyPlanes;
    std::printf("%s: %d refused, %d valid planes, %d empty planes\n", name.c_str(), outcome.refused, outcome.validPlanes, outcome.emptyPlanes);
  }
  // Cuts inside the pixel data opened and gave empty planes where strips
  // were missing, and whole planes before the cut.
  EXPECT_GT(total.emptyPlanes, 0);
  EXPECT_GT(total.validPlanes, 0);

  Platform::SetMessageBoxHandler(savedBoxes);
  TIFFSetErrorHandler(savedError);
  TIFFSetWarningHandler(savedWarning);
}

}  // namespace
