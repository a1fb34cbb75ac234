// Damaged Zarr chunks: one Blosc chunk and one raw chunk of a store, cut at
// many lengths and with every header byte overwritten, must each fail their
// block with a reason or give a whole one; under AddressSanitizer this is
// where a size believed from a damaged header shows.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include <glm/common.hpp>

#include "foundation/voxels/readers/readerrefusal.h"
#include "foundation/voxels/readers/zarr/zarrreader.h"
#include "scriptfixturefolder.h"
#include "support/logcapture.h"
#include "support/testfiles.h"

namespace {

// The first store of the given dtype and compression with a chunk 0.0.0.
std::string StoreOf(const Json::Value& manifest, bool compressed) {
  for (const Json::Value& store : manifest["stores"]) {
    if (store["axes"].asString() != "zyx" || store["separator"].asString() != ".") continue;
    const std::string folder = std::filesystem::path(store["zattrs"].asString()).parent_path().string();
    const std::string zarray = TestSupport::ReadFileBytes(folder + "/0/.zarray");
    if ((zarray.find("blosc") != std::string::npos) == compressed) return folder;
  }
  return std::string();
}

TEST(ZarrReaderFuzz, DamagedChunksFailWithAReasonOrReadWhole) {
  ScriptFixtureFolder fixtures("zarr_fixtures.py");
  ASSERT_TRUE(fixtures.Ready());
  TestSupport::LogCapture log;
  for (const bool compressed : {true, false}) {
    const std::string source = StoreOf(fixtures.Manifest(), compressed);
    ASSERT_FALSE(source.empty());
    TestSupport::TempDir dir;
    std::filesystem::copy(source, dir.Path(), std::filesystem::copy_options::recursive);
    const std::string chunk = (dir.Path() / "0" / "0.0.0").string();
    const std::string bytes = TestSupport::ReadFileBytes(chunk);
    ZarrReader reader;
    ASSERT_TRUE(reader.OpenFile((dir.Path() / ".zattrs").string()));
    const glm::ivec3 block = glm::min(reader.GetSize(), glm::ivec3(16, 16, 4));
    int failed = 0;
    const auto check = [&](const std::string& damaged) {
      TestSupport::WriteFileBytes(chunk, damaged);
      ReaderRefusal::Clear();
      const Raster raster = reader.ReadBlock(glm::ivec3(0), block, 0);
      if (!raster.Valid()) {
        ++failed;
        EXPECT_FALSE(ReaderRefusal::Reason().empty());
      } else {
        EXPECT_EQ(raster.GetSize(), block);
      }
    };
    for (std::size_t length = 0; length < bytes.size(); length += 1 + bytes.size() / 150) {
      check(bytes.substr(0, length));
    }
    for (std::size_t at = 0; at < std::min<std::size_t>(bytes.size(), 32); ++at) {
      for (const unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
        std::string damaged = bytes;
        damaged[at] = static_cast<char>(value);
        check(damaged);
      }
    }
    EXPECT_GT(failed, 0);
  }
}

}  // namespace
