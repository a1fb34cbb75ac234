// Truncated NIfTI files: every fixture (the image file of a pair, or the
// single file, gzip or not) cut at up to 200 evenly spaced lengths must
// either fail to load cleanly (announced, empty reader) or load and give
// valid planes. Under AddressSanitizer this is where a size believed from a
// cut header, or a voxel array shorter than the planes cut from it, shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>

#include "foundation/voxels/readers/nifti/niftireader.h"
#include "platform/messagebox.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

constexpr std::size_t k_maxCuts = 200;

std::string EndingOf(const std::string& name) {
  for (const char* ending : {".hdr.gz", ".nii.gz", ".hdr", ".nii"}) {
    const std::string e(ending);
    if (name.size() > e.size() && name.compare(name.size() - e.size(), e.size(), e) == 0) return e;
  }
  return "";
}

TEST(NIFTIReaderFuzz, TruncatedFilesFailCleanlyOrGiveValidPlanes) {
  ScriptFixtureFolder fixtures("nifti_fixtures.py");
  ASSERT_TRUE(fixtures.Ready());
  int boxes = 0;
  const auto saved = Platform::SetMessageBoxHandler([&boxes](const Platform::MessageBoxRequest& request) {
    ++boxes;
    return request.buttons.back().id;
  });
  TestSupport::LogCapture log;
  TestSupport::TempDir dir;

  int totalLoaded = 0;
  for (const auto& entry : fixtures.Manifest()["cases"]) {
    const std::string file = entry["file"].asString();
    SCOPED_TRACE(file);
    const std::string ending = EndingOf(file);
    ASSERT_FALSE(ending.empty());
    const bool pair = ending.rfind(".hdr", 0) == 0;
    const std::string stem = file.substr(0, file.size() - ending.size());
    // A pair is cut in its image file (the header alone is 348 or 540
    // bytes; its cuts are the single-file cases' cuts).
    const std::string cutName = pair ? "cut.img" + ending.substr(4) : "cut" + ending;
    const std::string source = pair ? stem + ".img" + ending.substr(4) : file;
    if (pair) {
      std::filesystem::copy_file(fixtures.Path(file), dir / ("cut" + ending),
                                 std::filesystem::copy_options::overwrite_existing);
    }
    const std::string bytes = TestSupport::ReadFileBytes(fixtures.Path(source));
    const std::string cutPath = (dir / cutName).string();
    const std::string openPath = (dir / ("cut" + ending)).string();
    const std::size_t cuts = std::min(bytes.size(), k_maxCuts);
    int refused = 0;
    int loaded = 0;
    TestSupport::WriteFileBytes(cutPath, bytes);
    for (std::size_t i = cuts; i-- > 0;) {
      std::filesystem::resize_file(cutPath, i * bytes.size() / cuts);
      boxes = 0;
      NIFTIReader reader;
      if (!reader.OpenFile(openPath)) {
        ++refused;
        EXPECT_EQ(boxes, 2);
        EXPECT_EQ(reader.GetSize(), glm::ivec3(0));
        continue;
      }
      ++loaded;
      const glm::ivec3 size = reader.GetSize();
      for (int frame = 0; frame < reader.GetFrameCount(); ++frame) {
        for (int z = 0; z < size.z; ++z) {
          const Raster plane = reader.ReadBlock(glm::ivec3(0, 0, z), glm::ivec3(size.x, size.y, 1), frame);
          EXPECT_TRUE(plane.Valid());
        }
      }
      log.Clear();
    }
    EXPECT_GT(refused, 0);
    totalLoaded += loaded;
    std::printf("%s: %d refused, %d loaded\n", file.c_str(), refused, loaded);
    log.Clear();
  }
  // Only the uncut files load: niftilib wants every voxel byte.
  EXPECT_EQ(totalLoaded, 0);
  Platform::SetMessageBoxHandler(saved);
}

}  // namespace
